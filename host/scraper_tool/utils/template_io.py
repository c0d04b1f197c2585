"""Stand-in for the host's template reader.

Templates are small UTF-8 text files of "key = value" lines ("#" starts a comment).

Attribute template (``<ATTR_DIR>/<name>.txt``)::

    category = 女装>T恤
    hangtag = tag.png          # file name in HANG_TAG_DIR (first platform)
    attr.材质 = 棉
    attr.风格 = 通勤|简约        # several values separated by "|"

read as {"category": "女装>T恤", "hangtag": "tag.png",
         "attrs": [{"name": "材质", "values": ["棉"]}, {"name": "风格", "values": ["通勤", "简约"]}]}
(attributes in file order; the uploader hands "attrs" as it is to the page script).

Spec template (``<SPEC_DIR>/<name>.txt``): each ``spec =`` line opens a spec::

    spec = 颜色
    values = 红色, 蓝色         # separated by "," or "，"
    notes = 偏大, 标准          # one per value, may be empty
    smart_sku = true
"""
from __future__ import annotations

import os
import re

_ROOT = os.environ.get(
    "UPLOADER_TEMPLATE_DIR",
    os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "templates"),
)
ATTR_DIR = os.path.join(_ROOT, "attrs")
SPEC_DIR = os.path.join(_ROOT, "specs")
HANG_TAG_DIR = os.path.join(_ROOT, "hangtags")

_SPLIT = re.compile(r"\s*[,，]\s*")


def _lines(path: str):
    with open(path, encoding="utf-8-sig") as f:
        for raw in f:
            line = raw.split("#", 1)[0].strip()
            if not line or "=" not in line:
                continue
            key, value = line.split("=", 1)
            yield key.strip(), value.strip()


def _list(value: str) -> list[str]:
    return [] if not value else _SPLIT.split(value)


def parse_attribute_template(path: str) -> dict:
    """{"category": str, "attrs": [{"name": str, "values": [str]}], "hangtag": str}"""
    result: dict = {"category": "", "attrs": [], "hangtag": ""}
    for key, value in _lines(path):
        if key.startswith("attr."):
            values = [v.strip() for v in value.split("|") if v.strip()]
            result["attrs"].append({"name": key[5:].strip(), "values": values})
        elif key in ("category", "hangtag"):
            result[key] = value
    return result


def parse_spec_template(path: str) -> dict:
    """{"specs": [{"name", "values", "notes", "smart_sku"}]}"""
    specs: list[dict] = []
    for key, value in _lines(path):
        if key == "spec":
            specs.append({"name": value, "values": [], "notes": [], "smart_sku": False})
        elif specs and key == "values":
            specs[-1]["values"] = _list(value)
        elif specs and key == "notes":
            specs[-1]["notes"] = _list(value)
        elif specs and key == "smart_sku":
            specs[-1]["smart_sku"] = value.lower() in ("1", "true", "yes", "on")
    for spec in specs:
        notes = spec["notes"]
        spec["notes"] = (notes + [""] * len(spec["values"]))[: len(spec["values"])]
    return {"specs": specs}
