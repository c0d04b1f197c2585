"""Stand-in for the host's script loader: page scripts by name from scraper_js/."""
from __future__ import annotations

import os

_JS_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scraper_js")


def _load_js(name: str) -> str:
    """Text of the named page script ("specs_vexlo.js", ...)."""
    base = os.path.basename(name)
    if base != name or not base.endswith(".js"):
        raise ValueError(f"bad script name: {name!r}")
    with open(os.path.join(_JS_DIR, base), encoding="utf-8") as f:
        return f.read()
