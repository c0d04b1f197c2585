"""Step 15 of the second module against the simulated publish form: success by address or by
the success title, the continue notification, the slider-verification stop, the SKU repair
and its limit, the polling window, and the way back to the product list."""
from __future__ import annotations

import re
import time

import pytest

from helpers import SETUP_MS, Product, korvo_spying_host, sim_state, submissions
from korvo_sample import KNOBS, SETTINGS, priced_product, sample_product

NODE_ERROR = [{"where": "node", "text": "请输入库存"}]


@pytest.fixture
def uploader(korvo_module, fetcher):
    """The module's uploader with the pricing and merchant-code steps spied on (see
    helpers.korvo_spying_host)."""
    return korvo_spying_host(korvo_module.KorvoUploader)(fetcher)


def diag(log, prefix):
    return [line for line in log if line.startswith(prefix)]


# Where the back office's router moves the form once the product is submitted.
MOVED_TO = "/goods/goods_list?activeKeyNew=key_0&from=publish"


@pytest.mark.parametrize("publish, success_line", [
    ("redirect", "[DIAG] poll #1 SUCCESS: URL changed -> {moved}"),
    ("title", "[DIAG] poll #1 SUCCESS: 提交成功 text found"),
])
def test_success_in_the_first_poll(korvo, korvo_module, backoffice, open_korvo_form, publish,
                                   success_line):
    page = open_korvo_form(publish=publish)
    form_url = page.url
    korvo._step_publish(Product(price="12.5"), {"stock": "9"})

    log = korvo.log_lines
    assert log[:3] == ["[DIAG] === _step_publish ENTERED v2 ===\n",
                       "[DIAG] _step_publish start, old_url=" + form_url[:80],
                       "[DIAG] Publish button clicked"]
    assert log[3] == success_line.format(moved=backoffice.url("korvo", MOVED_TO)[:80])
    assert re.fullmatch(r"\[DIAG\] _step_publish done, total=\d+ms polls=1 retries=0", log[4])
    assert log[5:] == ["发布成功"]  # no SKU check, no confirmation (the entry is the placeholder)
    assert korvo.sleeps == [(1000, 2000), (1000, 1000)]
    assert page.url == korvo_module.KorvoUploader.KORVO_MANAGE_URL


def test_continue_notification_is_dismissed(korvo, open_korvo_form):
    open_korvo_form(notify=True)
    korvo._step_publish(Product(), None)
    assert "检测到发布通知弹窗，尝试关闭" in korvo.log_lines
    assert "发布成功" in korvo.log_lines
    assert (500, 1000) in korvo.sleeps


def test_confirmation_runs_only_for_a_real_entry(korvo, korvo_module, open_korvo_form, monkeypatch):
    # The back office has no confirmation dialog: its entry is the placeholder and nothing runs
    # (see the first-poll test). Were it a selector, its element would be clicked: here the
    # publish button once more.
    monkeypatch.setattr(korvo_module._SEL, "PUBLISH_CONFIRM_BTN", "#submit_button")
    open_korvo_form()
    korvo._step_publish(Product(), None)
    i = korvo.log_lines.index("已点击发布确认")
    assert korvo.log_lines[i - 1] == "[DIAG] Publish button clicked"
    assert korvo.sleeps[:2] == [(1000, 2000), (500, 1000)]


# ---- slider verification ----------------------------------------------------------------------

@pytest.mark.parametrize("sliders", [
    [{"kind": "modal"}],
    [{"kind": "captcha"}],
    [{"kind": "mdl"}],
])
def test_slider_dialog_ends_the_run(korvo, open_korvo_form, sliders):
    open_korvo_form(publish="none", sliders=sliders, sku_errors=NODE_ERROR)
    with pytest.raises(RuntimeError) as err:
        korvo._step_publish(Product(price="9"), {"stock": "9"})
    assert str(err.value) == "发布失败：触发Korvo滑动验证，今日上传数量已达上限"
    assert korvo.log_lines[-1] == "检测到滑动验证弹窗，今日上传数量已达上限，任务终止"
    # Stopped in the first poll, before its SKU check.
    assert diag(korvo.log_lines, "[DIAG] poll #") == []
    assert diag(korvo.log_lines, "[DIAG] _check_sku_errors") == []


@pytest.mark.parametrize("sliders", [
    [{"kind": "modal", "hide": "display"}],
    [{"kind": "captcha", "hide": "visibility"}],
    [{"kind": "mdl", "hide": "opacity"}],
    [{"kind": "modal", "hide": "size"}],
    # Only the first candidate that matches is examined: a hidden generic dialog hides a
    # visible slider of a later candidate.
    [{"kind": "modal", "hide": "display"}, {"kind": "captcha"}],
])
def test_hidden_slider_dialog_does_not_stop(korvo, open_korvo_form, sliders):
    open_korvo_form(publish="title", publish_delay_ms=600, sliders=sliders)
    korvo._step_publish(Product(), None)
    log = korvo.log_lines
    assert "检测到滑动验证弹窗，今日上传数量已达上限，任务终止" not in log
    assert re.fullmatch(r"\[DIAG\] poll #1 elapsed=\d+ms retried=0/3 sku_err=False", log[4])
    assert log[-1] == "发布成功"


# ---- SKU repair ------------------------------------------------------------------------------------

def test_sku_errors_are_repaired_and_published_again(uploader, open_korvo_form):
    # The second repair's publish click moves the page to the product list at once, before
    # the step reads the address again: that move is the success.
    open_korvo_form(publish="redirect", sku_errors=NODE_ERROR, sku_error_clicks=2)
    product, settings = Product(price=12.5), {"stock": "9"}
    uploader._step_publish(product, settings)

    log = uploader.log_lines
    assert [l for l in log if l.startswith("检测到SKU错误")] == [
        "检测到SKU错误（第1次），重新设置价格与库存", "检测到SKU错误（第2次），重新设置价格与库存"]
    assert uploader.called("_step_price_stock") == [(product, settings)] * 2
    # The rules run at the end of the price step and once more after it.
    assert uploader.called("_apply_price_range") == [(settings, "12.5")] * 4
    assert diag(log, "[DIAG] _check_sku_errors -> ") == ["[DIAG] _check_sku_errors -> NODE_ERR:请输入库存"] * 2
    assert diag(log, "[DIAG] _verify_sku_prices_set -> ") == [
        "[DIAG] _verify_sku_prices_set -> OK:true/true"] * 2
    assert diag(log, "[DIAG] Re-running _step_price_stock") == [
        "[DIAG] Re-running _step_price_stock (retry 1)", "[DIAG] Re-running _step_price_stock (retry 2)"]
    assert diag(log, "[DIAG] Price verification after retry ") == [
        "[DIAG] Price verification after retry 1, clicking publish",
        "[DIAG] Price verification after retry 2, clicking publish"]
    assert diag(log, "[DIAG] poll #3 SUCCESS: URL changed -> ")
    assert re.fullmatch(r"\[DIAG\] _step_publish done, total=\d+ms polls=3 retries=2", log[-2])
    assert log[-1] == "发布成功"
    # The price step pauses once itself, and the repair once after the pricing steps.
    assert uploader.sleeps.count((300, 500)) == 4


def test_sku_repair_limit(uploader, open_korvo_form):
    page = open_korvo_form(publish="title", sku_errors=NODE_ERROR, sku_error_clicks=99)
    with pytest.raises(RuntimeError) as err:
        uploader._step_publish(Product(price="8"), {"stock": "9"})
    assert str(err.value) == "发布失败：价格与库存设置3次重试后仍未生效"
    log = uploader.log_lines
    assert [l for l in log if l.startswith("检测到SKU错误")] == [
        f"检测到SKU错误（第{n}次），重新设置价格与库存" for n in (1, 2, 3)]
    assert log[-2].startswith("[DIAG] poll #4 elapsed=") and log[-2].endswith("retried=3/3 sku_err=True")
    assert log[-1] == "SKU错误持续出现（已重试3次），放弃重试"
    assert sim_state(page)["publishClicks"] == 4


def test_a_failing_repair_is_retried_in_the_next_poll(uploader, open_korvo_form):
    # A repair whose pricing step fails is logged; the next poll finds the errors again.
    open_korvo_form(publish="title", sku_errors=NODE_ERROR, sku_error_clicks=1)
    uploader.fail["_step_price_stock"] = [ValueError("could not convert string to float: ''")]
    uploader._step_publish(Product(price="5"), {"stock": "9"})
    log = uploader.log_lines
    assert "[DIAG] poll #1 exception: could not convert string to float: ''" in log
    assert [l for l in log if l.startswith("检测到SKU错误")] == ["检测到SKU错误（第1次），重新设置价格与库存"] * 2
    assert re.fullmatch(r"\[DIAG\] _step_publish done, total=\d+ms polls=3 retries=1", log[-2])


def test_a_runtime_error_inside_a_poll_ends_the_step(uploader, open_korvo_form):
    open_korvo_form(publish="title", sku_errors=NODE_ERROR)
    uploader.fail["_apply_price_range"] = RuntimeError("区间价失败")
    with pytest.raises(RuntimeError, match="区间价失败"):
        uploader._step_publish(Product(price="5"), {"stock": "9"})
    assert not any(" exception: " in line for line in uploader.log_lines)


def test_unrepairable_sku_errors_run_out_the_window(uploader, open_korvo_form):
    """The one test that waits out the 30 s polling window."""
    open_korvo_form(publish="title", sku_errors=NODE_ERROR, sku_error_clicks=99)
    with pytest.raises(RuntimeError) as err:
        uploader._step_publish(Product(price="5"), {})  # empty settings: nothing to repair with
    assert str(err.value) == "发布超时，未检测到页面跳转或成功文字"
    log = uploader.log_lines
    detections = [l for l in log if l.startswith("检测到SKU错误")]
    assert len(detections) > 30 and set(detections) == {"检测到SKU错误（第1次），重新设置价格与库存"}
    assert uploader.calls == []
    m = re.fullmatch(r"\[DIAG\] _step_publish TIMEOUT after (\d+)ms, (\d+) polls, 0 retries", log[-1])
    assert m and int(m.group(1)) >= 30000 and int(m.group(2)) == len(detections)


# ---- the polling window's clock ---------------------------------------------------------------------

@pytest.fixture
def clock(monkeypatch):
    """The interpreter's monotonic clock, which the polling window runs on, moved forward on
    demand (`clock.advance(seconds)`): work that outlasts the window without waiting it out."""

    class Clock:
        offset = 0.0

        def advance(self, seconds):
            self.offset += seconds

    c = Clock()
    real = time.monotonic
    monkeypatch.setattr(time, "monotonic", lambda: real() + c.offset)
    return c


def test_a_wall_clock_step_does_not_close_the_window(korvo_module, fetcher, open_korvo_form, monkeypatch):
    # The machine's clock is set an hour forward during the first poll; the back office
    # acknowledges the product a moment later.
    real = time.time

    class Host(korvo_module.KorvoUploader):
        def _check_sku_errors(self):
            monkeypatch.setattr(time, "time", lambda: real() + 3600)
            return super()._check_sku_errors()

    uploader = Host(fetcher)
    open_korvo_form(publish="title", publish_delay_ms=600)
    uploader._step_publish(Product(), None)
    log = uploader.log_lines
    assert log[-1] == "发布成功"
    m = re.fullmatch(r"\[DIAG\] _step_publish done, total=(\d+)ms polls=(\d+) retries=0", log[-2])
    assert m and int(m.group(1)) < 30000 and int(m.group(2)) >= 2


def test_a_repair_that_outlasts_the_window_is_looked_at(korvo_module, fetcher, backoffice, tmp_path,
                                                         templates, clock):
    """The whole run: the back office refuses the first publish click, and the SKU repair (the
    price steps with their interval rules) takes longer than the polling window; its own
    publish click goes through, is seen, and the product is submitted once."""
    backoffice.set("korvo", **KNOBS, sku_errors=NODE_ERROR, sku_error_clicks=1)

    class Host(korvo_module.KorvoUploader):
        def _verify_sku_prices_set(self):
            clock.advance(31)  # what the repair's pricing took
            return super()._verify_sku_prices_set()

    uploader = Host(fetcher)
    assert uploader.publish_product(priced_product(tmp_path, templates), dict(SETTINGS)) == (True, 0, "")
    log = uploader.log_lines
    assert not [line for line in log if line.startswith("[重试]")]
    assert "[DIAG] poll #2 SUCCESS: 提交成功 text found" in log
    assert submissions(fetcher._page) == 1


@pytest.mark.parametrize("publish, seen", [
    ("title", "提交成功 text found"),
    ("redirect", "URL changed -> {moved}"),
])
def test_a_retry_after_a_late_acknowledgement_does_not_publish_again(korvo_module, fetcher, backoffice,
                                                                     tmp_path, templates, clock,
                                                                     publish, seen):
    """The whole run: the back office acknowledges the product just after the polling window
    has closed; the step reports its time-out, and the driver's retry finds the product
    published instead of submitting the form a second time."""
    backoffice.set("korvo", publish=publish, publish_delay_ms=1000)

    class Host(korvo_module.KorvoUploader):
        def _check_sku_errors(self):
            clock.advance(31)
            self.page.wait_for_function("() => window.__sim.submitted > 0", timeout=SETUP_MS)
            return super()._check_sku_errors()

    uploader = Host(fetcher)
    assert uploader.publish_product(sample_product(tmp_path, templates), {}) == (True, 0, "")
    log = uploader.log_lines
    assert [line for line in log if line.startswith("[重试]")] == [
        "[重试] 发布商品 第1/3次失败: RuntimeError: 发布超时，未检测到页面跳转或成功文字"]
    moved = backoffice.url("korvo", MOVED_TO)[:80]
    assert "[DIAG] _step_publish already submitted: " + seen.format(moved=moved) in log
    assert log.count("[DIAG] Publish button clicked") == 1
    assert submissions(fetcher._page) == 1
    assert fetcher._page.url == korvo_module.KorvoUploader.KORVO_MANAGE_URL


def test_a_page_that_left_the_form_before_any_click_is_no_success(korvo_module, fetcher, tmp_path,
                                                                  templates):
    """The whole run: before the publish step the tab has been taken from the form to another
    page of the back office (as a session that ran out would); nothing was submitted, so that
    page is no acknowledgement of this product."""

    class Host(korvo_module.KorvoUploader):
        MAX_STEP_RETRIES = 0  # each attempt waits out the click on the missing button

        def _set_delivery_time(self, settings):
            super()._set_delivery_time(settings)
            self.page.goto(korvo_module.KorvoUploader.KORVO_MANAGE_URL, timeout=SETUP_MS)

    uploader = Host(fetcher)
    ok, step, _ = uploader.publish_product(sample_product(tmp_path, templates), {})
    assert (ok, step) == (False, 15)
    assert not [line for line in uploader.log_lines if "already submitted" in line]
    assert "发布成功" not in uploader.log_lines


# ---- after success ------------------------------------------------------------------------------

def test_a_failing_way_to_the_list_keeps_the_success(korvo, backoffice, open_korvo_form):
    open_korvo_form(publish="title")
    backoffice.failing_paths.add("/goods/goods_list")
    korvo._step_publish(Product(), None)  # returns normally: the product is published
    assert korvo.log_lines[-2] == "发布成功"
    assert korvo.log_lines[-1].startswith("导航到管理页跳过(发布已完成): ")
    assert "ERR_CONNECTION_REFUSED" in korvo.log_lines[-1]
    assert korvo.sleeps[-1] == (1000, 1000)


def test_driver_counts_a_published_product_once(uploader, backoffice, tmp_path, templates):
    backoffice.failing_paths.add("/goods/goods_list")
    assert uploader.publish_product(sample_product(tmp_path, templates), {}) == (True, 0, "")
    assert uploader.log_lines.count("[DIAG] Publish button clicked") == 1  # not published again


# ---- the stand-alone success wait ---------------------------------------------------------------

@pytest.mark.parametrize("publish, found, line", [
    ("title", True, "检测到「提交成功」"),
    ("redirect", True, "检测到页面跳转: {moved}"),
    ("title_hidden", False, None),
    ("title_other", False, None),
    ("none", False, None),
])
def test_wait_for_publish_success(korvo, backoffice, open_korvo_form, publish, found, line):
    page = open_korvo_form(publish=publish)
    old_url = page.url
    page.click("#submit_button", timeout=SETUP_MS)
    assert korvo._wait_for_publish_success(old_url, 400.9) is found
    moved = backoffice.url("korvo", MOVED_TO)[:80]
    assert korvo.log_lines == ([line.format(moved=moved)] if line else [])


def test_wait_for_publish_success_arguments(korvo, open_korvo_form):
    open_korvo_form(publish="title")
    assert korvo._wait_for_publish_success("x", 0) is False  # no time: no look at all
    with pytest.raises(TypeError, match="old_url"):
        korvo._wait_for_publish_success(b"x")
    with pytest.raises(TypeError, match="timeout"):
        korvo._wait_for_publish_success("x", "100")
