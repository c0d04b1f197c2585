"""Shared fixtures: the built modules on a host-shaped path, one headless Chromium for the
session, and per test a fresh browser context routed to the simulated back offices."""
from __future__ import annotations

import atexit
import importlib
import json
import os
import shutil
import sys
import tempfile

import pytest

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HOST_ROOT = os.environ.get("UPLOADER_HOST_ROOT", os.path.join(REPO, "build", "root"))
# Built modules first, then the stand-in host (its base module shares the app.* namespace
# packages with them), then the repo (the simulated back office).
for p in (REPO, os.path.join(REPO, "host"), HOST_ROOT):
    if p in sys.path:
        sys.path.remove(p)
    sys.path.insert(0, p)

os.environ.setdefault("UPLOADER_PAUSE_SCALE", "0")

# Each test process gets a system temporary directory of its own: the first module keeps its
# image root there, and every product start removes that root whole.
tempfile.tempdir = tempfile.mkdtemp(prefix="uploader-tests-")
atexit.register(shutil.rmtree, tempfile.tempdir, True)

from backoffice.sim import BackOffice  # noqa: E402
from helpers import origin_of  # noqa: E402
from scraper_tool.fetcher import BrowserFetcher, launch_browser  # noqa: E402

# Default time-out of the browser in tests: short, so a wait that is not meant to time out
# fails fast, and the few tests that do wait one out stay quick.
TEST_TIMEOUT_MS = 1500
# Page loads come from the routed simulated pages and are instant on an idle machine; a loaded
# machine can take longer, and no test means to wait one out.
TEST_NAVIGATION_TIMEOUT_MS = 10000


def _origins() -> dict[str, str]:
    origins = {}
    vexlo = importlib.import_module("app.services.uploader.vexlo")
    origins["vexlo"] = origin_of(vexlo.VexloUploader.VEXLO_MANAGE_URL)
    try:
        korvo = importlib.import_module("app.services.uploader.korvo")
    except ModuleNotFoundError:
        korvo = None
    if korvo is not None:
        origins["korvo"] = origin_of(korvo.KorvoUploader.KORVO_MANAGE_URL)
    return origins


@pytest.fixture(scope="session")
def vexlo_module():
    return importlib.import_module("app.services.uploader.vexlo")


@pytest.fixture(scope="session")
def korvo_module():
    return importlib.import_module("app.services.uploader.korvo")


class Chromium:
    """The test process's Chromium, launched on first use and launched again when it has
    gone (a browser that crashed under a loaded machine would otherwise fail every later test
    of the process)."""

    def __init__(self):
        self._playwright = None
        self._browser = None

    def get(self):
        if self._playwright is None:
            from playwright.sync_api import sync_playwright

            self._playwright = sync_playwright().start()
        if self._browser is None or not self._browser.is_connected():
            self._browser = launch_browser(self._playwright)
        return self._browser

    def close(self) -> None:
        if self._browser is not None and self._browser.is_connected():
            self._browser.close()
        if self._playwright is not None:
            self._playwright.stop()


@pytest.fixture(scope="session")
def chromium():
    c = Chromium()
    yield c
    c.close()


@pytest.fixture
def browser(chromium):
    """A connected Chromium (the process's own, relaunched when it has died)."""
    return chromium.get()


@pytest.fixture
def backoffice():
    return BackOffice(_origins())


@pytest.fixture
def fetcher(browser, backoffice):
    f = BrowserFetcher(browser, default_timeout_ms=TEST_TIMEOUT_MS,
                       navigation_timeout_ms=TEST_NAVIGATION_TIMEOUT_MS, setup_context=backoffice.install)
    yield f
    try:
        f.close()
    except Exception:
        if browser.is_connected():  # a browser that died took its contexts with it
            raise


@pytest.fixture
def vexlo(vexlo_module, fetcher):
    """A VexloUploader on a fresh browser context, pauses scaled to zero."""
    return vexlo_module.VexloUploader(fetcher)


def _form_opener(backoffice, fetcher, platform: str, path: str):
    """Opens `platform`'s page at `path` in the fetcher's page with the given knobs; answers
    the page."""

    def _open(**knobs):
        backoffice.set(platform, **knobs)
        page = fetcher._page
        page.goto(backoffice.url(platform, path))
        return page

    return _open


@pytest.fixture
def open_vexlo_form(backoffice, fetcher):
    """Opens the first platform's publish form with the given knobs; answers the page."""
    return _form_opener(backoffice, fetcher, "vexlo", "/ffa/g/create?cid=1001")


@pytest.fixture
def pad_root(tmp_path, monkeypatch):
    """The system temporary directory, redirected for the test; answers the first module's
    image root below it."""
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(tmp))
    return tmp / "vexlo_pad"


@pytest.fixture
def templates(tmp_path, monkeypatch):
    """Empty attribute, spec and hang-tag folders of the host's template reader."""
    from scraper_tool.utils import template_io

    from products import Templates

    root = tmp_path / "templates"
    t = Templates(str(root / "attrs"), str(root / "specs"), str(root / "hangtags"))
    t.clear()
    monkeypatch.setattr(template_io, "ATTR_DIR", t.attr_dir)
    monkeypatch.setattr(template_io, "SPEC_DIR", t.spec_dir)
    monkeypatch.setattr(template_io, "HANG_TAG_DIR", t.hang_tag_dir)
    return t


@pytest.fixture
def korvo(korvo_module, fetcher):
    """A KorvoUploader on a fresh browser context, pauses scaled to zero."""
    return korvo_module.KorvoUploader(fetcher)


@pytest.fixture
def open_korvo_form(backoffice, fetcher):
    """Opens the second platform's publish form with the given knobs; answers the page."""
    return _form_opener(backoffice, fetcher, "korvo", "/goods/goods_add?cat_id=1001")


@pytest.fixture
def scraper(monkeypatch):
    """The host's script loader serves a scrape script whose window.__scrapeSpecs answers
    scraper["answer"] (or runs scraper["body"], a function body, when set); the names it was
    asked for go to scraper["loaded"]. For tests that need an answer no simulated form gives
    (a failing or malformed scrape, specs the comparison is tried on); the others read the
    form through the host's own specs_vexlo.js / specs_krv.js."""
    from scraper_tool import browser_widget

    state = {"answer": None, "body": None, "loaded": []}

    def load_js(name):
        state["loaded"].append(name)
        body = state["body"] or "return " + json.dumps(state["answer"], ensure_ascii=False) + ";"
        return "window.__scrapeSpecs = () => {" + body + "};"

    monkeypatch.setattr(browser_widget, "_load_js", load_js)
    return state
