"""The tests' own Chromium: a browser that died (as one can crash on a loaded machine) is
launched again for the next test instead of failing every later test of the process."""
from __future__ import annotations


def test_a_browser_that_died_is_launched_again(chromium):
    first = chromium.get()
    first.close()  # gone, as after a crash
    second = chromium.get()
    assert second is not first and second.is_connected()
    assert chromium.get() is second
