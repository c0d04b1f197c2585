"""Both modules' waits and measured durations while the wall clock is set forward: every
wait still looks at the page and waits its own time, and every duration stays the time that
passed. The interpreter's wall clock (time.time) jumps one hour forward at each read, as a
clock set by the system or by hand would between two reads."""
from __future__ import annotations

import contextlib
import itertools
import re
import time

import pytest

KORVO_LIST = "/goods/goods_list?activeKeyNew=key_0"
KORVO_FORM = "/goods/goods_add?goods_id=1001&from=similar"


@pytest.fixture
def clock_jumps(monkeypatch):
    """A context in which every read of the wall clock is one hour later than the last."""

    @contextlib.contextmanager
    def jumping():
        real = time.time
        hours = itertools.count()
        with monkeypatch.context() as m:
            m.setattr(time, "time", lambda: real() + 3600 * next(hours))
            yield

    return jumping


def vexlo_toast_wait(request, jumping):
    vexlo = request.getfixturevalue("vexlo")
    page = request.getfixturevalue("open_vexlo_form")(toast_ms=60000)
    page.click("#batch-set")
    with jumping():
        vexlo._wait_for_batch_price_applied()
    line = vexlo.log_lines[-1]
    assert re.fullmatch(r"批量设置成功提示已出现 \(poll 1, \d+ms\)", line)
    assert int(line.split(", ")[1][:-3]) < 60000


def vexlo_page_stable_wait(request, jumping):
    vexlo = request.getfixturevalue("vexlo")
    request.getfixturevalue("open_vexlo_form")()
    with jumping():
        assert vexlo._wait_for_page_stable() is True
    ms = vexlo.log_lines[-1].removeprefix("_wait_for_page_stable: stable after ").removesuffix("ms")
    assert int(ms) < 60000


def vexlo_publish_wait(request, jumping):
    """The shared poll under the publish step's wait for the acknowledgement."""
    vexlo = request.getfixturevalue("vexlo")
    backoffice = request.getfixturevalue("backoffice")
    page = request.getfixturevalue("open_vexlo_form")()
    old_url = page.url
    page.goto(backoffice.url("vexlo", "/ffa/g/list?tab=all"))
    with jumping():
        assert vexlo._wait_for_publish_success(old_url, 2000) is True
    assert vexlo.log_lines[-1].startswith("检测到页面跳转: ")


def korvo_new_tab_wait(request, jumping):
    korvo = request.getfixturevalue("korvo")
    fetcher = request.getfixturevalue("fetcher")
    backoffice = request.getfixturevalue("backoffice")
    page = fetcher._page
    page.goto(backoffice.url("korvo", KORVO_LIST))
    page.evaluate("(url) => setTimeout(() => window.open(url), 300)", KORVO_FORM)
    with jumping():
        korvo._wait_for_new_tab(5000)
    assert korvo._page is fetcher._context.pages[-1] and korvo._page is not page
    assert korvo.log_lines[-1] == "已切换到发布页: " + korvo._page.url


def korvo_click_durations(request, jumping):
    korvo = request.getfixturevalue("korvo")
    request.getfixturevalue("open_korvo_form")()
    with jumping():
        korvo._click_batch_set_btn("基础价格")
    durations = [int(m.group(1)) for line in korvo.log_lines
                 if (m := re.match(r"\[DIAG\] 批量设置 click #\d 耗时=(\d+)ms", line))]
    assert len(durations) == 3 and max(durations) < 60000


@pytest.mark.parametrize("case", [vexlo_toast_wait, vexlo_page_stable_wait, vexlo_publish_wait,
                                  korvo_new_tab_wait, korvo_click_durations],
                         ids=lambda case: case.__name__)
def test_a_wall_clock_set_forward_changes_no_wait(request, clock_jumps, case):
    case(request, clock_jumps)
