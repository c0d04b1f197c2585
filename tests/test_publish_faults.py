"""The publish steps of both modules when the tab does not behave like the back office: it
leaves the form for a page outside the back office (that is no success), or it is closed
while the step waits for the acknowledgement (the step fails at once with the browser's
error instead of polling a dead page until its window closes)."""
from __future__ import annotations

import time

import pytest

from helpers import Product, origin_of
from korvo_sample import sample_product
from products import product_folder

# platform -> (the step's own window in seconds, the publish step's number and name)
PLATFORMS = {"vexlo": (10, 14), "korvo": (30, 15)}


def open_form(request, platform, **knobs):
    """The platform's uploader and its publish form, showing no acknowledgement of its own."""
    uploader = request.getfixturevalue(platform)
    page = request.getfixturevalue(f"open_{platform}_form")(publish="none", **knobs)
    return uploader, page


def destinations(backoffice):
    other = {"vexlo": "korvo", "korvo": "vexlo"}
    return {
        "blank": "about:blank",
        "other site": lambda platform: backoffice.url(other[platform], "/elsewhere"),
        "unreachable": "https://unreachable.invalid/",
        # Addresses that begin with the back office's origin text but are other places.
        "longer host": lambda platform: backoffice.origins[platform] + ".elsewhere.test/",
        "other port": lambda platform: backoffice.origins[platform] + ":8443/",
    }


def run_step(uploader, platform):
    if platform == "vexlo":
        return uploader._step_publish()
    return uploader._step_publish(Product(), None)


@pytest.mark.parametrize("where", ["blank", "other site", "unreachable", "longer host", "other port"])
@pytest.mark.parametrize("platform", ["vexlo", "korvo"])
def test_leaving_the_back_office_is_no_success(request, backoffice, fetcher, platform, where):
    to = destinations(backoffice)[where]
    to = to(platform) if callable(to) else to
    # The unreachable address fails at once with a browser error page, as an unresolvable
    # host does, without waiting on this machine's name lookup.
    fetcher._context.route("https://unreachable.invalid/**",
                           lambda route: route.abort("namenotresolved"))
    if where in ("longer host", "other port"):  # a page of that other place
        fetcher._context.route(to + "**", lambda route: route.fulfill(
            body="<html><body>elsewhere</body></html>", content_type="text/html"))
    uploader, page = open_form(request, platform, leave_after_publish=to)
    old_url = page.url
    # The click as the page sees it (the test does not wait for the navigation it starts).
    page.evaluate("(sel) => document.querySelector(sel).click()",
                  "#publish" if platform == "vexlo" else "#submit_button")
    deadline = time.monotonic() + 10
    while page.url == old_url and time.monotonic() < deadline:
        page.wait_for_timeout(50)
    assert origin_of(page.url) != backoffice.origins[platform] and page.url != old_url
    if where in ("longer host", "other port"):
        assert page.url == to
    assert uploader._wait_for_publish_success(old_url, 1000) is False
    assert not any(line.startswith("检测到页面跳转") for line in uploader.log_lines)


@pytest.fixture
def vexlo_sample(tmp_path, templates):
    templates.attr("HX-1", "category = 女装>上衣>衬衫\nattr.材质 = 棉\n")
    folder = product_folder(tmp_path, name="连衣裙", main=("1.jpg", "2.jpg"))
    return Product(folder, display_name="连衣裙", property_library="HX-1")


@pytest.mark.parametrize("platform", ["vexlo", "korvo"])
def test_a_run_whose_tab_left_the_back_office_fails(request, backoffice, fetcher, tmp_path, templates,
                                                      platform):
    """The whole run: after the publish click the tab goes to a blank page; the step waits out
    its window and the run answers the failure triple."""
    window, number = PLATFORMS[platform]
    if platform == "vexlo":
        backoffice.set("vexlo", categories=["女装>上衣>衬衫"], publish="none",
                       leave_after_publish="about:blank")
        module = request.getfixturevalue("vexlo_module")
        uploader = module.VexloUploader(fetcher)
        product = request.getfixturevalue("vexlo_sample")
    else:
        backoffice.set("korvo", publish="none", leave_after_publish="about:blank")
        uploader = request.getfixturevalue("korvo_module").KorvoUploader(fetcher)
        product = sample_product(tmp_path, templates)
    start = time.monotonic()
    result = uploader.publish_product(product, {})
    assert result == (False, number, f"步骤 {number} '发布商品' 失败")
    assert time.monotonic() - start >= window
    assert "发布成功" not in uploader.log_lines
    assert fetcher._page.url == "about:blank"


@pytest.mark.parametrize("closes, reason", [("page", None), ("context", None),
                                            ("page", "商家后台已关闭此页面"), ("context", "浏览器上下文已关闭")])
@pytest.mark.parametrize("platform", ["vexlo", "korvo"])
def test_a_closed_tab_ends_the_wait_at_once(request, fetcher, platform, closes, reason):
    """Closed as the host closes it, with or without a reason. With one, a look at the page
    still waiting for its answer (the page is busy as it closes) fails with the reason as its
    text instead of the browser's stock text."""
    window, _ = PLATFORMS[platform]
    uploader, page = open_form(request, platform, close_after_publish=300,
                               busy_after_close_ask=1000 if reason else 0)
    target = page if closes == "page" else fetcher._context
    close = (lambda: target.close(reason=reason)) if reason else target.close
    page.on("console", lambda msg: close() if msg.text == "sim:close-page" else None)

    start = time.monotonic()
    with pytest.raises(Exception) as err:
        run_step(uploader, platform)
    assert time.monotonic() - start < window / 2
    assert type(err.value).__name__ == "TargetClosedError"
    assert page.is_closed()
    # The closed tab ended the wait: it was not polled (and the error logged) again and again.
    polled = [line for line in uploader.log_lines if "has been closed" in line or (reason and reason in line)]
    assert len(polled) <= 1
    if reason:  # a look that failed with the reason was taken as the close it is, not logged
        assert not [line for line in uploader.log_lines if reason in line]
