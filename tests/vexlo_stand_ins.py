"""A host subclass of the first module's uploader whose pricing and listing-setting steps
(12 to 13.5, not built yet) only record that they ran, or run a behaviour a test gives them.
Every other step is the module's own."""
from __future__ import annotations

from typing import Callable

from helpers import sim_state

# method -> step number, in table order
LATER_STEPS = {
    "_step_price_stock": "12", "_step_fill_merchant_code": "12.5",
    "_step_product_status": "13", "_set_delivery_time": "13.5",
}


def _recorder(name: str, number: str, behaviour: Callable | None):
    def step(self, *args):
        self.later_steps.append(number)
        self.calls.append((name, args))
        if number == "13.5":  # the last step before publishing: keep what the form holds now
            self.form_state = sim_state(self.page)
        if behaviour is not None:
            return behaviour(self, *args)
        return None

    return step


def with_later_steps_stood_in(uploader_cls, behaviours: dict[str, Callable] | None = None):
    """`behaviours`: method name -> callable(uploader, *step args) run after recording."""
    behaviours = behaviours or {}

    def __init__(self, fetcher=None):
        uploader_cls.__init__(self, fetcher)
        self.later_steps = []
        self.calls = []
        self.form_state = None

    members = {"__init__": __init__,
               **{name: _recorder(name, n, behaviours.get(name)) for name, n in LATER_STEPS.items()}}
    return type("Host", (uploader_cls,), members)


def raising(exc_factory: Callable[[], BaseException], times: int | None = None):
    """A behaviour that raises the exception the first `times` calls (always when None)."""
    count = {"n": 0}

    def behaviour(self, *args):
        count["n"] += 1
        if times is None or count["n"] <= times:
            raise exc_factory()

    behaviour.count = count
    return behaviour
