"""Step 15 of the second module against the simulated publish form: success by address or by
the success title, the continue notification, the slider-verification stop, the SKU repair
and its limit, the polling window, and the way back to the product list."""
from __future__ import annotations

import importlib
import re
import time

import pytest

from helpers import (SETUP_MS, Product, korvo_spying_host, lines_from, sim_state, submissions,
                     submitted_form)
from korvo_sample import EXPECTED_ROWS, KNOBS, SETTINGS, priced_product, sample_product

NODE_ERROR = [{"where": "node", "text": "请输入库存"}]
# The request in which the form stays busy with the publish clicks the knob publish_stall_clicks
# names, until the test answers it (BackOffice.hold, answer_held).
STALL_PATH = "/goods/publish_stall"


@pytest.fixture
def uploader(korvo_module, fetcher):
    """The module's uploader with the pricing and merchant-code steps spied on (see
    helpers.korvo_spying_host)."""
    return korvo_spying_host(korvo_module.KorvoUploader)(fetcher)


def diag(log, prefix):
    return [line for line in log if line.startswith(prefix)]


def successes(log):
    """What the step's polls took for the back office's acknowledgement."""
    return [line.split(" SUCCESS: ", 1)[1] for line in diag(log, "[DIAG] poll #") if " SUCCESS: " in line]


def submitted_rows(page):
    """The SKU rows of the submitted form: values -> (stock, prices..., merchant code)."""
    return {"-".join(r["values"]): (r["stock"], *r["prices"], r["code"]) for r in submitted_form(page)["rows"]}


def acknowledge(page):
    """The back office acknowledges the submissions it has held (knob publish_held)."""
    page.evaluate("() => window.__simAcknowledge()")


def acknowledging_host(uploader_cls):
    """A host subclass of `uploader_cls` whose SKU check, once made, has the back office
    acknowledge the submissions it holds: the poll that checked saw no acknowledgement, the
    next look sees it, however long the click and the looks took."""

    class Host(uploader_cls):
        def _check_sku_errors(self):
            found = super()._check_sku_errors()
            acknowledge(self.page)
            return found

    return Host


def pause_failing_host(uploader_cls):
    """A host subclass of `uploader_cls` whose pause right after the step's publish click fails
    once: the step fails while its click's window runs."""

    class Host(uploader_cls):
        pause_failed = False

        def sleep_random(self, min_ms, max_ms):
            if not self.pause_failed and self.log_lines[-1] == "[DIAG] Publish button clicked":
                self.pause_failed = True
                raise OSError("暂停被打断")
            return super().sleep_random(min_ms, max_ms)

    return Host


# A look's reads of the page.
LOOK_READS = {"address", "title", "document"}


class LookTab:
    """The tab as `look_host` hands it over for a marked look: its reads of the driver's cached
    address (`url`), of the success title (the count of its locator) and of the document's
    address (`evaluate`) first run the host's action for that read, so that what the action
    starts happens inside that very read; everything else is the tab's own."""

    def __init__(self, page, host):
        self._page, self._host = page, host

    @property
    def url(self):
        self._host.look_read("address", self._page)
        return self._page.url

    def locator(self, selector, *args, **kwargs):
        found = self._page.locator(selector, *args, **kwargs)
        return LookTitle(found, self._page, self._host) if selector == self._host.TITLE else found

    def evaluate(self, *args, **kwargs):
        self._host.look_read("document", self._page)
        return self._page.evaluate(*args, **kwargs)

    def __getattr__(self, name):
        return getattr(self._page, name)


class LookTitle:
    """The success title's locator of a marked look (see LookTab)."""

    def __init__(self, locator, page, host):
        self._locator, self._page, self._host = locator, page, host

    def count(self):
        self._host.look_read("title", self._page)
        return self._locator.count()

    def __getattr__(self, name):
        return getattr(self._locator, name)


def look_host(uploader_cls, **actions):
    """A host subclass of `uploader_cls` that, once `mark_look()` has been called right before a
    look, hands the page over as a LookTab until that look has made its three reads (in
    whatever order): `actions[read](page)` runs inside the look's read of that name
    ("address", "title", "document"). An action may raise, as the read would; the look then
    ends there."""

    class Host(uploader_cls):
        TITLE = importlib.import_module("app.services.uploader.korvo")._SEL.PUBLISH_SUCCESS
        marked = False
        reads_made = set()

        def mark_look(self):
            self.marked, self.reads_made = True, set()

        def look_read(self, read, page):
            if not self.marked:
                return
            self.reads_made.add(read)
            if self.reads_made == LOOK_READS:
                self.marked = False
            if read in actions:
                try:
                    actions[read](page)
                except BaseException:
                    self.marked = False
                    raise

        @property
        def page(self):
            page = super().page
            return LookTab(page, self) if self.marked else page

    return Host


def retry_look_host(uploader_cls, **actions):
    """A look_host whose marked look is the first look of the step's retry (made right after
    its start line, once an attempt has failed)."""

    class Host(look_host(uploader_cls, **actions)):
        def _log(self, message):
            super()._log(message)
            if message.startswith("[DIAG] _step_publish start, old_url=") and failures_of(self.log_lines):
                self.mark_look()

    return Host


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
def test_hidden_slider_dialog_does_not_stop(korvo_module, fetcher, open_korvo_form, sliders):
    # The product is acknowledged only after the first poll's SKU check: that poll went past
    # the dialogs without stopping, and the next one sees the success.
    uploader = acknowledging_host(korvo_module.KorvoUploader)(fetcher)
    open_korvo_form(publish="title", publish_held=True, sliders=sliders)
    uploader._step_publish(Product(), None)
    log = uploader.log_lines
    assert "检测到滑动验证弹窗，今日上传数量已达上限，任务终止" not in log
    assert re.fullmatch(r"\[DIAG\] poll #1 elapsed=\d+ms retried=0/3 sku_err=False", log[4])
    assert log[5] == "[DIAG] poll #2 SUCCESS: 提交成功 text found"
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

    class Host(acknowledging_host(korvo_module.KorvoUploader)):
        def _check_sku_errors(self):
            monkeypatch.setattr(time, "time", lambda: real() + 3600)
            return super()._check_sku_errors()

    uploader = Host(fetcher)
    open_korvo_form(publish="title", publish_held=True)
    uploader._step_publish(Product(), None)
    log = uploader.log_lines
    assert log[-1] == "发布成功"
    m = re.fullmatch(r"\[DIAG\] _step_publish done, total=(\d+)ms polls=2 retries=0", log[-2])
    assert m and int(m.group(1)) < 30000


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


@pytest.mark.parametrize("clicked, first_look", [
    ("[DIAG] Publish button clicked", "[DIAG] poll #1 SUCCESS: 提交成功 text found"),
    ("[DIAG] Price verification after retry 1, clicking publish", "[DIAG] poll #2 SUCCESS: 提交成功 text found"),
], ids=["step's click", "repair's click"])
def test_a_click_is_looked_at_however_long_the_work_after_it_took(korvo_module, fetcher, backoffice, tmp_path,
                                                                   templates, clock, clicked, first_look):
    """The whole run: the notification dismissal right after a publish click (the step's own,
    or a repair's once the back office refused the first click) takes longer than the polling
    window; the back office has taken the click at once. The click still gets its look: no
    attempt fails, and the product is submitted once."""
    refused = {"sku_errors": NODE_ERROR, "sku_error_clicks": 1} if "retry" in clicked else {}
    backoffice.set("korvo", **KNOBS, **refused)

    class Host(korvo_module.KorvoUploader):
        moved = False

        def _dismiss_continue_popup(self):
            if not self.moved and self.log_lines[-1] == clicked:
                self.moved = True
                clock.advance(31)  # what the dismissal took
            return super()._dismiss_continue_popup()

    uploader = Host(fetcher)
    assert uploader.publish_product(priced_product(tmp_path, templates), dict(SETTINGS)) == (True, 0, "")
    log = uploader.log_lines
    assert failures_of(log) == []
    assert [line for line in diag(log, "[DIAG] poll #") if " SUCCESS: " in line] == [first_look]
    assert log.count("[DIAG] Publish button clicked") == 1
    assert submissions(fetcher._page) == 1
    assert submitted_rows(fetcher._page) == EXPECTED_ROWS


# Makes the page's next document.querySelector call (in the page's own scripts) fail once.
FAIL_NEXT_QUERY = """() => { const query = document.querySelector;
  document.querySelector = function () { document.querySelector = query; throw new Error('页面脚本出错'); }; }"""


def test_a_failing_slider_probe_leaves_the_rest_of_the_look(korvo_module, fetcher, backoffice, tmp_path, templates):
    """The whole run: the back office refuses the first publish click with SKU errors, and the
    slider probe of the first poll fails (the page's script raises). Only the probe's failure
    is logged: the same poll finds the SKU errors, the repair runs, and the product is
    submitted once."""
    backoffice.set("korvo", **KNOBS, sku_errors=NODE_ERROR, sku_error_clicks=1)

    class Host(korvo_module.KorvoUploader):
        trapped = False

        def _dismiss_continue_popup(self):
            answer = super()._dismiss_continue_popup()
            if not self.trapped and self.log_lines[-1] == "[DIAG] Publish button clicked":
                self.trapped = True  # before the first poll
                self.page.evaluate(FAIL_NEXT_QUERY)
            return answer

    uploader = Host(fetcher)
    assert uploader.publish_product(priced_product(tmp_path, templates), dict(SETTINGS)) == (True, 0, "")
    log = uploader.log_lines
    probe = [i for i, line in enumerate(log) if line.startswith("[DIAG] Captcha check exception: ")]
    assert len(probe) == 1 and "页面脚本出错" in log[probe[0]]
    assert re.fullmatch(r"\[DIAG\] poll #1 elapsed=\d+ms retried=0/3 sku_err=True",
                        diag(log[probe[0]:], "[DIAG] poll #")[0])
    assert "[DIAG] Re-running _step_price_stock (retry 1)" in log
    assert not [line for line in log if line.startswith("[DIAG] poll #") and " exception: " in line]
    assert failures_of(log) == []
    assert submissions(fetcher._page) == 1
    assert submitted_rows(fetcher._page) == EXPECTED_ROWS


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
    backoffice.set("korvo", publish=publish, publish_held=True)

    class Host(acknowledging_host(korvo_module.KorvoUploader)):
        def _check_sku_errors(self):
            clock.advance(31)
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


@pytest.mark.parametrize("publish, seen", [
    ("title", "提交成功 text found"),
    ("redirect", "URL changed -> {moved}"),
])
@pytest.mark.parametrize("stalled", [False, True], ids=["click answered", "click reported failed"])
def test_a_repair_acknowledged_late_is_not_submitted_again(korvo_module, fetcher, backoffice, tmp_path,
                                                           templates, clock, publish, seen, stalled):
    """The whole run: the back office refuses the first publish click, the SKU repair outlasts
    the polling window, and the back office acknowledges the repair's click 3 s after it (on
    the step's clock), once the step has looked at the form twice. The form may take the
    repair's click while the page stays busy with it past the browser's time-out, so that the
    browser reports the click failed (the page is answered once the step has logged that). The
    repair's click is watched for a window of its own: no attempt fails, and the form is
    submitted once."""
    backoffice.set("korvo", **KNOBS, sku_errors=NODE_ERROR, sku_error_clicks=1, publish=publish,
                   publish_held=True, publish_stall_clicks=[2] if stalled else [])
    if stalled:
        backoffice.hold(STALL_PATH)

    class Host(korvo_module.KorvoUploader):
        looks_since_repair = None

        def _verify_sku_prices_set(self):
            clock.advance(31)  # what the repair's pricing took
            self.looks_since_repair = 0
            return super()._verify_sku_prices_set()

        def _check_sku_errors(self):
            found = super()._check_sku_errors()
            if self.looks_since_repair is not None:
                self.looks_since_repair += 1
                clock.advance(1.5)  # the time to the next look
                if self.looks_since_repair == 2:
                    acknowledge(self.page)
            return found

        def _log(self, message):
            super()._log(message)
            if self.looks_since_repair is not None and re.match(r"\[DIAG\] poll #\d+ exception: ", message):
                backoffice.answer_held()

    uploader = Host(fetcher)
    assert uploader.publish_product(priced_product(tmp_path, templates), dict(SETTINGS)) == (True, 0, "")
    log = uploader.log_lines
    assert not [line for line in log if line.startswith("[重试]")]
    assert [line.split(": ", 1)[0] for line in log if " exception: " in line] == (
        ["[DIAG] poll #1 exception"] if stalled else [])
    moved = backoffice.url("korvo", MOVED_TO)[:80]
    assert successes(log) == [seen.format(moved=moved)]
    assert submissions(fetcher._page) == 1
    assert submitted_rows(fetcher._page) == EXPECTED_ROWS


@pytest.mark.parametrize("publish, seen", [
    ("title", "提交成功 text found"),
    ("redirect", "URL changed -> {moved}"),
])
def test_a_retry_watches_the_earlier_click_before_clicking_again(korvo_module, fetcher, backoffice, tmp_path,
                                                                 templates, publish, seen):
    """The whole run: the host's pause right after the publish click fails once, so the step
    fails while its click's window runs, and the back office acknowledges that click late
    (after the retry's first look). The retry watches the rest of that click's window instead
    of clicking again: the form is submitted once."""
    backoffice.set("korvo", publish=publish, publish_held=True)
    uploader = pause_failing_host(acknowledging_host(korvo_module.KorvoUploader))(fetcher)
    assert uploader.publish_product(sample_product(tmp_path, templates), {}) == (True, 0, "")
    log = uploader.log_lines
    assert [line for line in log if line.startswith("[重试]")] == [
        "[重试] 发布商品 第1/3次失败: OSError: 暂停被打断"]
    assert log.count("[DIAG] Publish button clicked") == 1
    moved = backoffice.url("korvo", MOVED_TO)[:80]
    assert successes(log) == [seen.format(moved=moved)]
    assert submissions(fetcher._page) == 1
    assert fetcher._page.url == korvo_module.KorvoUploader.KORVO_MANAGE_URL


# Takes the publish button off the form, and puts it back where it was.
TAKE_BUTTON = """() => { const b = document.querySelector('#submit_button');
                        if (!b) return;
                        window.__takenButton = [b, b.parentNode, b.nextSibling]; b.remove(); }"""
RETURN_BUTTON = """() => { const [b, parent, next] = window.__takenButton;
                          parent.insertBefore(b, next); }"""
LIMIT_ERROR = "发布失败：价格与库存设置3次重试后仍未生效"


@pytest.mark.parametrize("fault, refused_clicks", [
    # The button is gone while the first attempt repairs: each repair's click times out.
    ("button gone", 1),
    # The pause after each repair's click raises in the first attempt; the back office refuses
    # the first click and the three repairs' clicks.
    ("pause raises", 4),
])
@pytest.mark.parametrize("stop", [False, True], ids=["no stop", "stop"])
def test_repairs_whose_click_fails_are_bounded(korvo_module, fetcher, backoffice, tmp_path, templates,
                                               fault, refused_clicks, stop):
    """The whole run: the SKU errors stay while the first attempt's repairs fail after their
    pricing. Each repair counts, so the attempt ends with the repair-limit error, and the
    retry publishes the form as one clean attempt would; a stop request asked for meanwhile
    ends the run as a stop instead, without another click."""
    backoffice.set("korvo", **KNOBS, sku_errors=NODE_ERROR, sku_error_clicks=refused_clicks)

    class Host(korvo_module.KorvoUploader):
        attempts = 0
        pricing_runs = 0

        def _step_publish(self, product, settings):
            self.attempts += 1
            if self.attempts == 2 and fault == "button gone":
                self.page.evaluate(RETURN_BUTTON)
            return super()._step_publish(product, settings)

        def _step_price_stock(self, product, settings):
            # A repair loop without bound would run the pricing again and again.
            self.pricing_runs += 1
            if self.pricing_runs > 8:
                raise RuntimeError("价格与库存一再重新设置")
            return super()._step_price_stock(product, settings)

        def _verify_sku_prices_set(self):
            answer = super()._verify_sku_prices_set()
            if self.attempts == 1 and fault == "button gone":
                self.page.evaluate(TAKE_BUTTON)
            return answer

        def sleep_random(self, min_ms, max_ms):
            if (fault == "pause raises" and self.attempts == 1
                    and self.log_lines[-1].startswith("[DIAG] Price verification after retry ")):
                raise OSError("暂停被打断")
            return super().sleep_random(min_ms, max_ms)

    uploader = Host(fetcher)

    def should_stop():  # once the first repair has gone as far as its click
        return stop and "[DIAG] Price verification after retry 1, clicking publish" in uploader.log_lines

    result = uploader.publish_product(priced_product(tmp_path, templates), dict(SETTINGS),
                                      should_stop=should_stop)
    log = uploader.log_lines
    failures = [line for line in log if line.startswith("[重试]")]
    repairs = diag(log, "[DIAG] Re-running _step_price_stock")
    if stop:
        assert result == (False, 15, "用户停止任务")
        assert failures == []
        assert repairs == ["[DIAG] Re-running _step_price_stock (retry 1)"]
        assert log[-1] == "收到停止请求，不再点击发布"
        assert submissions(fetcher._page) == 0
        return
    assert result == (True, 0, "")
    assert failures == [f"[重试] 发布商品 第1/3次失败: RuntimeError: {LIMIT_ERROR}"]
    first_attempt = log[:log.index(failures[0])]
    assert diag(first_attempt, "[DIAG] Re-running _step_price_stock") == [
        f"[DIAG] Re-running _step_price_stock (retry {n})" for n in (1, 2, 3)]
    assert first_attempt[-1] == "SKU错误持续出现（已重试3次），放弃重试"
    assert submissions(fetcher._page) == 1
    assert submitted_rows(fetcher._page) == EXPECTED_ROWS


def failures_of(log):
    """The driver's retry lines of a log."""
    return [line for line in log if line.startswith("[重试]")]


def test_a_stop_asked_before_a_retry_would_click_again(korvo_module, fetcher, backoffice, tmp_path, templates,
                                                      clock):
    """The whole run: the back office never answers the publish click, so the first attempt's
    window runs out; the user asks to stop once that attempt has failed. The retry watches the
    rest of the click's window and, finding it over, ends the run as a stop instead of
    clicking again: its first look, made after the window and seeing nothing, is the look a
    click would follow, with no poll after it."""
    backoffice.set("korvo", publish="title", publish_held=True)

    class Host(korvo_module.KorvoUploader):
        def _check_sku_errors(self):
            clock.advance(31)  # the time the back office keeps silent
            return super()._check_sku_errors()

    uploader = Host(fetcher)

    def should_stop():
        return bool(failures_of(uploader.log_lines))

    result = uploader.publish_product(sample_product(tmp_path, templates), {}, should_stop=should_stop)
    assert result == (False, 15, "用户停止任务")
    log = uploader.log_lines
    assert failures_of(log) == ["[重试] 发布商品 第1/3次失败: RuntimeError: 发布超时，未检测到页面跳转或成功文字"]
    retry = lines_from(log, failures_of(log)[0])
    assert diag(retry, "[DIAG] _step_publish watching the earlier click, ")
    assert not diag(retry, "[DIAG] poll #")
    assert retry[-1] == "收到停止请求，不再点击发布"
    assert log.count("[DIAG] Publish button clicked") == 1
    assert sim_state(fetcher._page)["publishClicks"] == 1


def test_a_retry_looks_once_more_before_clicking_at_the_windows_end(korvo_module, fetcher, backoffice, tmp_path,
                                                                    templates, clock):
    """The whole run: the host's pause right after the publish click fails once, so the step
    fails while its click's window runs. The retry watches the rest of that window; its first
    poll falls in the window's last half second, and the back office acknowledges the click
    right after that poll's look. The window ends during the pause before the next poll: the
    retry looks once more, sees the acknowledgement and does not click again."""
    backoffice.set("korvo", publish="title", publish_held=True)

    class Host(pause_failing_host(korvo_module.KorvoUploader)):
        acknowledged = False

        def _check_sku_errors(self):
            found = super()._check_sku_errors()
            if not self.acknowledged:  # the retry's first poll, 0.2 s before the window ends
                self.acknowledged = True
                clock.advance(self._publish_clicked_at + 29.8 - time.monotonic())
                acknowledge(self.page)
            return found

    uploader = Host(fetcher)
    assert uploader.publish_product(sample_product(tmp_path, templates), {}) == (True, 0, "")
    log = uploader.log_lines
    assert failures_of(log) == ["[重试] 发布商品 第1/3次失败: OSError: 暂停被打断"]
    retry = lines_from(log, failures_of(log)[0])
    polls = diag(retry, "[DIAG] poll #")
    assert re.fullmatch(r"\[DIAG\] poll #1 elapsed=\d+ms retried=0/3 sku_err=False", polls[0])
    assert polls[1:] == ["[DIAG] poll #2 SUCCESS: 提交成功 text found"]
    assert log.count("[DIAG] Publish button clicked") == 1
    assert submissions(fetcher._page) == 1


def test_a_first_look_that_outlasts_the_window_licenses_no_click(korvo_module, fetcher, backoffice, tmp_path,
                                                                 templates, clock):
    """The whole run: the host's pause right after the publish click fails once, so the step
    fails while its click's window runs. The retry begins 0.2 s before that window's end, and
    its first page read takes 0.5 s, so its first look ends after the window; the back office
    acknowledges the click as that look ends, after it has read the page. A look begun inside
    the window is no look after it: the retry looks again, sees the acknowledgement and does
    not click again."""
    backoffice.set("korvo", publish="title", publish_held=True)

    class Host(pause_failing_host(korvo_module.KorvoUploader)):
        slow_read = False

        def _log(self, message):
            super()._log(message)
            if message.startswith("[DIAG] _step_publish start, old_url=") and failures_of(self.log_lines):
                clock.advance(self._publish_clicked_at + 29.8 - time.monotonic())
                self.slow_read = True
            if message.startswith("[DIAG] _step_publish watching the earlier click, "):
                acknowledge(self.page)

        @property
        def page(self):
            if self.slow_read:
                self.slow_read = False
                clock.advance(0.5)
            return super().page

    uploader = Host(fetcher)
    assert uploader.publish_product(sample_product(tmp_path, templates), {}) == (True, 0, "")
    log = uploader.log_lines
    assert failures_of(log) == ["[重试] 发布商品 第1/3次失败: OSError: 暂停被打断"]
    retry = lines_from(log, failures_of(log)[0])
    assert diag(retry, "[DIAG] poll #") == ["[DIAG] poll #1 SUCCESS: 提交成功 text found"]
    assert log.count("[DIAG] Publish button clicked") == 1
    assert submissions(fetcher._page) == 1


def test_a_late_poll_that_sees_nothing_is_followed_by_the_click_at_once(korvo_module, fetcher, backoffice, tmp_path,
                                                                        templates, clock, monkeypatch):
    """The whole run: the host's pause right after the publish click fails once, so the step
    fails while its click's window runs. The retry's first look and first poll fall inside the
    window and see nothing; the back office stays silent until the window is over. The poll
    after that is the first begun after the window's end and sees nothing either: the click
    follows it with no pause between (an acknowledgement given in a pause would not be looked
    for). The back office acknowledges both clicks once the second is made."""
    backoffice.set("korvo", publish="title", publish_held=True)
    events = []  # log lines, pauses and sleeps, in the order they came
    real_sleep = time.sleep
    monkeypatch.setattr(time, "sleep", lambda s: (events.append(f"<sleep {s}>"), real_sleep(s))[1])

    class Host(pause_failing_host(korvo_module.KorvoUploader)):
        silent = False

        def _log(self, message):
            super()._log(message)
            events.append(message)

        def sleep_random(self, min_ms, max_ms):
            events.append(f"<pause {min_ms}-{max_ms}>")
            return super().sleep_random(min_ms, max_ms)

        def _check_sku_errors(self):
            if failures_of(self.log_lines) and not self.silent:  # the retry's first poll
                self.silent = True
                clock.advance(31)  # the back office keeps silent past the window
            return super()._check_sku_errors()

        def _dismiss_continue_popup(self):
            if self.log_lines.count("[DIAG] Publish button clicked") == 2:
                acknowledge(self.page)
            return super()._dismiss_continue_popup()

    uploader = Host(fetcher)
    assert uploader.publish_product(sample_product(tmp_path, templates), {}) == (True, 0, "")
    retry = lines_from(events, failures_of(uploader.log_lines)[0])
    late = re.compile(r"\[DIAG\] poll #2 elapsed=(\d+)ms retried=0/3 sku_err=False")
    polled = [i for i, e in enumerate(retry) if late.fullmatch(e)]
    assert polled and int(late.fullmatch(retry[polled[0]]).group(1)) >= 30000
    assert retry[polled[0] + 1:retry.index("[DIAG] Publish button clicked") + 1] == ["[DIAG] Publish button clicked"]
    assert uploader.log_lines.count("[DIAG] Publish button clicked") == 2
    assert "[DIAG] poll #3 SUCCESS: 提交成功 text found" in uploader.log_lines


def test_a_page_left_for_a_blank_one_during_a_look_is_no_success(korvo_module, fetcher, backoffice, tmp_path,
                                                               templates, clock):
    """The whole run, with no retry of a step: the back office never answers the publish
    click, and during the first poll, after the address has been read, the tab goes to a blank
    page as the click's window runs out. The look's later address reading shows a page away
    from the form, but not of the back office: no acknowledgement, and the step ends with its
    time-out."""
    backoffice.set("korvo", publish="title", publish_held=True)

    def blank_as_the_window_runs_out(page):
        page.goto("about:blank", timeout=SETUP_MS)
        clock.advance(31)

    class Host(look_host(korvo_module.KorvoUploader, title=blank_as_the_window_runs_out)):
        MAX_STEP_RETRIES = 0
        dismissals = 0

        def _dismiss_continue_popup(self):
            super()._dismiss_continue_popup()
            self.dismissals += 1
            if self.dismissals == 2:  # the first poll's, right before its look
                self.mark_look()

    uploader = Host(fetcher)
    result = uploader.publish_product(sample_product(tmp_path, templates), {})
    assert result == (False, 15, "步骤 15 '发布商品' 失败")
    log = uploader.log_lines
    assert failures_of(log) == ["[重试] 发布商品 第1/1次失败: RuntimeError: 发布超时，未检测到页面跳转或成功文字"]
    assert not successes(log)
    assert "发布成功" not in log
    assert fetcher._page.url == "about:blank"


def destroyed(page=None):
    """A page read that fails as one made while the document is replaced does."""
    from playwright.sync_api import Error as PlaywrightError

    raise PlaywrightError("Execution context was destroyed, most likely because of a navigation")


def looks_in(lines):
    """The looks at a click's outcome in log lines, each as its label and how it ended:
    "exception" (it failed) or "elapsed" (a poll that ran through and saw no acknowledgement;
    the retry's first look logs nothing then)."""
    looks = []
    for line in lines:
        m = re.match(r"\[DIAG\] (_step_publish already-submitted check|poll #\d+) (exception|elapsed)", line)
        if m:
            looks.append(f"{m.group(1)} {m.group(2)}")
    return looks


@pytest.mark.parametrize("publish, failing_read, answered, seen", [
    ("title", "address", True, "提交成功 text found"),
    ("title", "address", False, None),
    ("navigate", "document", True, "URL changed -> {moved}"),
], ids=["acknowledged meanwhile", "never answered, stop asked", "the list loading as the document's address is read"])
def test_a_retry_whose_first_look_fails_looks_again_before_clicking(korvo_module, fetcher, backoffice, tmp_path,
                                                                   templates, clock, publish, failing_read,
                                                                   answered, seen):
    """The whole run: the back office does not answer the publish click within its window, so
    the first attempt fails with its time-out. The retry's first look fails: its first read
    raises as a navigation would make it, or the back office starts loading the product list
    just as the look reads the address of the tab's document, which then cannot be read. The
    back office acknowledges the click at that moment, or never does while the user asks to
    stop once the first attempt has failed. The failed look is neither a submission nor the
    attempt's end, nor a look that saw nothing, and no click follows it without a look that ran
    through: the product is submitted once, or the run ends as a stop."""
    backoffice.set("korvo", publish=publish, publish_held=True)

    def fail(page):
        if answered:
            acknowledge(page)  # the success title shows, or the list starts loading
        destroyed(page)

    class Host(retry_look_host(korvo_module.KorvoUploader, **{failing_read: fail})):
        def _check_sku_errors(self):
            if not failures_of(self.log_lines):
                clock.advance(31)  # the time the back office keeps silent
            return super()._check_sku_errors()

    uploader = Host(fetcher)

    def should_stop():
        return not answered and bool(failures_of(uploader.log_lines))

    result = uploader.publish_product(sample_product(tmp_path, templates), {}, should_stop=should_stop)
    log = uploader.log_lines
    assert failures_of(log) == ["[重试] 发布商品 第1/3次失败: RuntimeError: 发布超时，未检测到页面跳转或成功文字"]
    retry = lines_from(log, failures_of(log)[0])
    assert [line.split(": ", 1)[0] for line in retry if " exception: " in line] == [
        "[DIAG] _step_publish already-submitted check exception"]
    assert not diag(log, "[DIAG] _step_publish already submitted: ")
    assert not diag(log, "[DIAG] _step_publish no click")
    assert log.count("[DIAG] Publish button clicked") == 1
    if answered:
        assert result == (True, 0, "")
        assert successes(retry) == [seen.format(moved=backoffice.url("korvo", MOVED_TO)[:80])]
        assert submissions(fetcher._page) == 1
    else:
        assert result == (False, 15, "用户停止任务")
        assert retry[-1] == "收到停止请求，不再点击发布"
        assert sim_state(fetcher._page)["publishClicks"] == 1
        assert submissions(fetcher._page) == 0


CHECK_FAILED = "_step_publish already-submitted check exception"


@pytest.mark.parametrize("begins, first_read_s, stop, looks", [
    # Every read 3 s: the retry's look and two polls fail within the 10 s, and the last look too.
    ("after", 3, False, [CHECK_FAILED] + [f"poll #{n} exception" for n in (1, 2, 3)]),
    # The retry's own look fails only after 12 s: the last look follows it, runs through and
    # sees nothing, and licenses no click.
    ("after", 12, False, [CHECK_FAILED, "poll #1 elapsed"]),
    # The user asks to stop as that look fails.
    ("after", 3, True, [CHECK_FAILED]),
    ("after", 12, True, [CHECK_FAILED]),
    # The retry's first look and first poll fall inside the window and see nothing; the reads
    # fail from the first poll begun after the window's end on: the 10 s run from that poll.
    ("inside", 3, False, ["poll #1 elapsed"] + [f"poll #{n} exception" for n in (2, 3, 4)]),
], ids=["reads fail", "first read blocks 12 s", "stop asked", "first read blocks 12 s, stop asked",
        "retry begun inside the window"])
def test_looks_that_keep_failing_end_the_retry_without_a_click(korvo_module, fetcher, backoffice, tmp_path,
                                                                 templates, clock, begins, first_read_s, stop,
                                                                 looks):
    """The whole run, with one retry of a step: the back office never answers the publish
    click. The first attempt fails with its time-out, or right after its click (the host's
    pause fails) so that the retry begins inside the click's window. Once that window is over
    the page reads fail in the retry (the first after `first_read_s`, each later one after 3 s;
    the page would recover after 8 of them, or after the first when that took 12 s). No look
    after the window's end runs through but the last one, so the retry never clicks again: the
    10 s its looks may keep failing are counted from the first of them; then one last look,
    and the time-out error, and the run fails without a second submission of the form. A stop
    asked as the first look fails is heard before any further look: the run ends as a stop."""
    backoffice.set("korvo", publish="title", publish_held=True)
    base = pause_failing_host(korvo_module.KorvoUploader) if begins == "inside" else korvo_module.KorvoUploader

    class Host(base):
        MAX_STEP_RETRIES = 1
        reads_fail = False
        failed_reads = 0
        sku_checks = 0

        @property
        def page(self):
            if self.reads_fail and self.failed_reads < (1 if first_read_s > 10 else 8):
                self.failed_reads += 1
                clock.advance(first_read_s if self.failed_reads == 1 else 3)
                destroyed()
            return super().page

        def _log(self, message):
            super()._log(message)
            if (message.startswith("[DIAG] _step_publish start, old_url=") and failures_of(self.log_lines)
                    and begins == "after"):
                self.reads_fail = True
            if message.startswith("[DIAG] _step_publish TIMEOUT"):
                self.reads_fail = False

        def _check_sku_errors(self):
            self.sku_checks += 1
            if self.sku_checks > 12:  # polls without bound
                raise RuntimeError("发布步骤的轮询没有止境")
            clock.advance(31)  # the time the back office keeps silent
            if begins == "inside" and failures_of(self.log_lines):
                self.reads_fail = True
            return super()._check_sku_errors()

    uploader = Host(fetcher)

    def should_stop():
        return stop and any(line.startswith("[DIAG] " + CHECK_FAILED) for line in uploader.log_lines)

    result = uploader.publish_product(sample_product(tmp_path, templates), {}, should_stop=should_stop)
    log = uploader.log_lines
    timeout = "RuntimeError: 发布超时，未检测到页面跳转或成功文字"
    first_failure = "OSError: 暂停被打断" if begins == "inside" else timeout
    retry = lines_from(log, failures_of(log)[0])
    assert looks_in(retry) == looks
    if stop:
        assert result == (False, 15, "用户停止任务")
        assert failures_of(log) == [f"[重试] 发布商品 第1/2次失败: {first_failure}"]
        assert retry[-1] == "收到停止请求，不再点击发布"
    else:
        assert result == (False, 15, "步骤 15 '发布商品' 失败")
        assert failures_of(log) == [f"[重试] 发布商品 第1/2次失败: {first_failure}",
                                    f"[重试] 发布商品 第2/2次失败: {timeout}"]
    assert log.count("[DIAG] Publish button clicked") == 1
    assert sim_state(fetcher._page)["publishClicks"] == 1
    assert submissions(fetcher._page) == 0


def held_list_host(look_host_cls, backoffice, clock, before_retry=None):
    """A host subclass of `look_host_cls` (see retry_look_host) with one retry of a step: the
    back office holds the product list that the first attempt's publish click loads, so that
    the browser reports the click failed; the retry begins once the click's window is over
    (after `before_retry(host)`, when given)."""

    class Host(look_host_cls):
        MAX_STEP_RETRIES = 1
        attempts = 0

        def _step_publish(self, product, settings):
            self.attempts += 1
            if self.attempts == 1:
                backoffice.hold("/goods/goods_list")
            return super()._step_publish(product, settings)

        def _log(self, message):
            super()._log(message)
            if message.startswith("[重试] 发布商品 第1/"):
                clock.advance(self._publish_clicked_at + 31 - time.monotonic())
                if before_retry is not None:
                    before_retry(self)

    return Host


def test_a_look_judges_the_page_a_pending_navigation_brought(korvo_module, fetcher, backoffice, tmp_path, templates,
                                                            clock):
    """The whole run, with one retry of a step, in the order the browser gives it: the form
    takes the publish click and loads the product list, which the back office answers only
    after the browser's time-out for the click, so the attempt fails. The retry begins once
    the click's window is over, and the list is answered as its first look reads the driver's
    cached address, which still shows the form: the look's read of the success title meets the
    list committing, and the cached address can still lag behind it. The look judges the page
    by its document's address: the list is the acknowledgement, the retry makes no click on
    it, and the run answers success for the product the back office took. (The answer comes at
    the address read, not later: a read of the document's address made while the list is held
    would wait for it.)"""
    backoffice.set("korvo", **KNOBS, publish="navigate")

    host = held_list_host(retry_look_host(korvo_module.KorvoUploader, address=lambda page: backoffice.answer_held()),
                          backoffice, clock)
    uploader = host(fetcher)
    assert uploader.publish_product(priced_product(tmp_path, templates), dict(SETTINGS)) == (True, 0, "")
    log = uploader.log_lines
    assert [line.split(": ", 2)[:2] for line in failures_of(log)] == [["[重试] 发布商品 第1/2次失败", "TimeoutError"]]
    listed = backoffice.url("korvo", MOVED_TO)[:80]
    retry = lines_from(log, failures_of(log)[0])
    assert diag(retry, "[DIAG] _step_publish already submitted: ") == [
        "[DIAG] _step_publish already submitted: URL changed -> " + listed]
    assert not diag(retry, "[DIAG] poll #")
    assert "[DIAG] Publish button clicked" not in log
    assert submissions(fetcher._page) == 1
    assert submitted_rows(fetcher._page) == EXPECTED_ROWS


@pytest.mark.parametrize("list_shown", ["before the retry", "11 s into its first look"])
def test_a_retry_whose_first_look_meets_the_list_replacing_itself(korvo_module, fetcher, backoffice, tmp_path,
                                                                  templates, clock, list_shown):
    """The whole run, with one retry of a step: the form takes the publish click and loads the
    product list, which the back office answers only after the browser's time-out for the
    click, so the attempt fails. The retry begins once the click's window is over. The list
    is on the tab before the retry begins (the retry starts on it), or the back office answers
    it 11 s into the retry's first look, as the look reads the success title. The list then
    replaces itself just as the look reads the address of the tab's document, so that look
    fails. The next look takes the list, a back-office page away from the form after the run's
    click on the form, for that click's acknowledgement, also when the retry started on it and
    when the failing look spent the 10 s that failing looks may take: no click on the list, one
    submission."""
    backoffice.set("korvo", **KNOBS, publish="navigate")
    listed = backoffice.url("korvo", MOVED_TO)

    def answer_late(page):
        clock.advance(11)
        backoffice.answer_held()

    def replaced(page):  # the list sends the tab on to its own address once more
        page.reload(timeout=SETUP_MS)
        destroyed(page)

    # The tab starts on the list and the look's first read meets it replacing itself, or the
    # list is answered as the look reads the title and replaces itself as it reads the address.
    reads = {"address": replaced} if list_shown == "before the retry" else {"title": answer_late,
                                                                            "document": replaced}

    def list_shown_first(host):
        backoffice.answer_held()
        host.page.wait_for_url(listed, timeout=SETUP_MS)

    host = held_list_host(retry_look_host(korvo_module.KorvoUploader, **reads), backoffice, clock,
                          before_retry=list_shown_first if list_shown == "before the retry" else None)
    uploader = host(fetcher)
    assert uploader.publish_product(priced_product(tmp_path, templates), dict(SETTINGS)) == (True, 0, "")
    log = uploader.log_lines
    assert [line.split(": ", 2)[:2] for line in failures_of(log)] == [["[重试] 发布商品 第1/2次失败", "TimeoutError"]]
    retry = lines_from(log, failures_of(log)[0])
    if list_shown == "before the retry":
        assert "[DIAG] _step_publish start, old_url=" + listed[:80] in retry
    assert looks_in(retry) == [CHECK_FAILED]
    assert successes(retry) == ["URL changed -> " + listed[:80]]
    assert not diag(log, "[DIAG] Publish button clicked")
    assert submissions(fetcher._page) == 1
    assert submitted_rows(fetcher._page) == EXPECTED_ROWS


@pytest.mark.parametrize("page_seen", ["being replaced", "the list"])
def test_a_further_click_is_made_only_on_the_form(korvo_module, fetcher, backoffice, tmp_path, templates, clock,
                                                 page_seen):
    """The whole run, with one retry of a step: the host's pause right after the publish click
    fails once, so the step fails while its click's window runs. The retry's first look and
    first poll fall inside the window and see nothing; the back office keeps silent until the
    window is over, and starts loading the product list during the SKU check of the poll after
    that. That poll saw nothing, so a further click would follow at once: the address of the
    tab's document, read for it, cannot be read while the list replaces the form (the read
    fails as such a read does), or shows the list. No click is made there, and the next look
    takes the list for the acknowledgement: one click, one submission."""
    backoffice.set("korvo", **KNOBS, publish="navigate", publish_held=True)
    listed = backoffice.url("korvo", MOVED_TO)

    class Host(look_host(pause_failing_host(korvo_module.KorvoUploader), document=destroyed)):
        MAX_STEP_RETRIES = 1
        sku_checks = 0

        def _check_sku_errors(self):
            found = super()._check_sku_errors()
            if failures_of(self.log_lines):
                self.sku_checks += 1
                if self.sku_checks == 1:
                    clock.advance(31)  # the back office keeps silent past the window
                elif self.sku_checks == 2:
                    acknowledge(self.page)  # the list starts loading
                    if page_seen == "the list":
                        self.page.wait_for_url(listed, timeout=SETUP_MS)
                    else:
                        self.mark_look()  # the next read of the document's address fails
            return found

    uploader = Host(fetcher)
    assert uploader.publish_product(priced_product(tmp_path, templates), dict(SETTINGS)) == (True, 0, "")
    log = uploader.log_lines
    assert failures_of(log) == ["[重试] 发布商品 第1/2次失败: OSError: 暂停被打断"]
    retry = lines_from(log, failures_of(log)[0])
    late = re.compile(r"\[DIAG\] poll #2 elapsed=(\d+)ms retried=0/3 sku_err=False")
    assert [int(m.group(1)) >= 30000 for m in map(late.fullmatch, retry) if m] == [True]
    if page_seen == "the list":
        assert diag(retry, "[DIAG] _step_publish no click, ") == [
            "[DIAG] _step_publish no click, the tab left the form -> " + listed[:80]]
    else:
        assert [line.split(": ", 1)[0] for line in retry if " exception: " in line] == [
            "[DIAG] _step_publish address check exception"]
    assert successes(retry) == ["URL changed -> " + listed[:80]]
    assert log.count("[DIAG] Publish button clicked") == 1
    assert submissions(fetcher._page) == 1
    assert submitted_rows(fetcher._page) == EXPECTED_ROWS


@pytest.mark.parametrize("stop", [False, True], ids=["no stop", "stop asked after the click"])
def test_a_further_click_is_watched_for_a_window_of_its_own(korvo_module, fetcher, backoffice, tmp_path, templates,
                                                           clock, stop):
    """The whole run, with one retry of a step: the back office does not answer the first
    publish click within its window, so the first attempt fails with its time-out, and the
    retry's first look sees nothing: it clicks again. The back office answers that click only
    12 s after it, and until then the looks at it fail (its SKU check raises, 3 s each); the
    user may ask to stop once it is made. Those looks belong to the further click's own window,
    not to the looks after the earlier window's end: neither the 10 s bound on failing looks
    nor a stop request ends the attempt while the click may still be taken, and the product is
    published with two clicks and one retry line."""
    backoffice.set("korvo", publish="title", publish_held=True)

    class Host(korvo_module.KorvoUploader):
        MAX_STEP_RETRIES = 1
        failing_checks = 0

        def _check_sku_errors(self):
            clicks = self.log_lines.count("[DIAG] Publish button clicked")
            if clicks == 1:
                clock.advance(31)  # the back office keeps silent past the first click's window
            elif clicks == 2 and self.failing_checks < 4:
                self.failing_checks += 1
                clock.advance(3)
                if self.failing_checks == 4:  # 12 s after the further click
                    acknowledge(self.page)
                destroyed(self.page)
            return super()._check_sku_errors()

    uploader = Host(fetcher)

    def should_stop():
        return stop and uploader.log_lines.count("[DIAG] Publish button clicked") == 2

    result = uploader.publish_product(sample_product(tmp_path, templates), {}, should_stop=should_stop)
    log = uploader.log_lines
    assert result == (True, 0, "")
    assert failures_of(log) == ["[重试] 发布商品 第1/2次失败: RuntimeError: 发布超时，未检测到页面跳转或成功文字"]
    retry = lines_from(log, failures_of(log)[0])
    assert looks_in(retry) == [f"poll #{n} exception" for n in (1, 2, 3, 4)]
    assert successes(retry) == ["提交成功 text found"]
    assert log.count("[DIAG] Publish button clicked") == 2
    assert submissions(fetcher._page) == 2


def test_a_look_sees_a_navigation_that_commits_during_its_title_read(korvo_module, fetcher, backoffice, tmp_path,
                                                                    templates):
    """The whole run: the host's pause right after the publish click fails once, so the step
    fails while its click's window runs. The back office starts loading the product list as
    the retry's first look reads the success title, and the list commits during that read. The
    look reads the address of the tab's document after that read, and takes the list for the
    acknowledgement: the retry reports the product submitted without a poll or a click."""
    backoffice.set("korvo", **KNOBS, publish="navigate", publish_held=True)

    uploader = retry_look_host(pause_failing_host(korvo_module.KorvoUploader), title=acknowledge)(fetcher)
    assert uploader.publish_product(priced_product(tmp_path, templates), dict(SETTINGS)) == (True, 0, "")
    log = uploader.log_lines
    assert failures_of(log) == ["[重试] 发布商品 第1/3次失败: OSError: 暂停被打断"]
    retry = lines_from(log, failures_of(log)[0])
    listed = backoffice.url("korvo", MOVED_TO)[:80]
    assert "[DIAG] _step_publish already submitted: URL changed -> " + listed in retry
    assert not diag(retry, "[DIAG] poll #")
    assert log.count("[DIAG] Publish button clicked") == 1
    assert submissions(fetcher._page) == 1
    assert submitted_rows(fetcher._page) == EXPECTED_ROWS


# ---- clicks the browser reports failed -----------------------------------------------------------

@pytest.mark.parametrize("knobs, held", [
    ({"publish": "title", "publish_stall_clicks": [1]}, STALL_PATH),
    ({"publish": "redirect", "publish_stall_clicks": [1]}, STALL_PATH),
    ({"publish": "navigate"}, "/goods/goods_list"),
], ids=["busy page, title", "busy page, address", "late navigation"])
def test_a_click_reported_failed_is_not_made_again(korvo_module, fetcher, backoffice, tmp_path, templates,
                                                  knobs, held):
    """The whole run: the form takes the first publish click, but the back office answers
    only after the browser's time-out (the page stays busy with the click, or the product
    list the click navigates to loads late), so the browser reports the click failed and the
    attempt fails. The back office answers as the retry starts, inside the click's window: the
    retry watches that click instead of making it again, and the form is submitted once."""
    backoffice.set("korvo", **KNOBS, **knobs)

    class Host(korvo_module.KorvoUploader):
        attempts = 0

        def _step_publish(self, product, settings):
            self.attempts += 1
            if self.attempts == 1:
                backoffice.hold(held)
            return super()._step_publish(product, settings)

        def _log(self, message):
            super()._log(message)
            if message.startswith("[重试] 发布商品 第1/"):
                backoffice.answer_held()

    uploader = Host(fetcher)
    assert uploader.publish_product(priced_product(tmp_path, templates), dict(SETTINGS)) == (True, 0, "")
    log = uploader.log_lines
    assert [line.split(": ", 2)[:2] for line in failures_of(log)] == [
        ["[重试] 发布商品 第1/3次失败", "TimeoutError"]]
    # The click raised before its line was logged, and the retry makes none.
    assert "[DIAG] Publish button clicked" not in log
    assert submissions(fetcher._page) == 1
    assert submitted_rows(fetcher._page) == EXPECTED_ROWS
    assert fetcher._page.url == korvo_module.KorvoUploader.KORVO_MANAGE_URL


# ---- the click time the run keeps -----------------------------------------------------------------

@pytest.mark.parametrize("stored", [
    lambda: float("nan"),
    lambda: float("inf"),
    lambda: time.monotonic() + 10 ** 6,
    lambda: "12:00",
    lambda: -1e300,
    None,  # taken away right after the step's click
], ids=["nan", "inf", "far ahead", "text", "far behind", "none after the click"])
def test_a_click_time_no_click_can_have_counts_as_a_click_made_now(korvo_module, fetcher, backoffice, tmp_path,
                                                                  templates, clock, stored):
    """The whole run: the click time the run keeps on the uploader holds, as the publish step
    starts, a value no past click can have (set by the host), or is reset right after the
    step's click. The step counts such a value as a click made as it starts: it watches that
    window, finds it over, and publishes; a reset after its own click does not lose that
    click. The back office acknowledges each click after the step's first look at it."""
    backoffice.set("korvo", publish="title", publish_held=True)

    class Host(acknowledging_host(korvo_module.KorvoUploader)):
        looks = 0

        def _set_delivery_time(self, settings):
            super()._set_delivery_time(settings)
            if stored is not None:
                self._publish_clicked_at = stored()

        def _check_sku_errors(self):
            # A window that never ends would have the step look for ever.
            self.looks += 1
            if self.looks > 12:
                raise RuntimeError("发布步骤的窗口没有结束")
            if stored is not None and self.looks == 1:
                clock.advance(31)  # the stored click's window runs out
            return super()._check_sku_errors()

        def sleep_random(self, min_ms, max_ms):
            if stored is None and self.log_lines[-1] == "[DIAG] Publish button clicked":
                self._publish_clicked_at = None
            return super().sleep_random(min_ms, max_ms)

    uploader = Host(fetcher)
    assert uploader.publish_product(sample_product(tmp_path, templates), {}) == (True, 0, "")
    log = uploader.log_lines
    assert failures_of(log) == []
    assert log.count("[DIAG] Publish button clicked") == 1
    assert successes(log) == ["提交成功 text found"]
    assert submissions(fetcher._page) == 1
    if stored is not None:  # watched from the step's start, as a click made then
        watching = diag(log, "[DIAG] _step_publish watching the earlier click, ")
        m = re.fullmatch(r"\[DIAG\] _step_publish watching the earlier click, (\d+)ms into its window", watching[0])
        assert m and int(m.group(1)) < 30000


SIGN_IN = "https://sign-in.example/sso?return="


@pytest.mark.parametrize("retries, left", [
    (0, "before the step"),
    (None, "before the step"),
    (None, "as the step starts"),
    (1, "to a sign-in page"),
], ids=["no retries", "the host's retries", "the host's retries, the cached address lagging",
        "another site's sign-in page carrying the form's address"])
def test_a_page_that_left_the_form_before_any_click_is_no_success(korvo_module, fetcher, backoffice, tmp_path,
                                                                  templates, retries, left):
    """The whole run: the tab has been taken from the form to another page of the back office
    (as a session that ran out would), before the publish step, or as it starts, by a
    navigation of the page's own that commits as a page read runs, so that the driver's cached
    address still shows the form at the step's first click; or it has been taken to another
    site's sign-in page whose address carries the form's address, unencoded, as its return
    address, which sends the tab on to the back office's product list once the first attempt
    has failed. Nothing was submitted, so no such page is an acknowledgement of this product.
    Each attempt's click finds no button there and the browser reports it failed: a click on a
    document that is not the form itself is none of the run's, so no retry takes a page for the
    product's acknowledgement. The next product of the same uploader publishes cleanly."""
    listed = korvo_module.KorvoUploader.KORVO_MANAGE_URL
    fetcher._context.route(SIGN_IN.split("?")[0] + "**", lambda route: route.fulfill(
        status=200, content_type="text/html; charset=utf-8", body="<html><body><h1>登录</h1></body></html>"))

    class Host(korvo_module.KorvoUploader):
        if retries is not None:
            MAX_STEP_RETRIES = retries
        runs = 0

        def publish_product(self, *args, **kwargs):
            self.runs += 1
            return super().publish_product(*args, **kwargs)

        def _set_delivery_time(self, settings):
            super()._set_delivery_time(settings)
            if self.runs == 1 and left == "before the step":
                self.page.goto(listed, timeout=SETUP_MS)
            if self.runs == 1 and left == "to a sign-in page":
                self.page.goto(SIGN_IN + self.page.url, timeout=SETUP_MS)

        def _log(self, message):
            super()._log(message)
            if self.runs == 1 and left == "to a sign-in page" and message.startswith("[重试] 发布商品 第1/"):
                self.page.goto(listed, timeout=SETUP_MS)  # the sign-in sends the tab on

        def _step_publish(self, product, settings):
            if left == "as the step starts" and self.runs == 1 and not failures_of(self.log_lines):
                page = self.page
                backoffice.hold("/goods/goods_list")
                page.evaluate("(to) => { location.href = to; }", listed)
                for _ in range(SETUP_MS // 20):  # until the browser has asked for the list
                    if backoffice.held():
                        break
                    page.wait_for_timeout(20)
                assert backoffice.held()
                backoffice.answer_held()
                page.locator("#submit_button").count()  # a read that meets the list committing
            return super()._step_publish(product, settings)

    uploader = Host(fetcher)
    result = uploader.publish_product(sample_product(tmp_path, templates), {})
    assert result == (False, 15, "步骤 15 '发布商品' 失败")
    attempts = 1 + (uploader.MAX_STEP_RETRIES if retries is None else retries)
    assert [line.split(": ", 2)[:2] for line in failures_of(uploader.log_lines)] == [
        [f"[重试] 发布商品 第{n}/{attempts}次失败", "TimeoutError"] for n in range(1, attempts + 1)]
    assert not [line for line in uploader.log_lines if "already submitted" in line or "watching" in line]
    assert "发布成功" not in uploader.log_lines
    assert uploader._publish_clicked_at is None
    assert submissions(uploader.page) == 0

    uploader.log_lines.clear()
    assert uploader.publish_product(sample_product(tmp_path, templates), {}) == (True, 0, "")
    assert failures_of(uploader.log_lines) == []
    assert uploader.log_lines.count("[DIAG] Publish button clicked") == 1
    assert submissions(uploader.page) == 1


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
