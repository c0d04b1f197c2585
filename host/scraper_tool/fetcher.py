"""Stand-in for the host's browser fetcher: owns a Playwright browser context and its page.

The uploaders read ``_page`` (re-pointing it to the tab they work in) and ``_context``.
"""
from __future__ import annotations

import os
import shutil
from typing import Callable

# Flags a headless Chromium needs when it runs as root in a sandboxed container.
CHROMIUM_ARGS = [
    "--no-sandbox",
    "--disable-gpu",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
]


def chromium_path() -> str:
    path = os.environ.get("CHROMIUM_PATH") or shutil.which("chromium") or shutil.which("chromium-browser")
    if not path:
        raise RuntimeError("chromium not found (install Debian's chromium or set CHROMIUM_PATH)")
    return path


def launch_browser(playwright, headless: bool = True):
    return playwright.chromium.launch(executable_path=chromium_path(), headless=headless, args=CHROMIUM_ARGS)


class BrowserFetcher:
    """A browser context with one open page.

    browser:            a launched Playwright browser; when None the fetcher starts Playwright
                        and launches Chromium itself (and closes both in close()).
    default_timeout_ms: the context's default time-out for waits and actions.
    navigation_timeout_ms: the context's default time-out for page loads (goto, reload and
                        the waits for a navigation); default_timeout_ms when not given.
    setup_context:      called with the new context before the first page opens (routing).
    """

    def __init__(self, browser=None, *, default_timeout_ms: int | None = None,
                 navigation_timeout_ms: int | None = None, setup_context: Callable | None = None, headless: bool = True):
        self._playwright = None
        self._own_browser = browser is None
        if browser is None:
            from playwright.sync_api import sync_playwright

            self._playwright = sync_playwright().start()
            browser = launch_browser(self._playwright, headless=headless)
        self._browser = browser
        self._context = browser.new_context(viewport={"width": 1280, "height": 900})
        if default_timeout_ms is not None:
            self._context.set_default_timeout(default_timeout_ms)
        if navigation_timeout_ms is not None:
            self._context.set_default_navigation_timeout(navigation_timeout_ms)
        if setup_context is not None:
            setup_context(self._context)
        self._page = self._context.new_page()

    def close(self) -> None:
        try:
            self._context.close()
        finally:
            if self._own_browser:
                self._browser.close()
            if self._playwright is not None:
                self._playwright.stop()
