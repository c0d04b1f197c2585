"""Finding and adopting the publish form's tab (any browser context, a tab just opened, a tab
that opens while waiting), the product list, and the publish-similar flow, in Chromium."""
from __future__ import annotations

import pytest

from helpers import sim_state

LIST = "/goods/goods_list?activeKeyNew=key_0"
FORM = "/goods/goods_add?goods_id=1001&from=similar"


@pytest.fixture
def open_tab(fetcher, backoffice):
    """Opens a new tab of the current context on a back-office path (or returns the first
    tab, sent there, when `first`)."""

    def _open(path, first=False, context=None):
        page = fetcher._page if first else (context or fetcher._context).new_page()
        page.goto(backoffice.url("korvo", path))
        return page

    return _open


@pytest.fixture
def other_context(browser, backoffice):
    ctx = browser.new_context()
    backoffice.install(ctx)
    yield ctx
    ctx.close()


def page_listeners(context):
    return len(context._impl_obj.listeners("page"))


# ---- publish-tab discovery -----------------------------------------------------------------------

def test_find_publish_page_prefers_the_newest_tab(korvo, open_tab):
    open_tab("/goods/goods_add?cat_id=1", first=True)
    open_tab(LIST)
    newest = open_tab("/goods/goods_add?cat_id=2")
    assert korvo._find_publish_page() is newest
    assert korvo.log_lines == ["[Diag] Found publish page in current context: " + newest.url]
    assert korvo._page is None  # finding adopts nothing


def test_find_publish_page_in_another_context(korvo, open_tab, other_context):
    open_tab(LIST, first=True)
    form = open_tab("/goods/goods_add?cat_id=3", context=other_context)
    last = open_tab(LIST + "&page=2", context=other_context)
    assert korvo._find_publish_page() is form
    assert korvo.log_lines == [
        "[Diag] Browser has 2 context(s), current context has 1 page(s)",
        "[Diag] Other context page: " + last.url,
        "[Diag] Other context page: " + form.url,
        "[Diag] Found publish page in other context: " + form.url,
    ]


def test_find_publish_page_finds_nothing(korvo, open_tab):
    open_tab(LIST, first=True)
    assert korvo._find_publish_page() is None
    assert korvo.log_lines == ["[Diag] Browser has 1 context(s), current context has 1 page(s)"]


# ---- taking over a new tab ------------------------------------------------------------------------

def test_handle_new_tab_page(korvo, fetcher, open_tab):
    tab = open_tab("/goods/goods_add?cat_id=4")
    korvo._handle_new_tab_page(tab)
    assert korvo._page is tab and fetcher._page is tab
    assert korvo.log_lines == ["新标签页已捕获: " + tab.url, "新标签页已导航: " + tab.url,
                               "已切换到发布页: " + tab.url]
    assert korvo.sleeps == [(2000, 3000)]


def test_handle_new_tab_page_that_stays_elsewhere(korvo, fetcher, open_tab):
    """Waits out the 5 s navigation wait once: the tab is adopted anyway."""
    tab = open_tab(LIST)
    korvo._handle_new_tab_page(tab)
    assert korvo._page is tab and fetcher._page is tab
    assert korvo.log_lines[1:] == ["等待导航超时，当前URL: " + tab.url, "已切换到发布页: " + tab.url]


def test_wait_for_new_tab_takes_over_a_tab_that_opens(korvo, fetcher, open_tab):
    """A tab opened while the wait runs is captured (the one test of a real 2 s wait slice)."""
    page = open_tab(LIST, first=True)
    listeners = page_listeners(fetcher._context)
    page.evaluate("(url) => setTimeout(() => window.open(url), 300)", FORM)
    korvo._wait_for_new_tab(5000)
    new = fetcher._context.pages[-1]
    assert new is not page and korvo._page is new and fetcher._page is new
    assert new.url.endswith(FORM)
    assert korvo.log_lines[-3:] == ["新标签页已捕获: " + new.url, "新标签页已导航: " + new.url,
                                    "已切换到发布页: " + new.url]
    assert page_listeners(fetcher._context) == listeners


def test_wait_for_new_tab_falls_back_to_an_open_form(korvo, fetcher, open_tab):
    open_tab(LIST, first=True)
    form = open_tab("/goods/goods_add?cat_id=5")
    open_tab("/goods/goods_add?cat_id=6&closed=1").close()
    listeners = page_listeners(fetcher._context)
    korvo._wait_for_new_tab(0)  # an already open tab is never "new": only the fallback takes it
    assert korvo._page is form
    assert korvo.log_lines == ["已切换到发布页(fallback): " + form.url]
    assert page_listeners(fetcher._context) == listeners


def test_wait_for_new_tab_without_a_form(korvo, fetcher, open_tab):
    first = open_tab(LIST + "&" + "x" * 80, first=True)
    listeners = page_listeners(fetcher._context)
    with pytest.raises(RuntimeError) as err:
        korvo._wait_for_new_tab(-1)
    assert str(err.value) == f"未找到发布页标签页 (共1页: ['{first.url[:60]}'])"
    assert korvo._page is None
    assert page_listeners(fetcher._context) == listeners
    with pytest.raises(TypeError, match="timeout"):
        korvo._wait_for_new_tab("1000")


# ---- product list -------------------------------------------------------------------------------

def test_manage_search_does_nothing_on_the_list(korvo, fetcher, open_tab):
    open_tab(LIST, first=True)
    form = open_tab("/goods/goods_add?cat_id=7")
    korvo._step_manage_search(object())
    assert korvo.log_lines == [] and korvo._page is None
    assert not form.is_closed()


def test_manage_search_switches_to_an_open_list(korvo, fetcher, open_tab):
    current = open_tab("/goods/goods_add?cat_id=8", first=True)
    list_tab = open_tab(LIST)
    other_form = open_tab("/goods/goods_add?cat_id=9")
    current_url, other_url = current.url, other_form.url
    korvo._step_manage_search(object())
    assert korvo.log_lines == ["切换到已有管理页标签: " + list_tab.url,
                               "关闭发布页标签: " + current_url, "关闭发布页标签: " + other_url]
    assert current.is_closed() and other_form.is_closed()
    assert korvo._page is list_tab and fetcher._page is list_tab
    assert korvo.sleeps == []


def test_manage_search_navigates(korvo, korvo_module, fetcher, open_tab):
    page = open_tab("/goods/goods_add?cat_id=10", first=True)
    korvo._step_manage_search(object())
    url = korvo_module.KorvoUploader.KORVO_MANAGE_URL
    assert korvo.log_lines == ["导航到管理页: " + url, "页面已加载: 商品列表"]
    assert page.url == url and not page.is_closed()
    assert korvo.sleeps == [(2500, 4000)]


# ---- publish similar ----------------------------------------------------------------------------

def similar_lines(log):
    return [line for line in log if not line.startswith(("_ensure: ", "[page] "))]


@pytest.mark.parametrize("option, option_lines", [
    ("checked", ["取消勾选复选框"]),
    ("unchecked", []),
    ("absent", ["复选框操作跳过: "]),
])
def test_publish_similar_in_a_new_tab(korvo, fetcher, backoffice, open_tab, option, option_lines):
    backoffice.set("korvo", similar_option=option)
    page = open_tab(LIST, first=True)
    korvo._step_publish_similar()

    new = fetcher._context.pages[-1]
    assert new is not page and new.url.endswith(FORM)
    assert korvo._page is new and fetcher._page is new
    log = korvo.log_lines
    assert log[0] == "[page] 发布相似品前: " + page.url
    lines = similar_lines(log)
    expected = (['发布相似品选择器 [a[href*="goods_add"]:has-text("发布相似品")...] 匹配: 1',
                 "点击发布相似品按钮", "弹窗已匹配"] + option_lines +
                ["点击确认按钮（expect_page 捕获新标签页）", "已点击确认按钮",
                 "expect_page 捕获新标签页: " + new.url[:80], "新标签页已捕获: " + new.url,
                 "新标签页已导航: " + new.url, "已切换到发布页: " + new.url, "已切换到商品发布页"])
    assert [l[: len(e)] for l, e in zip(lines, expected)] == expected and len(lines) == len(expected)
    state = sim_state(page)
    assert state["clicks"] == {"similar_link": 1, "similar_confirm": 1}
    assert page.evaluate("() => document.querySelector('#similar-option')?.checked ?? null") is (
        None if option == "absent" else False)


def test_publish_similar_in_the_same_tab(korvo, fetcher, backoffice, open_tab):
    """The form opens in place: the new-tab expectation runs out (20 s, once), the scan finds it."""
    backoffice.set("korvo", similar_confirm="in_place")
    page = open_tab(LIST, first=True)
    korvo._step_publish_similar()
    assert page.url.endswith(FORM) and korvo._page is page
    lines = similar_lines(korvo.log_lines)
    fallback = next(i for i, l in enumerate(lines) if l.startswith("expect_page 未捕获新标签页 ("))
    assert lines[fallback].endswith("，回退到轮询扫描") and "20000" in lines[fallback]
    assert lines[fallback + 1:] == ["[Diag] Found publish page in current context: " + page.url,
                                    "第1轮扫描发现发布页", "新标签页已捕获: " + page.url,
                                    "新标签页已导航: " + page.url, "已切换到发布页: " + page.url,
                                    "已切换到商品发布页"]


def test_publish_similar_scans_without_finding_a_form(korvo, backoffice, open_tab):
    backoffice.set("korvo", similar_confirm="missing")
    page = open_tab(LIST, first=True)
    with pytest.raises(RuntimeError) as err:
        korvo._step_publish_similar()
    assert str(err.value) == f"未找到发布页标签页 (共1页: ['{page.url[:80]}'])"
    log = korvo.log_lines
    assert sum(l.startswith("[Diag] Browser has 1 context(s)") for l in log) == 15
    assert log[-1] == "第15轮未发现发布页，等待2秒后重试"
    assert korvo.sleeps.count((1000, 2000)) == 15 and (1500, 2500) in korvo.sleeps


def test_publish_similar_without_the_action(korvo, backoffice, open_tab):
    backoffice.set("korvo", similar_link="none")
    open_tab(LIST, first=True)
    with pytest.raises(RuntimeError, match="^未找到'发布相似品'按钮$"):
        korvo._step_publish_similar()
    assert korvo.log_lines[1:] == [
        '发布相似品选择器 [a[href*="goods_add"]:has-text("发布相似品")...] 匹配: 0',
        '发布相似品选择器 [a:has-text("发布相似品")...] 匹配: 0']


def test_publish_similar_hidden_action_and_missing_dialog(korvo, backoffice, open_tab):
    """The primary link never shows (5 s), the fallback link is used, no dialog follows (8 s)."""
    backoffice.set("korvo", similar_link="primary_hidden", similar_dialog=False)
    page = open_tab(LIST, first=True)
    with pytest.raises(RuntimeError, match="^未检测到发布相似品弹窗$"):
        korvo._step_publish_similar()
    assert korvo.log_lines[1:] == [
        '发布相似品选择器 [a[href*="goods_add"]:has-text("发布相似品")...] 匹配: 1',
        '发布相似品选择器 [a:has-text("发布相似品")...] 匹配: 2',
        "点击发布相似品按钮"]
    assert sim_state(page)["clicks"] == {"similar_link": 1}
