"""Steps 2.5 to 5 of the first module on the simulated publish form: required-only view,
title, short title, attributes with the hang-tag image, product code."""
from __future__ import annotations

import os

import pytest

from conftest import HOST_ROOT
from helpers import Product, sim_state
from products import image, product_folder

FORM_PATH = "/ffa/g/create?cid=1001"


@pytest.fixture
def uploader(vexlo):
    vexlo._settings = {}
    return vexlo


# ---- step 2.5 ----------------------------------------------------------------------------

@pytest.mark.parametrize("mode, lines, clicks, after", [
    ("off", ["已关闭，无需操作"], 0, "false"),
    ("no_attr", ["已关闭，无需操作"], 0, None),
    ("on", ["已开启，点击关闭...", "已关闭，无需操作"], 1, "false"),
    ("stuck", ["已开启，点击关闭...", "关闭可能失败，继续执行"], 1, "true"),
    ("absent", ["未找到开关，跳过"], 0, None),
])
def test_required_only_switch(uploader, open_vexlo_form, mode, lines, clicks, after):
    page = open_vexlo_form(required_only=mode)
    assert uploader._step_disable_required_only() is None
    assert uploader.log_lines == ["[只看必填] " + x for x in ["检测中...", *lines]]
    assert sim_state(page)["clicks"].get("required_only", 0) == clicks
    switch = page.locator('div.styles_actions__O6PAM button[role="switch"]')
    if mode != "absent":
        assert switch.get_attribute("aria-checked") == after
    assert uploader.sleeps.count((200, 300)) == (10 if mode == "stuck" else clicks)


def test_required_only_page_error_is_only_logged(uploader, fetcher):
    fetcher._page.close()
    uploader._step_disable_required_only()
    assert uploader.log_lines[0] == "[只看必填] 检测中..."
    assert uploader.log_lines[1].startswith("[只看必填] 异常: ") and uploader.log_lines[1].endswith("，跳过")


# ---- step 3 ------------------------------------------------------------------------------

def test_title_typed_in_step1_is_not_typed_again(uploader, open_vexlo_form, capsys, tmp_path):
    page = open_vexlo_form()
    uploader._title_filled_in_pre_publish = True
    uploader._step_fill_title(Product(product_folder(tmp_path)), 0)
    assert uploader.log_lines == ["标题已在预发布界面填入，跳过步骤3"]
    assert capsys.readouterr().out == ""
    assert sim_state(page)["values"]["title"] == ""


def test_title_adopts_the_form_tab_prints_diagnostics_and_types(uploader, backoffice, fetcher, open_vexlo_form,
                                                                capsys, tmp_path):
    form = open_vexlo_form()
    other = fetcher._context.new_page()
    other.goto(backoffice.url("vexlo", "/ffa/g/list?tab=all"))
    uploader._page = other
    product = Product(product_folder(tmp_path, titles=("第一个标题", "第二个标题", "第三个标题")))

    uploader._step_fill_title(product, 4.9)  # fission index 4 -> the second title

    assert uploader._page is form and fetcher._page is form
    assert sim_state(form)["values"]["title"] == "第二个标题"
    assert uploader.log_lines == ["填写标题前显式切换到: " + form.url[:80],
                                  "标题库共3条，取第2条: 第二个标题...", "JS填充 [标题]: 第二个标题..."]
    out = capsys.readouterr().out.split("\n")
    assert out[:8] == [
        "", "[诊断] === 填写标题前页面状态 ===", "[诊断] self._page.url: " + form.url,
        "[诊断] self._page.title: 发布商品", "[诊断] 所有标签页 (2):",
        "  Tab[0]: url=" + form.url + ", title=发布商品 <<< ACTIVE",
        "  Tab[1]: url=" + other.url + ", title=商品管理 ",
        "[诊断] #pg-title-input存在: 1",
    ]
    assert out[8:] == ["[诊断] ========================", "", ""]


def test_title_keeps_a_current_page_with_the_form_address(uploader, backoffice, fetcher, open_vexlo_form, tmp_path):
    first = open_vexlo_form()
    second = fetcher._context.new_page()
    second.goto(first.url)
    uploader._page = second
    uploader._step_fill_title(Product(product_folder(tmp_path, titles=("标题甲",))))
    assert uploader._page is second and fetcher._page is first
    assert not any(x.startswith("填写标题前显式切换到") for x in uploader.log_lines)
    assert sim_state(second)["values"]["title"] == "标题甲"
    assert sim_state(first)["values"]["title"] == ""


def test_title_missing_from_the_library_fails_the_step(uploader, open_vexlo_form, tmp_path):
    page = open_vexlo_form()
    with pytest.raises(RuntimeError, match="^无法获取商品标题$"):
        uploader._step_fill_title(Product(product_folder(tmp_path, titles=())), 0)
    assert sim_state(page)["values"]["title"] == ""
    assert (500, 1000) in uploader.sleeps


# ---- step 4 ------------------------------------------------------------------------------

LONG_TITLE = "春季新款纯棉短袖宽松百搭显瘦上衣"  # 16 wide characters: width 24 keeps 12


@pytest.mark.parametrize("settings, titles, typed, line", [
    ({}, (LONG_TITLE,), None, "短标题设置: 不设置，跳过"),
    ({"short_title_mode": 0.0, "short_title_fixed": "固定"}, (LONG_TITLE,), None, "短标题设置: 不设置，跳过"),
    ({"short_title_mode": False}, (LONG_TITLE,), None, "短标题设置: 不设置，跳过"),
    ({"short_title_mode": 1}, (LONG_TITLE, "第二"), LONG_TITLE[:12], None),
    ({"short_title_mode": True}, ("A" + LONG_TITLE,), "A" + LONG_TITLE[:11], None),
    ({"short_title_mode": 1}, (), None, "短标题: 无标题内容，跳过"),
    ({"short_title_mode": "1", "short_title_fixed": "  固定短标题\u3000"}, (LONG_TITLE,), "固定短标题", None),
    ({"short_title_mode": 2, "short_title_fixed": "   "}, (LONG_TITLE,), None, "短标题: 固定短标题为空，跳过"),
    ({"short_title_mode": 2}, (LONG_TITLE,), None, "短标题: 固定短标题为空，跳过"),
])
def test_short_title_modes(uploader, open_vexlo_form, tmp_path, settings, titles, typed, line):
    page = open_vexlo_form()
    uploader._settings = {"title_selection_mode": "按顺序选取"}
    uploader._step_fill_short_title(Product(product_folder(tmp_path, titles=titles)), settings)
    assert sim_state(page)["values"]["short_title"] == (typed or "")
    if line:
        assert uploader.log_lines[-1] == line
    else:
        assert uploader.log_lines[-1] == f"JS填充 [短标题]: {typed}..."


def test_short_title_field_missing_is_not_an_error(uploader, open_vexlo_form, tmp_path):
    page = open_vexlo_form(absent=["短标题"])
    assert sim_state(page)["ready"]
    uploader._step_fill_short_title(Product(str(tmp_path)), {"short_title_mode": 2, "short_title_fixed": "短"})
    assert uploader.log_lines[-1].startswith("JS填充失败 [短标题]: 未找到选择器 ")
    with pytest.raises(TypeError, match="settings"):
        uploader._step_fill_short_title(Product(str(tmp_path)), None)


# ---- step 4.5 ----------------------------------------------------------------------------

ATTRS = """\
category = 女装>上衣>T恤
hangtag = 吊牌.png
attr.品牌 = 无品牌
attr.材质 = 棉|氨纶
attr.风格 = 通勤|简约
attr.产地 = 中国
attr.适用季节 = 秋天
"""


def test_attributes_filled_by_the_page_script_and_hang_tag_uploaded(uploader, open_vexlo_form, templates):
    templates.attr("A1", ATTRS)
    templates.hang_tag("吊牌.png")
    page = open_vexlo_form()

    uploader._step_fill_attrs(Product("", property_library="A1"))

    state = sim_state(page)
    assert {k: v for k, v in state["values"].items() if k.startswith("attr:")} == {
        "attr:品牌": "无品牌", "attr:材质": "棉、氨纶", "attr:风格": ["通勤", "简约"], "attr:适用季节": ""}
    assert state["files"]["吊牌图"] == ["吊牌.png"]
    js_path = os.path.join(HOST_ROOT, "scraper_tool", "scraper_js", "fill_attrs_vexlo.js")
    with open(js_path, encoding="utf-8") as f:
        js_len = len(f.read())
    assert uploader.log_lines == [
        "[ATTR-DEBUG] tpl_path=" + os.path.join(templates.attr_dir, "A1.txt"),
        "[ATTR-DEBUG] attrs len=5",
        "从模板加载 5 个属性",
        f"[ATTR-DEBUG] js_path={js_path} exists=True",
        f"[ATTR-DEBUG] js_code len={js_len}",
        "[ATTR-DEBUG] calling __fillAttrs with 5 attrs",
        "属性填入结果: OK=3  total=5",
        "OK 品牌=无品牌\nOK 材质=棉、氨纶\nOK 风格=通勤|简约\nSKIP 产地: 页面无此属性\nFAIL 适用季节: 无选项 秋天",
        "吊牌图上传成功",
    ]


@pytest.mark.parametrize("bindings, code, name, files, used", [
    pytest.param(None, "X1", "衬衫", ["X1"], "X1", id="item-number"),
    pytest.param({"vx": " X1 "}, "", "", ["X1"], "X1", id="binding-stripped"),
    pytest.param({"vx": "   "}, "X1", "", ["X1"], "X1", id="blank-binding-tries-dot-txt"),
    pytest.param({"vx": "   "}, "X1", "", ["", "X1"], "", id="dot-txt-exists"),
    pytest.param({"vx": "A"}, "X1", "衬衫", ["A", "X1", "衬衫"], "A", id="first-existing-wins"),
    pytest.param({"kr": "A"}, None, "衬衫", ["A", "衬衫"], "衬衫", id="display-name"),
    pytest.param({}, "", "", [], None, id="no-candidate"),
    pytest.param({}, "../outside", "", [], None, id="name-leaving-the-folder"),
    pytest.param({"vx": "坏\x00名"}, "X1", "", ["X1"], "X1", id="name-that-cannot-exist-is-passed"),
])
def test_attribute_template_lookup(uploader, open_vexlo_form, templates, bindings, code, name, files, used):
    for f in files:
        templates.attr(f, "attr.材质 = 棉\n")
    with open(os.path.join(os.path.dirname(templates.attr_dir), "outside.txt"), "w") as f:
        f.write("attr.材质 = 麻\n")
    open_vexlo_form()
    product = Product("", property_library=code, display_name=name, template_bindings=bindings)
    uploader._step_fill_attrs(product)
    if used is None:
        names = [x.strip() for x in ((bindings or {}).get("vx"), code, name) if x]
        assert uploader.log_lines == [f"[ATTR-DEBUG] names={names!r}", "未找到匹配的属性模板，跳过填入属性"]
    else:
        assert uploader.log_lines[0] == "[ATTR-DEBUG] tpl_path=" + os.path.join(templates.attr_dir, used + ".txt")


@pytest.mark.parametrize("hangtag, uploaded", [
    pytest.param("sub/吊牌.png", "吊牌.png", id="inside-a-subfolder"),
    pytest.param("../外部.png", None, id="parent-folder"),
    pytest.param("ABSOLUTE", None, id="absolute-path"),
    pytest.param("链接.png", None, id="link-leading-out"),
    pytest.param("缺失.png", None, id="missing-file"),
    pytest.param("sub", None, id="a-folder"),
    pytest.param("吊\x00牌.png", None, id="name-that-cannot-exist"),
])
def test_hang_tag_only_from_inside_its_folder(uploader, open_vexlo_form, templates, tmp_path, hangtag, uploaded):
    outside = image(tmp_path / "外部.png")
    os.makedirs(os.path.dirname(templates.hang_tag_dir), exist_ok=True)
    image(os.path.join(os.path.dirname(templates.hang_tag_dir), "外部.png"))
    templates.hang_tag("sub/吊牌.png")
    os.symlink(outside, os.path.join(templates.hang_tag_dir, "链接.png"))
    templates.attr("A1", "attr.材质 = 棉\nhangtag = " + (outside if hangtag == "ABSOLUTE" else hangtag) + "\n")
    page = open_vexlo_form()
    uploader._step_fill_attrs(Product("", property_library="A1"))
    assert sim_state(page)["files"].get("吊牌图") == ([uploaded] if uploaded else None)
    assert ("吊牌图上传成功" in uploader.log_lines) == bool(uploaded)
    assert not any(x.startswith("吊牌图上传失败") for x in uploader.log_lines)


def test_hang_tag_upload_failure_is_only_logged(uploader, open_vexlo_form, templates):
    templates.attr("A1", "attr.材质 = 棉\nhangtag = 吊牌.png\n")
    templates.hang_tag("吊牌.png")
    page = open_vexlo_form(hangtag_inputs=2)
    uploader._step_fill_attrs(Product("", property_library="A1"))
    assert uploader.log_lines[-1].startswith("吊牌图上传失败: ")
    assert "strict mode violation" in uploader.log_lines[-1]
    assert sim_state(page)["values"]["attr:材质"] == "棉"


def test_empty_attribute_list_skips_the_hang_tag_too(uploader, open_vexlo_form, templates):
    templates.attr("A1", "category = 女装\nhangtag = 吊牌.png\n")
    templates.hang_tag("吊牌.png")
    page = open_vexlo_form()
    uploader._step_fill_attrs(Product("", property_library="A1"))
    assert uploader.log_lines[1:] == ["[ATTR-DEBUG] attrs len=0", "属性模板为空，跳过"]
    assert "吊牌图" not in sim_state(page)["files"]


# ---- step 5 ------------------------------------------------------------------------------

MISSING = object()


@pytest.mark.parametrize("code, typed", [
    (" HX-2024 ", "HX-2024"),
    ("货号\u3000A1", "货号\u3000A1"),
    ("", None),
    ("   ", None),
    (None, None),
    (MISSING, None),
])
def test_product_code(uploader, open_vexlo_form, code, typed):
    page = open_vexlo_form()
    product = Product("")
    if code is MISSING:
        del product.property_library
    else:
        product.property_library = code
    uploader._step_fill_product_code(product)
    assert sim_state(page)["values"]["product_code"] == (typed or "")
    assert uploader.log_lines == ([f"JS填充 [货号]: {typed}..."] if typed else ["货号为空，跳过"])
    assert uploader.sleeps == []


def test_product_code_field_missing_is_not_an_error(uploader, open_vexlo_form):
    page = open_vexlo_form(absent=["货号"])
    assert sim_state(page)["ready"]
    uploader._step_fill_product_code(Product("", property_library="A1"))
    assert uploader.log_lines == ['JS填充失败 [货号]: 未找到选择器 [attr-field-id="货号"] input.ecom-g-input']
