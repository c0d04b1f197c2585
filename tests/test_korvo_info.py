"""Steps 3, 5, 5.5 and 6 of the second module on the simulated publish form: main images with
their choice per fission copy, the title in the publish tab, the attribute template through
fill_attrs_krv.js, and the product code through its labelled field."""
from __future__ import annotations

import os

import pytest

from helpers import Product, sim_state
from products import product_folder, template_product

FORM = "/goods/goods_add?cat_id=1001"


def loaded_boxes(page) -> int:
    return page.evaluate("""() => Array.from(document.querySelectorAll('.MaterialModalButton_v2_imageBox__1NfrZ'))
                                   .filter((b) => b.style.backgroundImage.includes('url')).length""")


# ---- step 3: main images --------------------------------------------------------------------

def test_main_images_go_up_and_the_step_waits_for_them(korvo, open_korvo_form, tmp_path):
    names = [f"{i}.jpg" for i in range(12, 0, -1)]
    product = Product(product_folder(tmp_path, main=names))
    page = open_korvo_form(main_image_preset=2, main_image_delay_ms=300)

    korvo._step_upload_main_images(product, {"fission_mode": "不裂变"}, 0)

    first_ten = [f"{i}.jpg" for i in range(1, 11)]
    assert sim_state(page)["files"]["main_images"] == first_ten
    folder = os.path.join(product.folder_path, "主图")
    assert korvo._main_image_paths == [os.path.join(folder, n) for n in first_ten]
    assert loaded_boxes(page) == 12  # the ten pictures showed before the step ended
    assert korvo.log_lines == [
        f"主图选取: {first_ten!r}", "[DIAG] 当前URL: " + page.url[:100], "[DIAG] 当前Title: 发布新商品",
        "[DIAG] MAIN_IMAGE_AREA存在: True (count=1)", "[DIAG] MAIN_IMAGE_FILE_INPUT存在: True (count=1)",
        "[DIAG] 主图区域当前img数量: 2", "[DIAG] set_input_files called, 10 files"]
    assert korvo.sleeps == [(1000, 2000)]


def test_main_images_of_the_carousel_folder(korvo, open_korvo_form, tmp_path):
    product = Product(product_folder(tmp_path, main=("a.jpg",), main_dir="轮播图"))
    page = open_korvo_form()
    korvo._step_upload_main_images(product, {}, 0)
    assert korvo.log_lines[0] == "主图文件夹: 使用 轮播图（包含关键词'轮播图'）"
    assert sim_state(page)["files"]["main_images"] == ["a.jpg"]


@pytest.mark.parametrize("folder, sent, error", [
    pytest.param(dict(main=()), None, "商品主图文件夹不存在", id="no-folder"),
    pytest.param(dict(main=("1.jpg",), main_dir="轮播图-旧"), None, "商品主图文件夹不存在", id="name-only-holds-carousel"),
    pytest.param(dict(main=("1.jpg",), main_dir="1轮播图"), None, "商品主图文件夹不存在", id="carousel-with-prefix"),
    pytest.param(dict(main=("b.jpg",), extra=("轮播图/a.jpg",)), ["b.jpg"], None, id="main-folder-first"),
    pytest.param(dict(main=(), extra=("主图/说明.txt", "主图/c.gif", "主图/d.jpg.txt")), None, "主图文件夹中没有图片",
                 id="no-image"),
    pytest.param(dict(main=("b.WebP", "A.JPG", "c.Png", "d.bmp", "e.jpeg"), extra=("主图/f.gif",)),
                 ["A.JPG", "b.WebP", "c.Png", "d.bmp", "e.jpeg"], None, id="extensions-in-any-case"),
])
def test_main_image_folder(korvo, open_korvo_form, tmp_path, folder, sent, error):
    product = Product(product_folder(tmp_path, **folder))
    page = open_korvo_form()
    if error:
        with pytest.raises(RuntimeError, match=f"^{error}$"):
            korvo._step_upload_main_images(product, {}, 0)
        assert "main_images" not in sim_state(page)["files"]
        return
    korvo._step_upload_main_images(product, {}, 0)
    assert sim_state(page)["files"]["main_images"] == sent
    assert not any(line.startswith("主图文件夹: 使用") for line in korvo.log_lines)


@pytest.mark.parametrize("kind", ["missing", "a file"])
def test_main_images_of_a_product_folder_that_is_not_there(korvo, open_korvo_form, tmp_path, kind):
    path = tmp_path / "商品"
    if kind == "a file":
        path.write_bytes(b"")
    page = open_korvo_form()
    with pytest.raises(RuntimeError, match="^商品主图文件夹不存在$"):
        korvo._step_upload_main_images(Product(str(path)), {}, 0)
    assert "main_images" not in sim_state(page)["files"]


@pytest.mark.parametrize("mode, n, index, cover, count", [
    pytest.param("按主图数量裂变", 5, 12, 2, 5, id="index-wraps-round"),
    pytest.param("按标题裂变", 15, 0, 0, 10, id="any-mode-but-none-is-fission"),
    pytest.param("按主图数量裂变", 3, 4, 1, 3, id="three-images"),
    pytest.param("按主图数量裂变", 1, 3, 0, 1, id="one-image"),
    pytest.param("按主图数量裂变", 3, -1, 2, 3, id="negative-index-wraps"),
    pytest.param("不裂变", 15, 7, None, 10, id="no-fission-first-ten"),
    pytest.param("不裂变", 3, 7, None, 3, id="no-fission-all-three"),
    pytest.param(None, 4, 2, None, 4, id="no-fission-mode"),
])
def test_main_image_choice(korvo, open_korvo_form, tmp_path, mode, n, index, cover, count):
    names = [f"{i}.jpg" for i in range(1, n + 1)]
    product = Product(product_folder(tmp_path, main=tuple(reversed(names))))
    page = open_korvo_form()
    settings = {} if mode is None else {"fission_mode": mode}

    korvo._step_upload_main_images(product, settings, index)

    sent = sim_state(page)["files"]["main_images"]
    assert len(sent) == count == len(set(sent))
    if cover is None:
        assert sent == names[:count]
    else:
        assert sent[0] == names[cover] and set(sent[1:]) <= set(names) - {names[cover]}
    assert korvo.log_lines[0] == f"主图选取: {sent!r}"


def test_main_image_choice_draws_the_others_at_random(korvo, open_korvo_form, tmp_path):
    product = Product(product_folder(tmp_path, main=("1.jpg", "2.jpg", "3.jpg", "4.jpg")))
    orders = set()
    for _ in range(8):
        page = open_korvo_form()
        korvo._step_upload_main_images(product, {"fission_mode": "按主图数量裂变"}, 0)
        orders.add(tuple(sim_state(page)["files"]["main_images"]))
    assert {o[0] for o in orders} == {"1.jpg"} and len(orders) > 1


def test_main_images_step_needs_all_arguments(korvo):
    with pytest.raises(TypeError, match="fission_index"):
        korvo._step_upload_main_images(Product(), {})
    with pytest.raises(TypeError, match="fission_index"):
        korvo._step_upload_main_images(Product(), {}, "0")


# ---- step 5: title ------------------------------------------------------------------------

def test_title_goes_into_the_publish_tab(korvo, backoffice, fetcher, tmp_path, capsys):
    korvo._settings = {}
    category = fetcher._page
    category.goto(backoffice.url("korvo", "/goods/category?msfrom=kvb_sidenav"))
    korvo._page = category
    form = fetcher._context.new_page()
    form.goto(backoffice.url("korvo", FORM))
    product = Product(product_folder(tmp_path, titles=("标题一", "标题二", "标题三")))

    korvo._step_fill_title(product, 7)

    assert korvo._page is form and fetcher._page is form
    assert sim_state(form)["values"]["title"] == "标题二"  # 7 modulo 3, counted from 0
    assert korvo.log_lines == ["填写标题前显式切换到: " + form.url[:80], "标题库共3条，取第2条: 标题二...",
                               "JS填充 [标题]: 标题二..."]
    assert capsys.readouterr().out.splitlines() == [
        "", "[诊断] === 填写标题前页面状态 ===", "[诊断] self._page.url: " + form.url,
        "[诊断] self._page.title: 发布新商品", "[诊断] 所有标签页 (2):",
        f"  Tab[0]: url={category.url}, title=选择商品分类 ", f"  Tab[1]: url={form.url}, title=发布新商品 <<< ACTIVE",
        "[诊断] TITLE_INPUT存在: 1", "[诊断] ========================", ""]
    assert korvo.sleeps == [(500, 1000)]


def test_title_in_the_current_tab_is_not_rebound(korvo, open_korvo_form, tmp_path, capsys):
    korvo._settings = {"title_selection_mode": "按顺序选取"}
    page = open_korvo_form()
    korvo._page = page
    korvo._step_fill_title(Product(product_folder(tmp_path, titles=("唯一标题",))), 2.9)
    assert korvo.log_lines[0] == "标题库共1条，取第1条: 唯一标题..."
    assert f"  Tab[0]: url={page.url}, title=发布新商品 <<< ACTIVE" in capsys.readouterr().out.splitlines()
    assert sim_state(page)["values"]["title"] == "唯一标题"


def test_title_library_without_titles(korvo, open_korvo_form, tmp_path):
    korvo._settings = {}
    page = open_korvo_form()
    with pytest.raises(RuntimeError, match="^无法获取商品标题$"):
        korvo._step_fill_title(Product(product_folder(tmp_path, titles=())))
    assert korvo.sleeps == [(500, 1000)]  # after the wait and the pause
    assert sim_state(page)["values"]["title"] == ""
    with pytest.raises(TypeError, match="fission_index"):
        korvo._step_fill_title(Product(), "1")


# ---- step 5.5: attributes -----------------------------------------------------------------

ATTRS = """\
category = 女装>上衣>衬衫
hangtag = 吊牌.png
attr.品牌 = 无品牌
attr.材质 = 涤纶|棉
attr.风格 = 通勤|简约
attr.产地 = 中国
attr.图案 = 纯色
"""


@pytest.fixture
def form_page(open_korvo_form):
    return open_korvo_form(attrs=[
        {"name": "品牌", "kind": "input"}, {"name": "材质", "kind": "select", "options": ["棉", "涤纶"]},
        {"name": "风格", "kind": "multi", "options": ["通勤", "简约", "甜美"]},
        {"name": "图案", "kind": "select", "options": ["条纹"]}])


def test_attributes_are_filled_by_the_page_script(korvo, form_page, templates, tmp_path):
    product = template_product(tmp_path, templates, ATTRS)
    korvo._step_fill_attrs(product)
    values = sim_state(form_page)["values"]
    assert {k: v for k, v in values.items() if k.startswith("attr:")} == {
        "attr:品牌": "无品牌", "attr:材质": "涤纶", "attr:风格": "通勤|简约", "attr:图案": ""}
    assert korvo.log_lines == ["从模板加载 5 个属性", "属性填入完成",
                               "OK 品牌=无品牌\nOK 材质=涤纶\nOK 风格=通勤|简约\nSKIP 产地: 页面无此属性\nFAIL 图案: 无选项 纯色"]


@pytest.mark.parametrize("template, line", [
    (None, "未找到匹配的属性模板，跳过填入属性"),
    ("category = 女装\nhangtag = 吊牌.png\n", "属性模板为空，跳过"),
])
def test_attributes_skipped(korvo, form_page, templates, tmp_path, template, line):
    product = template_product(tmp_path, templates, template or "")
    if template is None:
        product.template_bindings = {"krv": "没有这个模板"}
        product.display_name = "也没有"
    korvo._step_fill_attrs(product)
    assert korvo.log_lines == [line]


def test_long_attribute_report_is_cut(korvo, form_page, templates, tmp_path):
    lines = [f"attr.很长的属性名称第{i:02d}个 = 值" for i in range(40)]
    product = template_product(tmp_path, templates, "\n".join(lines))
    korvo._step_fill_attrs(product)
    report = "\n".join(f"SKIP 很长的属性名称第{i:02d}个: 页面无此属性" for i in range(40))
    assert len(report) > 500
    assert korvo.log_lines == ["从模板加载 40 个属性", "属性填入完成", report[:500]]


# The page's __fillAttrs replaced by one that keeps what it received and answers `answer`.
PAGE_FUNCTION = """(answer) => Object.defineProperty(window, '__fillAttrs', {
  configurable: true,
  get: () => (attrs) => { window.__received = attrs; return answer === 'undefined' ? undefined : answer; },
  set: () => {},
})"""


@pytest.mark.parametrize("answer", ["undefined", {}, {"log": []}, "text", ["OK"]])
def test_attribute_answers_without_lines(korvo, form_page, templates, tmp_path, answer):
    product = template_product(tmp_path, templates, "attr.品牌 = 无品牌\nattr.风格 = 通勤|简约\n")
    form_page.evaluate(PAGE_FUNCTION, answer)
    korvo._step_fill_attrs(product)
    assert korvo.log_lines == ["从模板加载 2 个属性", "属性填入完成"]
    # The page function got the list itself, Chinese text intact.
    assert form_page.evaluate("() => window.__received") == [
        {"name": "品牌", "values": ["无品牌"]}, {"name": "风格", "values": ["通勤", "简约"]}]


def test_attribute_script_that_cannot_be_installed(korvo, form_page, templates, tmp_path):
    product = template_product(tmp_path, templates, "attr.品牌 = 无品牌\n")
    form_page.evaluate("""() => Object.defineProperty(window, '__fillAttrs', {
        configurable: true, get: () => undefined, set: () => { throw new Error('页面拒绝脚本'); } })""")
    with pytest.raises(Exception, match="页面拒绝脚本") as err:
        korvo._step_fill_attrs(product)
    assert korvo.log_lines[-1] == f"JS file inject failed (fill_attrs_krv.js): {err.value}"


# ---- step 6: product code -----------------------------------------------------------------

@pytest.mark.parametrize("code, field, line", [
    (" AB-12 \u3000", "AB-12", "JS填充 [货号]: AB-12"),
    ("it's\\no'; alert(1); '", "it's\\no'; alert(1); '", "JS填充 [货号]: it's\\no'; alert(1); '"),
    ("A\nB\r\n", "AB", "JS填充 [货号]: A\nB"),
    ("A\r\nB", "AB", "JS填充 [货号]: A\r\nB"),
])
def test_product_code(korvo, open_korvo_form, code, field, line):
    page = open_korvo_form()
    korvo._step_fill_product_code(Product(property_library=code))
    assert sim_state(page)["values"]["product_code"] == field
    assert korvo.log_lines == [line]


@pytest.mark.parametrize("product", [Product(property_library=""), Product(property_library=" \t "),
                                     Product(property_library=None), object()])
def test_product_code_skipped(korvo, open_korvo_form, product):
    page = open_korvo_form()
    korvo._step_fill_product_code(product)
    assert korvo.log_lines == ["货号为空，跳过"]
    assert sim_state(page)["values"]["product_code"] == ""


@pytest.mark.parametrize("label, found", [
    ("padded", True), ("colon", False), ("stray_first", False), ("no_input", False)])
def test_product_code_field_by_its_label(korvo, open_korvo_form, label, found):
    page = open_korvo_form(product_code_label=label)
    if found:
        korvo._step_fill_product_code(Product(property_library="X-1"))
        assert sim_state(page)["values"]["product_code"] == "X-1"
        return
    with pytest.raises(RuntimeError, match="^未找到货号输入框（label=商品货号）$"):
        korvo._step_fill_product_code(Product(property_library="X-1"))
    assert korvo.log_lines == []
    assert sim_state(page)["values"]["product_code"] == ""
