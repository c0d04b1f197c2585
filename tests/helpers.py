"""Small helpers shared by tests."""
from __future__ import annotations

import os
import subprocess
import sys
import textwrap
from urllib.parse import urlsplit


def origin_of(url: str) -> str:
    """An address's scheme and host (with its port when it has one)."""
    parts = urlsplit(url)
    return f"{parts.scheme}://{parts.netloc}"

# Time-out of a test's own page actions (setting the page up, reading it back): generous, since
# a loaded machine can take longer than the browser's short default, which stays for the
# uploader's own waits.
SETUP_MS = 15000


def roomy(fetcher) -> None:
    """Gives the browser's own waits and actions room (SETUP_MS instead of the short test
    default) for a whole run whose fault lies in a later step: on a loaded machine the category
    steps' clicks and typing can outlast the short default, and those steps are not retried."""
    fetcher._context.set_default_timeout(SETUP_MS)


def run_python(code: str, path: list[str]) -> subprocess.CompletedProcess:
    """Runs `code` in a fresh interpreter whose import path is `path` (an import seen as a
    host would see it)."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(path))
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env,
                          capture_output=True, text=True, timeout=60)


def sim_state(page) -> dict:
    """What the simulated page recorded (values, files, clicks, log)."""
    return page.evaluate("() => window.__sim")


def keeping_form_state(uploader_cls):
    """A host subclass of `uploader_cls` that keeps what the simulated form recorded
    (`form_state`) as the publish step starts; every step is the module's own."""

    class Host(uploader_cls):
        form_state = None

        def _step_publish(self, *args):
            self.form_state = sim_state(self.page)
            return super()._step_publish(*args)

    return Host


def spec_state(page) -> dict:
    """What the second platform's spec section shows (blocks, added spec types)."""
    return page.evaluate("() => window.__specState()")


# The second module's steps whose calls tests look at.
KORVO_SPIED = ["_step_price_stock", "_apply_price_range", "_step_fill_merchant_code"]


def korvo_spying_host(korvo_cls):
    """A host subclass of the second module's `korvo_cls` whose every step is the module's
    own: it keeps the form's state (`form_state`) and what its spec section shows
    (`spec_state`) as the publish step starts, notes each `retry_step` call (name, retries)
    in `retries`, and records the calls of the KORVO_SPIED steps as (name, args) in `calls`
    before running them, raising instead what `fail` names for a step (an exception, or a
    list of them consumed one per call)."""

    class Host(keeping_form_state(korvo_cls)):
        spec_state = None

        def __init__(self, fetcher=None):
            super().__init__(fetcher)
            self.calls: list[tuple[str, tuple]] = []
            self.fail: dict = {}
            self.retries: list[tuple[str, object]] = []

        def retry_step(self, action, name, max_retries=None):
            self.retries.append((name, max_retries))
            return super().retry_step(action, name, max_retries=max_retries)

        def _record(self, name, args):
            self.calls.append((name, args))
            err = self.fail.get(name)
            if isinstance(err, list):
                err = err.pop(0) if err else None
            if err is not None:
                raise err

        def called(self, name):
            return [args for n, args in self.calls if n == name]

        def _step_publish(self, *args):
            self.spec_state = spec_state(self.page)
            return super()._step_publish(*args)

    def spy(name):
        def method(self, *args):
            self._record(name, args)
            return getattr(super(Host, self), name)(*args)
        method.__name__ = name
        return method

    for name in KORVO_SPIED:
        setattr(Host, name, spy(name))
    return Host


class Product:
    """A product record as the host hands it in (read by attribute)."""

    def __init__(self, folder_path="", display_name="测试商品", property_library="",
                 template_bindings=None, price="", **extra):
        self.folder_path = folder_path
        self.display_name = display_name
        self.property_library = property_library
        if template_bindings is not None:
            self.template_bindings = template_bindings
        self.price = price
        for k, v in extra.items():
            setattr(self, k, v)


def submissions(page) -> int:
    """How often the second platform's form was submitted in this tab (read on any page of
    the back office that followed)."""
    return int(page.evaluate("() => sessionStorage.getItem('submissions')") or 0)


def submitted_form(page) -> dict | None:
    """What the second platform's form held when it was submitted: its SKU rows, the values
    of its inputs and the delivery time (read on the page that followed, in the same tab)."""
    return page.evaluate("() => JSON.parse(sessionStorage.getItem('submitted_form'))")


def step_lines(log: list[str]) -> list[str]:
    """The drivers' step lines ("[步骤n/len] name") of a log."""
    return [line for line in log if line.startswith("[步骤")]


def lines_from(log: list[str], first: str) -> list[str]:
    """The log lines from the first one equal to `first` on."""
    return log[log.index(first):]
