"""Steps 1 and 2 of the second module on the simulated category page: each of its forms
through both steps, the category comparisons, the search popup with its two page scripts,
and the errors and time-outs of both steps."""
from __future__ import annotations

import json
import os
import shutil
import time
from urllib.parse import parse_qs, urlsplit

import pytest

from helpers import sim_state
from products import template_product

CATEGORY_PAGE = "/goods/category?msfrom=kvb_sidenav"


@pytest.fixture
def uploader(korvo):
    korvo._settings = {}
    return korvo


@pytest.fixture
def make_product(tmp_path, templates):
    def _make(category, **folder):
        return template_product(tmp_path, templates, f"category = {category}\n", **folder)

    return _make


def opened_with(page) -> str | None:
    """The category the publish form was opened with (None: the page is no publish form)."""
    parts = urlsplit(page.url)
    if parts.path != "/goods/goods_add":
        return None
    return parse_qs(parts.query)["cat"][0]


def category_page_log(page) -> list[str]:
    """What the category page recorded before it opened the publish form in this tab."""
    return json.loads(page.evaluate("() => sessionStorage.getItem('korvo_category_log')") or "[]")


def run_both_steps(uploader, product, settings=None):
    uploader._step_pre_publish_fill(product, settings, 0)
    step1 = list(uploader.log_lines)
    uploader._step_pre_publish_category_check(product)
    return step1, uploader.log_lines[len(step1):]


# ---- the three forms through steps 1 and 2 ---------------------------------------------------

def test_older_form(uploader, korvo_module, backoffice, fetcher, make_product):
    backoffice.set("korvo", form="older", dropdown=["热门类目：", "", "女装>连衣裙", "女装 > 连衣裙/半身裙"])
    product = make_product("女装 > 连衣裙/半身裙")
    uploader._main_image_paths = ["/previous/product/1.jpg"]

    step1, step2 = run_both_steps(uploader, product, {"fission_mode": "按主图数量裂变"})

    page = fetcher._page
    url = korvo_module._SEL.KORVO_PRE_PUBLISH_URL
    assert step1 == ["导航到预发布页: " + url, "[page] 预发布页: " + url, "原始类目: 女装 > 连衣裙/半身裙",
                     "过滤后搜索文本: 女装连衣裙半身裙", "已输入类目搜索文本: 女装连衣裙半身裙"]
    # The header entry and the empty entry are passed over without a line.
    assert step2 == ["期望类目: 女装 > 连衣裙/半身裙", "等待类目下拉框加载...", "类目下拉框已加载", "下拉框共 4 个选项",
                     "选项[2]: 女装>连衣裙", "选项[3]: 女装 > 连衣裙/半身裙", "精确匹配: [3] 女装 > 连衣裙/半身裙",
                     "已点击匹配的类目项", "等待确认发布按钮...", "已点击确认发布该类商品",
                     "已跳转到发布页: " + page.url[:80]]
    assert opened_with(page) == "女装 > 连衣裙/半身裙"
    assert uploader.sleeps == [(2000, 3000), (200, 400), (100, 200), (500, 1000),
                               (800, 1200), (1000, 2000), (1000, 2000)]
    # No images on this form: step 3 uploads them, and nothing of the previous product is left.
    assert uploader._pre_publish_uploaded_images is False
    assert uploader._main_image_paths == []


@pytest.mark.parametrize("form", ["tabbed", "tabbed_newer"])
def test_tabbed_form(uploader, backoffice, fetcher, make_product, form):
    # A page with both the tab and the carousel counts as the tabbed form: no images go up.
    backoffice.set("korvo", form=form)
    product = make_product("女装>上衣>衬衫")
    uploader._pre_publish_uploaded_images = True

    step1, step2 = run_both_steps(uploader, product, {})

    assert step1[2:] == ["原始类目: 女装>上衣>衬衫", "检测到第三种预发布页（Tab切换），点击「搜索发品」Tab",
                         "过滤后搜索文本: 女装上衣衬衫", "已输入类目搜索文本: 女装上衣衬衫"]
    assert (1000, 1000) in uploader.sleeps
    assert uploader._pre_publish_uploaded_images is False
    assert "精确匹配: [2] 女装>上衣>衬衫" in step2
    assert opened_with(fetcher._page) == "女装>上衣>衬衫"


def test_newer_form(uploader, backoffice, fetcher, make_product):
    # Cards are compared trimmed and by plain equality: a card that only contains the
    # category, or has other blanks, is no match.
    backoffice.set("korvo", form="newer",
                   predict=["服饰>女装", "服饰>女装>连衣裙>长裙", "服饰 > 女装 > 连衣裙", "  服饰>女装>连衣裙  ", "服饰>女装>连衣裙"])
    product = make_product("服饰>女装>连衣裙", main=("10.jpg", "2.jpg", "1.png", "动图.gif"))
    page = fetcher._page

    uploader._step_pre_publish_fill(product, {}, 0)
    state = sim_state(page)
    assert state["files"]["carousel"] == ["1.png", "2.jpg", "10.jpg"]
    assert state["values"]["name"] == "服饰>女装>连衣裙"  # the category as the template has it
    assert uploader._pre_publish_uploaded_images is True
    folder = os.path.join(product.folder_path, "主图")
    assert uploader._main_image_paths == [os.path.join(folder, n) for n in ("1.png", "2.jpg", "10.jpg")]
    assert uploader.log_lines[2:] == [
        "原始类目: 服饰>女装>连衣裙", "检测到新版预发布页（带主图上传），使用新版流程",
        "预发布页主图选取: ['1.png', '2.jpg', '10.jpg']", "[DIAG] 预发布页文件上传入口: count=1",
        "[DIAG] 预发布页 set_input_files called, 3 files", "预发布页图片上传成功，检测到 3 个缩略图",
        "已在标题输入框填入类目: 服饰>女装>连衣裙"]
    assert uploader.sleeps == [(2000, 3000), (200, 400), (100, 200), (1000, 3000)]

    del uploader.log_lines[:]
    uploader._step_pre_publish_category_check(product)
    assert uploader.log_lines == [
        "期望类目: 服饰>女装>连衣裙", "使用新版预发布页类目匹配流程", "等待类目预测列表加载...", "类目预测列表已加载，共 5 个选项",
        "类目选项[0]: 服饰>女装", "类目选项[1]: 服饰>女装>连衣裙>长裙", "类目选项[2]: 服饰 > 女装 > 连衣裙",
        "类目选项[3]: 服饰>女装>连衣裙", "精确匹配: [3] 服饰>女装>连衣裙", "已点击匹配的类目项",
        "点击「下一步，完善商品信息」...", "已点击「下一步，完善商品信息」", "已跳转到发布页: " + page.url[:80]]
    assert opened_with(page) == "服饰>女装>连衣裙"
    assert sim_state(page)["files"] == {}  # the publish form got no main images from here


def test_more_recommendations_are_asked_for_once(uploader, backoffice, fetcher, make_product):
    backoffice.set("korvo", form="newer", predict=["服饰>女装", "服饰>女装>连衣裙 "], more=["服饰>女装>半身裙"])
    product = make_product("服饰>女装>半身裙")
    _, step2 = run_both_steps(uploader, product, {})
    i = step2.index("未在初始选项中匹配到类目，尝试「查看更多推荐」")
    assert step2[i:i + 8] == ["未在初始选项中匹配到类目，尝试「查看更多推荐」", "已点击「查看更多推荐」",
                              "「查看更多推荐」后共 3 个选项", "类目选项[0]: 服饰>女装", "类目选项[1]: 服饰>女装>连衣裙",
                              "类目选项[2]: 服饰>女装>半身裙", "精确匹配: [2] 服饰>女装>半身裙", "已点击匹配的类目项"]
    assert opened_with(fetcher._page) == "服饰>女装>半身裙"


# ---- the search popup ---------------------------------------------------------------------------

POPUP_CATEGORY = "服饰>女装/连衣裙"
LONG = "服饰>女装/连衣裙>长裙"
RESULTS = [LONG, "服饰>女装/连衣裙", "服饰>女装/连衣裙>短裙"]


def element(label, **extra):
    return {"element": {"label": label, "value": label}, **extra}


# (component nodes above the search input, React answer, handler the page saw (None: the
# fallback clicked), category chosen)
POPUP_CASES = {
    "own-onSelect": (None, {"action": "onSelect", "label": LONG}, "onSelect", LONG),
    "own-onChange": ([{}, {"options": "results", "handlers": ["onChange"]}],
                     {"action": "onChange", "label": LONG}, "onChange", LONG),
    # An empty option list is passed over; the handler sits two nodes above the list.
    "parent-onSelect": ([{"options": []}, {"key": "dataSource", "options": "results"}, {"handlers": ["onSearch"]},
                         {"handlers": ["onChange", "onSelect"]}],
                        {"action": "onSelect_parent", "label": LONG}, "onSelect", LONG),
    "owner-onChange": ([{}, {"options": [element(LONG, owner=[{}, {"handlers": ["onChange"]}])]}],
                       {"action": "onChange_owner", "label": LONG}, "onChange", LONG),
    "option-handler": ([{}, {"key": "children", "options": [element(LONG, handlers=["onMouseDown"])]}],
                       {"action": "option_handler_onMouseDown", "label": LONG}, "option.onMouseDown", LONG),
    # Options without a label are never chosen.
    "empty-labels-skipped": ([{}, {"options": [{"label": "  "}, 0, "服饰>女装/连衣裙>短裙"], "handlers": ["onSelect"]}],
                             {"action": "onSelect", "label": "服饰>女装/连衣裙>短裙"}, "onSelect",
                             "服饰>女装/连衣裙>短裙"),
    # Failures of the first script: the fallback clicks the first result holding the category.
    "no-handler": ([{}, {"options": "results"}, {"handlers": ["onSearch", "onFocus"], "props": {"placeholder": "搜"}}],
                   {"found": "no_handler_after_climb", "label": LONG, "parentHandlerKeys": ["onSearch", "onFocus"]},
                   None, LONG),
    "no-match-in-options": ([{}, {"options": ["服饰>男装", {"label": "服饰>童装", "id": 3}, None, {"value": "服饰>女装"}],
                                  "handlers": ["onSelect"]}],
                            {"found": "options_no_match", "count": 4, "sample": ["服饰>男装", "服饰>童装"], "firstOptKeys": []},
                            None, LONG),
    "no-component": ("none", {"error": "no_fiber", "diagKeys": []}, None, LONG),
    "no-list": ([{}, {"options": []}, {"handlers": ["onSelect"]}], "no_autocomplete", None, LONG),
}


def popup_knobs(fibers, **extra):
    knobs = {"form": "newer", "predict": ["服饰>男装"], "popup_options": RESULTS, **extra}
    if fibers == "none":
        knobs["popup_fibers"] = None
    elif fibers is not None:
        knobs["popup_fibers"] = fibers
    return knobs


@pytest.mark.parametrize("case", POPUP_CASES)
def test_popup(uploader, backoffice, fetcher, make_product, case):
    fibers, answer, seen, chosen = POPUP_CASES[case]
    backoffice.set("korvo", **popup_knobs(fibers))
    product = make_product(POPUP_CATEGORY)

    _, step2 = run_both_steps(uploader, product, {})

    page = fetcher._page
    said = answer if isinstance(answer, str) else json.dumps(answer, ensure_ascii=False, separators=(",", ":"))
    fallback = seen is None
    i = step2.index("仍未能匹配，尝试「手动选择商品分类」")
    expected = ["仍未能匹配，尝试「手动选择商品分类」", "已点击「手动选择商品分类」，等待弹窗...",
                "已输入分类搜索: 服饰 女装 连衣裙", "弹窗搜索下拉选项已出现", "弹窗下拉选项数: 3",
                "弹窗React直调结果: " + said]
    if fallback:
        expected += ["React直调失败，fallback: 实时查找文本再点击", "弹窗fallback结果: clicked"]
    expected += ["弹窗已选类目文本: " + chosen, "已点击弹窗「确认」", "弹窗关闭，点击「下一步，完善商品信息」...",
                 "已点击「下一步，完善商品信息」", "已跳转到发布页: " + page.url[:80]]
    assert step2[i:] == expected
    assert step2[i - 1] == "未在初始选项中匹配到类目，尝试「查看更多推荐」"  # no more button: no line
    assert opened_with(page) == chosen
    events = category_page_log(page)
    if fallback:  # the mouse is pressed and released on the result before the click
        assert events == ["open:manual", "mousedown:" + chosen, "click:" + chosen]
    else:  # called with the option's value (and the option)
        assert events == ["open:manual", f"handler:{seen}:{chosen}"]
    # A handler answer pauses twice before the chosen text is read; the fallback once.
    j = uploader.sleeps.index((1000, 2000), uploader.sleeps.index((200, 400), 2))
    assert uploader.sleeps[j:j + 3] == ([(1000, 2000), (500, 1000), (1000, 2000)] if fallback
                                        else [(1000, 2000), (500, 1000), (500, 1000)])
    assert uploader.sleeps[-2:] == [(2000, 2000), (1000, 2000)]


def test_popup_without_any_matching_result(uploader, backoffice, fetcher, make_product):
    # Neither script finds the category; a matching entry outside the popup's dropdown is
    # not clicked.
    backoffice.set("korvo", **popup_knobs("none", popup_options=["服饰>男装"], recent=[POPUP_CATEGORY]))
    product = make_product(POPUP_CATEGORY)
    uploader._step_pre_publish_fill(product, {}, 0)
    with pytest.raises(RuntimeError) as err:
        uploader._step_pre_publish_category_check(product)
    assert str(err.value) == "弹窗中未找到匹配的类目 (期望: 服饰>女装/连衣裙)"
    assert uploader.log_lines[-3:] == ['弹窗React直调结果: {"error":"no_fiber","diagKeys":[]}',
                                       "React直调失败，fallback: 实时查找文本再点击", "弹窗fallback结果: not_found"]
    state = sim_state(fetcher._page)
    assert state["values"]["category"] is None and state["log"] == ["open:manual"]  # nothing clicked


def test_no_match_and_no_popup_button(uploader, backoffice, fetcher, make_product):
    backoffice.set("korvo", form="newer", predict=["服饰>男装"], manual_button=False)
    product = make_product(POPUP_CATEGORY)
    uploader._step_pre_publish_fill(product, {}, 0)
    with pytest.raises(RuntimeError) as err:
        uploader._step_pre_publish_category_check(product)
    assert str(err.value) == "类目匹配失败且「手动选择商品分类」按钮不存在 (期望: 服饰>女装/连衣裙)"
    assert uploader.log_lines[-2:] == ["未在初始选项中匹配到类目，尝试「查看更多推荐」", "仍未能匹配，尝试「手动选择商品分类」"]


def test_popup_after_waits_that_run_out(uploader, backoffice, fetcher, make_product):
    """The one test that waits out the predicted list (10 s), the popup's results (8 s) and its
    chosen-category text (5 s): the popup opens through the other entry button, clicked
    once, and the step goes on past the two popup waits."""
    backoffice.set("korvo", **popup_knobs(None, predict=[], popup_results=False, selected_text=False))
    product = make_product(POPUP_CATEGORY)  # a list container without cards
    uploader._step_pre_publish_fill(product, {}, 0)
    del uploader.log_lines[:]
    started = time.time()
    uploader._step_pre_publish_category_check(product)
    assert time.time() - started >= 23
    page = fetcher._page
    assert uploader.log_lines == [
        "期望类目: 服饰>女装/连衣裙", "使用新版预发布页类目匹配流程", "等待类目预测列表加载...",
        "类目预测列表未出现，点击手动选择分类", "进入弹窗分类搜索", "已输入分类搜索: 服饰 女装 连衣裙",
        "弹窗搜索下拉选项未出现，继续尝试...", "弹窗下拉选项数: 3",
        f'弹窗React直调结果: {{"action":"onSelect","label":"{LONG}"}}', "弹窗已选类目文本等待超时，继续确认...",
        "已点击弹窗「确认」", "弹窗关闭，点击「下一步，完善商品信息」...", "已点击「下一步，完善商品信息」",
        "已跳转到发布页: " + page.url[:80]]
    assert opened_with(page) == LONG
    assert category_page_log(page) == ["open:choose", "handler:onSelect:" + LONG]


# ---- errors and time-outs -----------------------------------------------------------------------

def test_older_form_without_an_equal_entry(uploader, backoffice, make_product):
    backoffice.set("korvo", form="older", dropdown=["女装>上衣", "女装>上衣>衬衫>长袖", "女装 > 上衣 > 衬衫"])
    product = make_product("女装>上衣>衬衫")
    uploader._step_pre_publish_fill(product, {}, 0)
    with pytest.raises(RuntimeError) as err:
        uploader._step_pre_publish_category_check(product)
    assert str(err.value) == "类目匹配失败：未找到与模板完全一致的类目选项 (期望: 女装>上衣>衬衫)"
    assert uploader.log_lines[-3:] == ["选项[0]: 女装>上衣", "选项[1]: 女装>上衣>衬衫>长袖", "选项[2]: 女装 > 上衣 > 衬衫"]


def test_older_form_dropdown_that_never_shows(uploader, backoffice, make_product):
    """The one test that waits out the dropdown (15 s)."""
    backoffice.set("korvo", form="older", dropdown=None)
    product = make_product("女装")
    uploader._step_pre_publish_fill(product, {}, 0)
    started = time.time()
    with pytest.raises(RuntimeError, match="^类目下拉框未出现，超时$"):
        uploader._step_pre_publish_category_check(product)
    assert time.time() - started >= 15
    assert uploader.log_lines[-1] == "等待类目下拉框加载..."


def test_publish_form_that_does_not_open(uploader, backoffice, fetcher, make_product):
    """The one test that waits out the publish form (20 s): the step still ends normally."""
    backoffice.set("korvo", form="older", navigate=False)
    product = make_product("女装>上衣>衬衫")
    uploader._step_pre_publish_fill(product, {}, 0)
    uploader._step_pre_publish_category_check(product)
    assert uploader.log_lines[-3:] == ["已点击确认发布该类商品", "等待跳转到发布页超时，尝试手动确认...",
                                       "[page] 发布页(确认后): " + fetcher._page.url]
    assert uploader.sleeps[-3:] == [(1000, 2000), (2000, 3000), (1000, 2000)]
    assert opened_with(fetcher._page) is None


def test_carousel_without_thumbnails(uploader, backoffice, fetcher, make_product):
    """The one test that waits out the thumbnail poll (10 s)."""
    backoffice.set("korvo", form="newer", thumbnails=False)
    product = make_product("女装")
    started = time.monotonic()
    with pytest.raises(RuntimeError, match="^预发布页图片上传失败，10s 内未出现缩略图$"):
        uploader._step_pre_publish_fill(product, {}, 0)
    assert time.monotonic() - started >= 10
    assert uploader.log_lines[-1] == "预发布页图片上传失败：10s 内未检测到缩略图（可能是图片尺寸不符合要求）"
    assert set(uploader.sleeps[4:]) == {(400, 600)}
    # The choice is kept for the product although the upload failed.
    assert len(uploader._main_image_paths) == 3 and uploader._pre_publish_uploaded_images is True


@pytest.mark.parametrize("binding, template, error", [
    ("K-2", None, "未找到匹配的属性模板"),
    # A template name never leaves the template folder.
    ("../outside", None, "未找到匹配的属性模板"),
    ("K-1", "attr.材质 = 棉\n", "属性模板中未找到类目信息"),
    ("K-1", "category = \n", "属性模板中未找到类目信息"),
])
def test_template_errors(uploader, fetcher, templates, tmp_path, binding, template, error):
    product = template_product(tmp_path, templates, template or "category = 女装\n")
    product.template_bindings = {"krv": binding}
    product.display_name = product.property_library = ""
    (tmp_path / "templates" / "outside.txt").write_text("category = 女装\n", encoding="utf-8")

    with pytest.raises(RuntimeError, match=f"^{error}$"):
        uploader._step_pre_publish_category_check(product)
    assert uploader.log_lines == [] and fetcher._page.url == "about:blank"

    with pytest.raises(RuntimeError, match=f"^{error}$"):
        uploader._step_pre_publish_fill(product, {}, 0)
    assert uploader.log_lines[-1] == ("未找到匹配的属性模板，无法获取类目信息" if template is None else error)
    assert urlsplit(fetcher._page.url).path == "/goods/category"  # the page was opened first


def test_template_lookup_order(uploader, backoffice, fetcher, templates, tmp_path):
    # The binding is tried first, stripped; a binding of blanks is the empty name ".txt".
    templates.attr("", "category = 空名模板\n")
    templates.attr("货号", "category = 货号模板\n")
    product = template_product(tmp_path, templates, "category = 绑定模板\n", name="绑定", item_number=" 货号 ")
    for binding, typed in [({"krv": " 绑定 "}, "绑定模板"), ({"krv": "  "}, "空名模板"),
                           ({"vx": "绑定"}, "货号模板"), ({}, "货号模板")]:
        product.template_bindings = binding
        uploader._step_pre_publish_fill(product, {}, 0)
        assert sim_state(fetcher._page)["values"]["search"] == typed


# ---- newer form without main images; main images left from an earlier product ------------------

@pytest.mark.parametrize("folder, line, product_folder", [
    (dict(main=()), "未找到主图文件夹，跳过预发布页图片上传", "there"),
    (dict(main=(), extra=("主图/说明.txt", "主图/动图.gif")), "主图文件夹为空，跳过预发布页图片上传", "there"),
    (dict(main=("1.jpg",), main_dir="轮播图-旧"), "未找到主图文件夹，跳过预发布页图片上传", "there"),
    # A product folder that is missing, or is a file, has no main folder either.
    (dict(main=()), "未找到主图文件夹，跳过预发布页图片上传", "missing"),
    (dict(main=()), "未找到主图文件夹，跳过预发布页图片上传", "a file"),
])
def test_newer_form_without_main_images(uploader, backoffice, fetcher, make_product, tmp_path, folder, line,
                                        product_folder):
    backoffice.set("korvo", form="newer")
    earlier = make_product("女装>上衣>T恤", product_name="上一个商品")
    uploader._step_pre_publish_fill(earlier, {}, 0)
    assert len(uploader._main_image_paths) == 3

    product = make_product("女装>上衣>衬衫", product_name="这个商品", **folder)
    if product_folder != "there":
        shutil.rmtree(product.folder_path)
        if product_folder == "a file":
            open(product.folder_path, "wb").close()
    del uploader.log_lines[:]
    uploader._step_pre_publish_fill(product, {}, 0)

    assert uploader._main_image_paths == []
    assert uploader._pre_publish_uploaded_images is True
    assert uploader.log_lines[3:] == ["检测到新版预发布页（带主图上传），使用新版流程", line,
                                      "已在标题输入框填入类目: 女装>上衣>衬衫"]
    state = sim_state(fetcher._page)
    assert "carousel" not in state["files"] and state["values"]["name"] == "女装>上衣>衬衫"


@pytest.mark.parametrize("settings, index, sent", [
    (None, 2, ["1.jpg", "2.jpg", "3.jpg"]),       # without settings fission is off
    ({}, 2, ["1.jpg", "2.jpg", "3.jpg"]),
    ({"fission_mode": "不裂变"}, 2, ["1.jpg", "2.jpg", "3.jpg"]),
    ({"fission_mode": "按主图数量裂变"}, 1.9, ["2.jpg"]),  # cover first, the others at random
])
def test_newer_form_main_image_choice(uploader, backoffice, fetcher, make_product, settings, index, sent):
    backoffice.set("korvo", form="newer")
    uploader._step_pre_publish_fill(make_product("女装"), settings, index)
    files = sim_state(fetcher._page)["files"]["carousel"]
    assert files[:len(sent)] == sent and sorted(files) == ["1.jpg", "2.jpg", "3.jpg"]
