"""Step 14 of the first module against the simulated publish form."""
from __future__ import annotations

import time

import pytest

from helpers import sim_state


@pytest.mark.parametrize("knobs, detected", [
    ({"publish": "text"}, "检测到「商品提交成功」文字"),
    ({"publish": "text_hidden"}, "检测到「商品提交成功」文字"),  # only the number of matches counts
    ({"publish": "redirect"}, "检测到页面跳转: {origin}/ffa/g/list?tab=all&from=publish"),
    ({"publish": "text", "confirm": "visible"}, "检测到「商品提交成功」文字"),
    ({"publish": "text", "confirm": "hidden"}, "检测到「商品提交成功」文字"),
    ({"publish": "text", "notify": True}, "检测到「商品提交成功」文字"),
])
def test_publish_is_recognised_and_the_list_opened(vexlo, open_vexlo_form, backoffice, fetcher, knobs, detected):
    page = open_vexlo_form(**knobs)
    vexlo._step_publish()
    origin = backoffice.origins["vexlo"]
    log = vexlo.log_lines
    assert detected.format(origin=origin) in log
    assert log.index(detected.format(origin=origin)) < log.index("发布成功")
    assert ("已点击发布确认" in log) is (knobs.get("confirm") == "visible")
    assert ("检测到发布通知弹窗，点击「不修改，继续发布」" in log) is bool(knobs.get("notify"))
    # The newest tab is adopted and shows the product list.
    assert vexlo._page is page and fetcher._page is page
    assert page.url == origin + "/ffa/g/list?tab=all"
    assert vexlo.sleeps[0] == (1000, 2000) and vexlo.sleeps[-1] == (2000, 3000)
    assert not any(line.startswith("swallowed") for line in log)


def test_publish_adopts_the_most_recent_tab(vexlo, open_vexlo_form, fetcher, backoffice):
    form = open_vexlo_form(publish="text")
    newest = fetcher._context.new_page()
    form.bring_to_front()
    vexlo._step_publish()
    assert vexlo._page is newest and fetcher._page is newest
    assert newest.url == backoffice.origins["vexlo"] + "/ffa/g/list?tab=all"
    assert form.url.endswith("/ffa/g/create?cid=1001")


def test_without_a_context_the_page_falls_back_to_the_host(vexlo, open_vexlo_form, fetcher):
    page = open_vexlo_form(publish="text")
    context = fetcher._context
    fetcher._context = None
    try:
        vexlo._step_publish()
    finally:
        fetcher._context = context
    assert vexlo._page is None
    assert page.url.endswith("/ffa/g/list?tab=all")  # navigated through the host's page


def test_a_failed_navigation_after_publishing_still_counts(vexlo, open_vexlo_form, backoffice):
    open_vexlo_form(publish="text")
    backoffice.failing_paths.add("/ffa/g/list")
    vexlo._step_publish()
    nav = [line for line in vexlo.log_lines if line.startswith("导航到管理页跳过(发布已完成): ")]
    assert len(nav) == 1 and "ERR_CONNECTION_REFUSED" in nav[0]
    assert vexlo.sleeps[-1] == (2000, 3000)


def test_no_outcome_times_out(vexlo, open_vexlo_form):
    # The address changes but keeps "/create": that alone is not success.
    page = open_vexlo_form(publish="redirect_create")
    start = time.monotonic()
    with pytest.raises(RuntimeError, match="^发布超时，未检测到页面跳转或成功文字$"):
        vexlo._step_publish()
    assert 10 <= time.monotonic() - start < 20
    assert "/create" in page.url and sim_state(page)["submitted"] == 1
    assert "发布成功" not in vexlo.log_lines


def test_wait_for_success_argument_rules(vexlo, open_vexlo_form):
    open_vexlo_form()
    with pytest.raises(TypeError, match="Argument 'old_url' has incorrect type"):
        vexlo._wait_for_publish_success(None)
    with pytest.raises(TypeError, match="Argument 'timeout' has incorrect type"):
        vexlo._wait_for_publish_success("", "10")
    assert vexlo._wait_for_publish_success("", 0) is False  # no poll at all
    assert vexlo.log_lines == []


def test_empty_old_address_and_a_new_address_is_success(vexlo, fetcher, backoffice):
    fetcher._page.goto(backoffice.url("vexlo", "/ffa/g/list?tab=all"))
    assert vexlo._wait_for_publish_success("", 2500.9) is True
    assert vexlo.log_lines == [f"检测到页面跳转: {backoffice.origins['vexlo']}/ffa/g/list?tab=all"]


def test_dismiss_continue_popup_is_quiet_without_a_notification(vexlo, open_vexlo_form):
    open_vexlo_form()
    vexlo._dismiss_continue_popup()
    assert vexlo.log_lines == [] and vexlo.sleeps == []
    vexlo._page = None
    vexlo._fetcher._page = None
    vexlo._dismiss_continue_popup()  # no page at all: swallowed
    assert len(vexlo.log_lines) == 1 and vexlo.log_lines[0].startswith("swallowed: ")
