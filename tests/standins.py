"""Stand-ins for steps that later work adds to the uploaders.

A host subclass may override any step (the driver calls steps through the instance); tests
use that to stand in for steps that are not built yet, and only for those.
"""
from __future__ import annotations

from typing import Callable

# The first module's steps of later work, by step number.
VEXLO_LATER_STEPS = {
    1: "_step_pre_publish_fill",
    2: "_step_pre_publish_category_check",
    2.5: "_step_disable_required_only",
    3: "_step_fill_title",
    4: "_step_fill_short_title",
    4.5: "_step_fill_attrs",
    5: "_step_fill_product_code",
    7: "_step_set_main_3_4",
    8: "_step_upload_main_video",
    9: "_step_upload_white_bg",
    10: "_step_upload_details",
    11: "_step_handle_specs",
    11.5: "_step_fill_specs",
    11.6: "_step_fill_notes",
    11.61: "_verify_filled_specs",
    12: "_step_price_stock",
    12.5: "_step_fill_merchant_code",
    13: "_step_product_status",
    13.5: "_set_delivery_time",
}


def stand_in(cls, steps: dict[str, Callable | None] | None = None, only: set[str] | None = None):
    """A subclass of `cls` whose listed steps record their calls in `self.calls` and then run
    the given behaviour (a callable taking the uploader and the step's arguments), if any.

    `only`: the names to stand in for (default: every name of `steps`).
    """
    steps = dict(steps or {})
    names = set(only if only is not None else steps)

    def make(name: str):
        behaviour = steps.get(name)

        def method(self, *args):
            self.calls.append((name, args))
            if behaviour is not None:
                return behaviour(self, *args)
            return None

        method.__name__ = name
        return method

    ns = {name: make(name) for name in names}
    ns["calls"] = None

    def __init__(self, *a, **kw):
        cls.__init__(self, *a, **kw)
        self.calls = []

    ns["__init__"] = __init__
    return type("StandIn" + cls.__name__, (cls,), ns)


def raising(exc_factory: Callable[[], BaseException], times: int | None = None):
    """A behaviour that raises the exception the first `times` calls (always when None)."""
    count = {"n": 0}

    def behaviour(self, *args):
        count["n"] += 1
        if times is None or count["n"] <= times:
            raise exc_factory()

    behaviour.count = count
    return behaviour
