"""Steps 1 and 2 of the first module on the simulated pre-publish page: main images and
title, then the category proposal checked against the attribute template."""
from __future__ import annotations

import os
import random
import time

import pytest

from helpers import Product, sim_state
from products import image, product_folder

CREATE_PATH = "/ffa/g/create"


@pytest.fixture
def uploader(vexlo):
    vexlo._settings = {}
    vexlo._title_filled_in_pre_publish = False
    yield vexlo
    vexlo._cleanup_pad_temp()


def pre_publish_ready(backoffice, fetcher, tmp_path, **knobs):
    """The pre-publish page after the merchant's part (an image and a title, then the blur),
    so that the category area shows."""
    backoffice.set("vexlo", ai_view=False, **knobs)
    page = fetcher._page
    page.goto(backoffice.url("vexlo", CREATE_PATH))
    page.set_input_files("#batch-input", image(tmp_path / "x.jpg"))
    page.fill("#pg-title-input", "春季新款T恤")
    page.locator("#pg-title-input").blur()
    return page


def on_form(page) -> bool:
    return "cid=" in page.url


# ---- step 1 ------------------------------------------------------------------------------

def test_step1_uploads_padded_main_images_and_types_title(uploader, fetcher, tmp_path):
    title = "春季新款纯棉短袖T恤女宽松百搭显瘦上衣韩版学生ins潮流打底衫夏"
    folder = product_folder(tmp_path, main=("2.jpg", "10.jpg", "1.png", "动图.gif"),
                            main_size=(400, 300), titles=(title,), extra=("主图/说明.txt",))
    product = Product(folder)

    assert uploader._step_pre_publish_fill(product, {}, 0) is None

    page = fetcher._page
    state = sim_state(page)
    assert state["clicks"] == {"back_legacy": 1}  # left the AI-assisted view first
    assert state["files"]["pre_publish"] == ["1_sq.png", "2_sq.jpg", "10_sq.jpg"]
    assert state["values"]["title"] == title
    assert page.locator(".styles_categorySelectorV2__JSZAs").count() == 1  # the blur happened
    pad_dir = uploader._get_pad_temp_dir(product)
    assert uploader._main_image_paths == [os.path.join(pad_dir, n) for n in ("1_sq.png", "2_sq.jpg", "10_sq.jpg")]
    assert all(os.path.isfile(p) for p in uploader._main_image_paths)
    assert uploader._title_filled_in_pre_publish is True
    log = uploader.log_lines
    assert log[:3] == ["导航到预发布页: " + uploader.VEXLO_PRE_PUBLISH_URL,
                       "检测到新版AI一键发品界面，正在返回旧版...", "已切换到旧版发布界面"]
    assert f"主图文件夹: {folder}/主图, 共 3 张图片" in log
    assert "主图选取 (裂变=False, idx=0): ['1.png', '2.jpg', '10.jpg']" in log
    assert log[-5:] == ["已上传 3 张主图", f"标题库共1条，取第1条: {title[:30]}...",
                        f"填入标题: {title[:30]}...", f"JS填充 [标题]: {title[:30]}...",
                        "已触发标题输入框失焦，等待页面刷新匹配类目"]


def test_step1_without_title_uploads_and_leaves_the_title_to_step3(uploader, fetcher, tmp_path):
    product = Product(product_folder(tmp_path, titles=()))
    uploader._step_pre_publish_fill(product)
    state = sim_state(fetcher._page)
    assert state["files"]["pre_publish"] == ["1.jpg", "2.jpg", "3.jpg"]  # square: sent as they are
    assert state["values"]["title"] == ""
    assert uploader.log_lines[-1] == "未获取到商品标题，跳过标题填入"
    assert uploader._title_filled_in_pre_publish is False


def test_step1_on_the_plain_page_waits_for_the_ai_view_then_goes_on(uploader, backoffice, fetcher, tmp_path):
    # The only test that waits out the AI-view check (3 s).
    backoffice.set("vexlo", ai_view=False)
    product = Product(product_folder(tmp_path))
    started = time.monotonic()
    uploader._step_pre_publish_fill(product, None, 0)
    assert time.monotonic() - started >= 3
    assert uploader.log_lines[1] == "未检测到新版AI界面，保持旧版"
    assert sim_state(fetcher._page)["files"]["pre_publish"] == ["1.jpg", "2.jpg", "3.jpg"]


NAMES = ["1.jpg", "2.jpg", "3.jpg", "5.jpg", "8.jpg", "10.jpg", "12.jpg", "20.jpg"]


@pytest.mark.parametrize("mode, n, index, cover, fixed_rest", [
    pytest.param("不裂变", 8, 3, 0, [1, 2, 3, 4], id="no-fission-first-five"),
    pytest.param(None, 8, 6, 0, [1, 2, 3, 4], id="no-settings"),
    pytest.param("按顺序选取", 3, 2, 0, [1, 2], id="other-mode"),
    pytest.param("按主图数量裂变", 3, 7, 1, [0, 2], id="cover-wraps-round"),
    pytest.param("按主图数量裂变", 3, 1, 1, [0, 2], id="cover-inside"),
    pytest.param("按主图数量裂变", 3, -1, 2, [0, 1], id="negative-index-wraps"),
    pytest.param("按主图数量裂变", 5, -7, 3, None, id="negative-index-random-rest"),
    pytest.param("按主图数量裂变", 5, 7, 2, None, id="all-four-others-random"),
    pytest.param("按主图数量裂变", 8, 0, 0, None, id="four-of-seven-random"),
])
def test_main_image_choice(uploader, fetcher, tmp_path, mode, n, index, cover, fixed_rest):
    names = NAMES[:n]
    product = Product(product_folder(tmp_path, main=tuple(reversed(names))))
    settings = None if mode is None else {"fission_mode": mode}

    uploader._step_pre_publish_fill(product, settings, index)

    sent = sim_state(fetcher._page)["files"]["pre_publish"]
    assert sent[0] == names[cover]
    others = [x for i, x in enumerate(names) if i != cover]
    if fixed_rest is not None:
        assert sent[1:] == [names[i] for i in fixed_rest]
    else:
        assert len(sent) == 5 and len(set(sent)) == 5 and set(sent[1:]) <= set(others)
    fission = "True" if mode == "按主图数量裂变" else "False"
    assert f"主图选取 (裂变={fission}, idx={index}): {sent!r}" in uploader.log_lines


@pytest.mark.parametrize("seed", [0, 4])
def test_exactly_four_others_follow_in_the_order_drawn(uploader, fetcher, tmp_path, seed):
    # With exactly four images besides the cover, all four follow, in the order the
    # interpreter's random.sample draws them: not in their natural order.
    names = NAMES[:5]
    product = Product(product_folder(tmp_path, main=tuple(names)))
    others = [name for i, name in enumerate(names) if i != 1]
    random.seed(seed)
    drawn = random.sample(others, 4)
    assert drawn != others

    random.seed(seed)
    uploader._step_pre_publish_fill(product, {"fission_mode": "按主图数量裂变"}, 1)
    assert sim_state(fetcher._page)["files"]["pre_publish"] == [names[1]] + drawn


@pytest.mark.parametrize("main_dir, main, extra, sent, error", [
    pytest.param("轮播图", ("a.jpg",), (), ["a.jpg"], None, id="carousel-folder"),
    pytest.param("轮播图", ("a.jpg",), ("主图",), ["a.jpg"], None, id="file-named-like-the-main-folder"),
    pytest.param("轮播图1", ("a.jpg",), ("轮播图",), None, "商品主图文件夹不存在", id="name-only-contains-carousel"),
    pytest.param("主图", ("动图.gif",), ("主图/说明.txt", "主图/无后缀"), None, "主图文件夹中没有图片", id="no-image"),
    pytest.param("主图", ("B.Png", "a.JPG", "c.webp", "d.bmp", "e.jpeg"), (), ["a.JPG", "B.Png", "c.webp", "d.bmp", "e.jpeg"],
                 None, id="extensions-any-case"),
])
def test_main_image_folder(uploader, fetcher, tmp_path, main_dir, main, extra, sent, error):
    product = Product(product_folder(tmp_path, main=main, main_dir=main_dir, extra=extra))
    if error:
        with pytest.raises(RuntimeError, match=f"^{error}$"):
            uploader._step_pre_publish_fill(product, {}, 0)
        assert "pre_publish" not in sim_state(fetcher._page)["files"]
        return
    uploader._step_pre_publish_fill(product, {}, 0)
    assert sim_state(fetcher._page)["files"]["pre_publish"] == sent
    assert ("主图文件夹: 使用 轮播图" in uploader.log_lines) == (main_dir == "轮播图")


def test_step1_argument_rules(uploader, tmp_path):
    product = Product(product_folder(tmp_path))
    with pytest.raises(TypeError, match="fission_index"):
        uploader._step_pre_publish_fill(product, {}, "1")
    assert uploader.log_lines == []


# ---- step 2 ------------------------------------------------------------------------------

CATS = ["女装>上衣>T恤", "女装>上衣>衬衫", "女装>裙装>连衣裙"]


def product_with_category(tmp_path, templates, category):
    templates.attr("A1", f"category = {category}\nattr.材质 = 棉\n")
    return Product(str(tmp_path / "p"), property_library="A1")


@pytest.mark.parametrize("page_category, expected, match", [
    ("女装 > 上衣 > T恤", "女装>上衣>T恤", True),
    ("女装>上衣>T恤", " 女装 > 上衣 > T恤 ", True),
    ("女装>\u3000上衣>T恤", "女装>上衣>T恤", False),
    ("女装>上衣>T恤", "女装>上衣", False),
    ("女装>上衣>T恤", "上衣>T恤", False),
    ("女装>上衣>T恤", "女装>上衣>t恤", False),
])
def test_category_comparison(vexlo_module, uploader, backoffice, fetcher, tmp_path, templates, page_category, expected, match):
    product = product_with_category(tmp_path, templates, expected)
    page = pre_publish_ready(backoffice, fetcher, tmp_path, categories=[page_category])
    if match:
        uploader._step_pre_publish_category_check(product)
        assert on_form(page) and sim_state(page)["values"]["category"] == page_category
        assert f"类目匹配一致: {page_category}" in uploader.log_lines
        return
    with pytest.raises(vexlo_module.CategoryMatchError) as err:
        uploader._step_pre_publish_category_check(product)
    # Template values are used as the template gives them (the reader strips its lines).
    assert str(err.value) == f"类目不匹配且未在推荐列表中找到 (期望: {expected.strip()}, 页面已选: {page_category})"
    assert uploader.log_lines[-1] == "「更多推荐」按钮已不可用"
    assert not on_form(page)


def test_other_recommendation_is_picked_without_loading_more(uploader, backoffice, fetcher, tmp_path, templates):
    product = product_with_category(tmp_path, templates, "女装>裙装>连衣裙")
    page = pre_publish_ready(backoffice, fetcher, tmp_path, categories=CATS, more=[["女装>裙装>半身裙"]])
    uploader._step_pre_publish_category_check(product)
    assert on_form(page) and sim_state(page)["values"]["category"] == "女装>裙装>连衣裙"
    log = uploader.log_lines
    assert log[log.index("等待类目匹配区域加载..."):log.index("等待下一步按钮可用...")] == [
        "等待类目匹配区域加载...", "类目匹配区域已加载", "匹配到的类目: 女装>上衣>T恤",
        "类目不匹配! 期望: 女装>裙装>连衣裙, 实际: 女装>上衣>T恤",
        "尝试点击「更多推荐」补充匹配类目（最多2次）...", "检查初始推荐列表中是否有匹配类目...",
        "初始推荐共 2 个类目", "在初始推荐中找到匹配类目[1]: 女装>裙装>连衣裙，点击选中...",
    ]
    assert log[-2:] == ["已点击下一步", "[page] 发布页(下一步后): " + page.url]


def test_match_found_after_the_second_more_click(uploader, backoffice, fetcher, tmp_path, templates):
    product = product_with_category(tmp_path, templates, "女装>裙装>半身裙")
    page = pre_publish_ready(backoffice, fetcher, tmp_path, categories=CATS[:2],
                             more=[["女装>裙装>连衣裙"], ["女装>裙装>半身裙"], ["女装>外套>风衣"]])
    uploader._step_pre_publish_category_check(product)
    assert on_form(page) and sim_state(page)["values"]["category"] == "女装>裙装>半身裙"
    log = uploader.log_lines
    assert log[log.index("初始推荐未匹配，尝试点击「更多推荐」..."):log.index("等待下一步按钮可用...")] == [
        "初始推荐未匹配，尝试点击「更多推荐」...",
        "点击「更多推荐」(第1次)...", "「更多推荐」后共 2 个类目",
        "点击「更多推荐」(第2次)...", "「更多推荐」后共 3 个类目",
        "在更多推荐中找到匹配类目[2]: 女装>裙装>半身裙，点击选中...",
    ]


def test_no_match_after_two_more_clicks(vexlo_module, uploader, backoffice, fetcher, tmp_path, templates):
    product = product_with_category(tmp_path, templates, "男装>夹克")
    page = pre_publish_ready(backoffice, fetcher, tmp_path, categories=CATS[:1], more=[["a"], ["b"], ["c"]])
    with pytest.raises(vexlo_module.CategoryMatchError,
                       match=r"^类目不匹配且未在推荐列表中找到 \(期望: 男装>夹克, 页面已选: 女装>上衣>T恤\)$"):
        uploader._step_pre_publish_category_check(product)
    state = sim_state(page)
    assert state["clicks"]["more"] == 2
    assert state["values"]["category"] == "女装>上衣>T恤"  # the proposal is left as it was


def test_blank_proposal_fails_at_once(vexlo_module, uploader, backoffice, fetcher, tmp_path, templates):
    product = product_with_category(tmp_path, templates, "女装>上衣>T恤")
    pre_publish_ready(backoffice, fetcher, tmp_path, categories=["   ", "女装>上衣>T恤"])
    with pytest.raises(vexlo_module.CategoryMatchError, match="^类目匹配超时，重试$"):
        uploader._step_pre_publish_category_check(product)
    assert (800, 1500) not in uploader.sleeps
    assert uploader.log_lines[-1] == "匹配到的类目: "


def test_no_proposal_within_30_seconds(vexlo_module, uploader, backoffice, fetcher, tmp_path, templates, monkeypatch):
    product = product_with_category(tmp_path, templates, "女装>上衣>T恤")
    pre_publish_ready(backoffice, fetcher, tmp_path, selected=None)
    # A clock that moves on one second per reading: the 30 s run out in 30 readings.
    clock = [time.monotonic()]

    def tick():
        clock[0] += 1.0
        return clock[0]

    monkeypatch.setattr(time, "monotonic", tick)
    with pytest.raises(vexlo_module.CategoryMatchError, match="^类目匹配超时，重试$"):
        uploader._step_pre_publish_category_check(product)
    monkeypatch.undo()
    polls = uploader.sleeps.count((800, 1500))
    assert 0 < polls <= 29
    assert uploader.log_lines.count("类目匹配区域已加载") == polls


def test_without_template_the_proposal_is_kept(uploader, backoffice, fetcher, tmp_path, templates):
    page = pre_publish_ready(backoffice, fetcher, tmp_path, categories=CATS, selected=1)
    uploader._step_pre_publish_category_check(Product(str(tmp_path), display_name="无模板商品"))
    assert on_form(page) and sim_state(page)["values"]["category"] == "女装>上衣>衬衫"
    log = uploader.log_lines
    assert log[log.index("匹配到的类目: 女装>上衣>衬衫") + 1] == "等待下一步按钮可用..."


def test_a_template_name_that_cannot_exist_is_passed_over(uploader, backoffice, fetcher, tmp_path, templates):
    # A binding holding a NUL character names no file: the item number's template is used.
    templates.attr("A1", "category = 女装>上衣>衬衫\n")
    product = Product(str(tmp_path / "p"), property_library="A1", template_bindings={"vx": "旧\x00模板"})
    page = pre_publish_ready(backoffice, fetcher, tmp_path, categories=CATS)
    uploader._step_pre_publish_category_check(product)
    assert on_form(page) and sim_state(page)["values"]["category"] == "女装>上衣>衬衫"


def test_next_button_never_enabled_falls_back_to_a_script_click(uploader, backoffice, fetcher, tmp_path, templates):
    # The only test that waits out the next button's 20 s.
    product = product_with_category(tmp_path, templates, "女装>上衣>T恤")
    page = pre_publish_ready(backoffice, fetcher, tmp_path, next="never")
    uploader._step_pre_publish_category_check(product)  # returns normally
    log = uploader.log_lines
    assert log[-2].startswith("等待下一步超时: ") and log[-2].endswith(", 尝试JS点击")
    assert "20000ms" in log[-2]
    assert log[-1] == "JS点击结果: clicked"
    assert not on_form(page)  # the disabled button took no click: later steps will show it


def test_category_selectors_of_the_table(vexlo_module):
    sel = vexlo_module._SEL
    assert sel.PRE_PUBLISH_CAT_SELECTOR == ".styles_categorySelectorV2__JSZAs"
    assert sel.PRE_PUBLISH_CAT_SELECTED == ".styles_recommendContainer__aDtWR .styles_itemSelected__TtKpX"
    assert sel.PRE_PUBLISH_CAT_MORE_BTN == 'button:has-text("更多推荐")'
