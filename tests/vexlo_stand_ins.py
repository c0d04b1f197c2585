"""A host subclass of the first module's uploader whose spec steps (11 to 11.61, not built
yet) only record that they ran, or run a behaviour a test gives them. Every other step is the
module's own; the form is kept as it stands when the publish step starts."""
from __future__ import annotations

from typing import Callable

from helpers import sim_state

# method -> step number, in table order
LATER_STEPS = {
    "_step_handle_specs": "11", "_step_fill_specs": "11.5", "_step_fill_notes": "11.6",
    "_verify_filled_specs": "11.61",
}


def _recorder(name: str, number: str, behaviour: Callable | None):
    def step(self, *args):
        self.later_steps.append(number)
        self.calls.append((name, args))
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

    def _step_publish(self, *args):
        self.form_state = sim_state(self.page)  # the form as the steps before publishing left it
        return uploader_cls._step_publish(self, *args)

    members = {"__init__": __init__, "_step_publish": _step_publish,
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
