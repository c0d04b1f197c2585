"""Both uploader classes on a host base that is an abstract base class with abstract steps and
an __init_subclass__ hook: the class is made from its whole namespace, as a class statement
makes it, so the base sees every method, the abstract ones count as implemented, and each
method stays a real method."""
from __future__ import annotations

import json

import pytest

from conftest import HOST_ROOT, REPO
from helpers import run_python

# The stand-in host's base, made abstract: the entry point and a step are declared abstract,
# and every subclass's own names are recorded as the base's hook sees them.
ABSTRACT_BASE = '''
import abc
import importlib.util
import os

_spec = importlib.util.spec_from_file_location("_stand_in_base", {stand_in!r})
_stand_in = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_stand_in)

PLACEHOLDER = _stand_in.PLACEHOLDER
_natural_sort_key = _stand_in._natural_sort_key
SEEN = {{}}


class BaseUploader(_stand_in.BaseUploader, abc.ABC):
    def __init_subclass__(cls, **kwargs):
        super().__init_subclass__(**kwargs)
        SEEN[cls.__qualname__] = sorted(vars(cls))

    @abc.abstractmethod
    def publish_product(self, product, settings, fission_index=0, step_callback=None,
                        should_stop=None, check_pause=None, ask_category_continue=None):
        ...

    @abc.abstractmethod
    def _step_publish(self, *args):
        ...
'''

PROBE = '''
import inspect, json
import {module} as mod
from app.services.uploader import base

cls = mod.{cls}
out = {{"seen": base.SEEN.get("{cls}", []), "abstract": sorted(cls.__abstractmethods__)}}
up = cls(None)
out["stop"] = list(up.publish_product(type("P", (), {{"display_name": "A"}})(), {{}},
                                      should_stop=lambda: True))
method = vars(cls)["publish_product"]
out["kind"] = type(method).__name__
out["qualname"] = method.__qualname__
out["objclass"] = method.__objclass__ is cls
out["signature"] = str(inspect.signature(cls.publish_product))
try:
    cls.publish_product(object(), None, {{}})
except TypeError as e:
    out["foreign_self"] = str(e)


class Host(cls):
    def _step_publish(self, *args):
        return super()._step_publish


host = Host(None)
inherited = host._step_publish()
out["super"] = [type(inherited).__name__, inherited.__self__ is host,
                inherited.__doc__ == vars(cls)["_step_publish"].__doc__]
print(json.dumps(out, ensure_ascii=False))
'''


@pytest.mark.parametrize("module, cls, own_names", [
    ("app.services.uploader.vexlo", "VexloUploader",
     {"__init__", "VEXLO_MANAGE_URL", "VEXLO_PRE_PUBLISH_URL", "publish_product", "_step_publish",
      "_step_pre_publish_fill", "_pad_to_square", "_cleanup_pad_temp"}),
    ("app.services.uploader.korvo", "KorvoUploader",
     {"__init__", "KORVO_MANAGE_URL", "publish_product", "_step_publish",
      "_get_video_aspect_ratio", "_check_sku_errors", "_wait_for_new_tab"}),
])
def test_an_abstract_host_base_sees_every_method(tmp_path, module, cls, own_names):
    base = tmp_path / "app" / "services" / "uploader"
    base.mkdir(parents=True)
    stand_in = f"{REPO}/host/app/services/uploader/base.py"
    (base / "base.py").write_text(ABSTRACT_BASE.format(stand_in=stand_in), encoding="utf-8")
    out = run_python(PROBE.format(module=module, cls=cls),
                     [str(tmp_path), HOST_ROOT, f"{REPO}/host"])
    assert out.returncode == 0, out.stderr
    seen = json.loads(out.stdout)
    # The base's hook saw the whole namespace, methods and class attributes alike.
    assert own_names <= set(seen["seen"])
    # The abstract methods are implemented: the class can be instantiated and runs.
    assert seen["abstract"] == []
    assert seen["stop"] == [False, 1, "用户停止任务"]
    # Each method is still a real method of the class.
    assert seen["kind"] == "method_descriptor" and seen["objclass"] is True
    assert seen["qualname"] == f"{cls}.publish_product"
    assert seen["signature"].startswith("(self, /, product, settings, fission_index=0")
    assert f"for '{cls}' objects doesn't apply to a 'object' object" in seen["foreign_self"]
    assert seen["super"] == ["builtin_function_or_method", True, True]  # super() reaches ours
