"""Simulated merchant back offices, served to a real browser through Playwright routing.

Each platform has a folder of plain HTML + JS pages. Requests to a platform's origin are
answered from its folder, so ``page.url`` holds the real back-office address. Page behaviour
is chosen per test through knobs: a dict per platform that is injected into every HTML page
as ``window.__SIM__`` (read by the pages' scripts). What the pages received is recorded in
``window.__sim`` (see common/sim.js) so tests assert the page state.
"""
from __future__ import annotations

import json
import mimetypes
import os
from dataclasses import dataclass, field
from typing import Callable
from urllib.parse import parse_qs, urlsplit

HERE = os.path.dirname(os.path.abspath(__file__))
COMMON_DIR = os.path.join(HERE, "common")

# (platform, path, query) -> file name in the platform folder, or None for 404.
Router = Callable[[str, dict], "str | None"]


def _vexlo_route(path: str, query: dict) -> str | None:
    if path == "/ffa/g/create":
        return "form.html" if "cid" in query else "create.html"
    if path == "/ffa/g/list":
        return "list.html"
    return None


def _korvo_route(path: str, query: dict) -> str | None:
    if path == "/goods/category":
        return "category.html"
    if path == "/goods/goods_add":
        return "form.html"
    if path == "/goods/goods_list":
        return "list.html"
    return None


ROUTERS: dict[str, Router] = {"vexlo": _vexlo_route, "korvo": _korvo_route}


@dataclass
class BackOffice:
    """The simulated back offices of the given platforms ({platform: origin})."""

    origins: dict[str, str]
    knobs: dict[str, dict] = field(default_factory=dict)
    requests: list[str] = field(default_factory=list)
    # Paths (without query) whose requests are aborted, e.g. to make a navigation fail.
    failing_paths: set[str] = field(default_factory=set)
    # Paths (without query) whose requests wait unanswered until answer_held(): a back office
    # that answers late, exactly when the test decides, however slow the machine.
    held_paths: set[str] = field(default_factory=set)
    _held: list = field(default_factory=list, repr=False)

    def __post_init__(self) -> None:
        for platform in self.origins:
            self.knobs.setdefault(platform, {})

    def set(self, platform: str, **knobs) -> None:
        """Choose page behaviour for the next pages served (merged into earlier knobs)."""
        self.knobs[platform].update(knobs)

    def url(self, platform: str, path: str) -> str:
        return self.origins[platform] + path

    def hold(self, *paths: str) -> None:
        """Requests of these paths wait unanswered until answer_held()."""
        self.held_paths.update(paths)

    def held(self) -> list[str]:
        """The addresses of the requests held now, in the order they came."""
        return [route.request.url for _, route in self._held]

    def answer_held(self) -> None:
        """Stops holding requests and answers the ones held, in the order they came."""
        self.held_paths.clear()
        held, self._held = self._held, []
        for platform, route in held:
            self._answer(platform, route)

    def install(self, context) -> None:
        for platform, origin in self.origins.items():
            handler = self._handler(platform)
            context.route(origin + "/**", handler)
            context.route(origin, handler)

    def _handler(self, platform: str):
        def handle(route) -> None:
            self._serve(platform, route)

        return handle

    # ---- serving ------------------------------------------------------------------
    def _serve(self, platform: str, route) -> None:
        self.requests.append(route.request.url)
        if (urlsplit(route.request.url).path or "/") in self.held_paths:
            self._held.append((platform, route))
            return
        self._answer(platform, route)

    def _answer(self, platform: str, route) -> None:
        parts = urlsplit(route.request.url)
        path = parts.path or "/"
        if path in self.failing_paths:
            route.abort("connectionrefused")
            return
        if path.startswith("/static/"):
            self._serve_static(platform, route, path[len("/static/"):])
            return
        name = ROUTERS[platform](path, parse_qs(parts.query))
        if name is None:
            route.fulfill(status=404, content_type="text/html; charset=utf-8",
                          body="<html><body><h1>404</h1></body></html>")
            return
        with open(os.path.join(HERE, platform, name), encoding="utf-8") as f:
            html = f.read()
        inject = ("<script>window.__SIM__ = "
                  + json.dumps(self.knobs.get(platform, {}), ensure_ascii=False).replace("</", "<\\/")
                  + ";</script>\n<script src=\"/static/common/sim.js\"></script>\n")
        html = html.replace("<head>", "<head>\n" + inject, 1)
        route.fulfill(status=200, content_type="text/html; charset=utf-8", body=html)

    def _serve_static(self, platform: str, route, rel: str) -> None:
        base = COMMON_DIR if rel.startswith("common/") else os.path.join(HERE, platform)
        rel = rel[len("common/"):] if rel.startswith("common/") else rel
        full = os.path.realpath(os.path.join(base, rel))
        if not full.startswith(os.path.realpath(base) + os.sep) or not os.path.isfile(full):
            route.fulfill(status=404, body="not found")
            return
        ctype = mimetypes.guess_type(full)[0] or "application/octet-stream"
        if ctype.startswith("text/") or ctype.endswith("javascript"):
            ctype += "; charset=utf-8"
        with open(full, "rb") as f:
            route.fulfill(status=200, content_type=ctype, body=f.read())
