"""Steps 12.5, 12.51 and 12.6 of the second module on the simulated publish form: the spec
template filled through fill_specs_krv.js (with the host's filler as fallback), the page specs
read back through specs_krv.js and compared with the template, the size chart switched off in
each of its forms, and a whole publish run with its spec blocks refilled."""
from __future__ import annotations

import os
import re

import pytest

from helpers import SETUP_MS, Product, korvo_spying_host, roomy, sim_state, spec_state
from korvo_sample import sample_product
from products import image

FILES = ["1-黑色.jpg", "2-白色.jpg", "10-红色.jpg"]
THREE_SPECS = ("spec = 颜色\nsmart_sku = true\n"
               "spec = 尺码\nvalues = S, L\n"
               "spec = 款式\nvalues = A款, B款\n")


def sku_folder(folder, files=FILES) -> None:
    for name in files:
        image(os.path.join(folder, "SKU", name), (60, 60))


@pytest.fixture
def spec_product(tmp_path, templates):
    """A product with three SKU images, bound to the spec template "S-1"."""
    folder = str(tmp_path / "商品")
    sku_folder(folder)
    return Product(folder, template_bindings={"spec": "S-1"})




# ---- step 12.5 --------------------------------------------------------------------------------

def test_template_specs_fill_the_blocks_after_the_sku_images(korvo, open_korvo_form, templates, spec_product):
    templates.spec("S-1", THREE_SPECS)
    page = open_korvo_form(spec_blocks=[{"kind": "color", "rows": ["旧色"]}, "size",
                                        {"kind": "custom", "rows": ["旧款", "再旧"]}])
    korvo._step_handle_specs(spec_product)
    korvo.log_lines.clear()

    korvo._step_fill_specs(spec_product)

    assert korvo.log_lines == ["从模板加载 3 个规格", "规格填入完成",
                               "SKIP 颜色: 规格值来自SKU图片\nOK 尺码=S|L\nOK 款式=A款|B款"]
    assert korvo._scrape_page_specs() == {"specs": [
        {"name": "颜色", "values": ["黑色", "白色", "红色"], "notes": ["", "", ""]},
        {"name": "尺码", "values": ["S", "L"], "notes": ["", ""]},
        {"name": "款式", "values": ["A款", "B款"], "notes": ["", ""]}]}
    assert not hasattr(korvo, "spec_notes_filled")


def test_template_values_and_notes_replace_the_colour_rows(korvo, open_korvo_form, templates, spec_product):
    templates.spec("S-1", "spec = 颜色\nvalues = 红色, 蓝色\nnotes = 偏大, 标准\n")
    page = open_korvo_form(spec_blocks=["color", "size"])
    korvo._step_handle_specs(spec_product)

    korvo._step_fill_specs(spec_product)

    rows = spec_state(page)["blocks"][0]["rows"]
    assert [(r["name"], r["note"]) for r in rows] == [("红色", "偏大"), ("蓝色", "标准"), ("", "")]
    assert korvo._scrape_page_specs()["specs"][0] == {"name": "颜色", "values": ["红色", "蓝色"], "notes": ["偏大", "标准"]}


def test_template_fill_on_an_added_spec_type(korvo, open_korvo_form, templates, spec_product):
    templates.spec("S-1", "spec = 颜色\nvalues = 红色\nnotes = 显瘦\nsmart_sku = true\nspec = 尺码\nvalues = S\n")
    page = open_korvo_form(spec_blocks=[])
    korvo._step_handle_specs(spec_product)

    korvo._step_fill_specs(spec_product)

    assert korvo.log_lines[-2:] == ["规格填入失败: SKIP 颜色: 规格值来自SKU图片\nFAIL 尺码: 页面无第2个规格",
                                    "SKIP 颜色: 规格值来自SKU图片\nFAIL 尺码: 页面无第2个规格"]
    assert korvo._scrape_page_specs() == {"specs": [{"name": "颜色", "values": ["黑色", "白色", "红色"], "notes": ["", "", ""]}]}
    assert not hasattr(korvo, "spec_notes_filled")  # a failed fill is only logged


LONG = ["第%03d行" % i + "x" * 95 for i in range(6)]  # 6 lines of 100 characters


@pytest.mark.parametrize("page_side, lines", [
    pytest.param("Object.defineProperty(window, '__fillSpecs', {set() { throw new Error('脚本被拦截'); }})",
                 ["JS 文件注入失败 (fill_specs_krv.js): ", "脚本被拦截", "，尝试 Playwright 兜底"], id="injection-fails"),
    pytest.param("Object.defineProperty(window, '__fillSpecs', {get: () => () => { throw new Error('填入出错'); }, set() {}})",
                 ["JS填入规格失败: ", "填入出错", "，降级到 Playwright 兜底", "JS填入规格未返回有效结果，跳过 Phase 1 日志"],
                 id="call-throws"),
    pytest.param("Object.defineProperty(window, '__fillSpecs', {get: () => () => ({}), set() {}})",
                 ["JS填入规格未返回有效结果，跳过 Phase 1 日志"], id="empty-answer"),
    pytest.param("Object.defineProperty(window, '__fillSpecs', {get: () => () => undefined, set() {}})",
                 ["JS填入规格未返回有效结果，跳过 Phase 1 日志"], id="no-answer"),
    pytest.param("Object.defineProperty(window, '__fillSpecs', {get: () => () => 'done', set() {}})",
                 ["JS填入规格未返回有效结果，跳过 Phase 1 日志"], id="text-answer"),
])
def test_fallback_filler(korvo, open_korvo_form, templates, spec_product, page_side, lines):
    templates.spec("S-1", "spec = 颜色\nvalues = 红色\n")
    page = open_korvo_form()
    page.evaluate(f"() => {{ {page_side}; }}")

    korvo._step_fill_specs(spec_product)

    log = "\n".join(korvo.log_lines)
    assert korvo.log_lines[0] == "从模板加载 1 个规格"
    position = 0
    for piece in lines:
        position = log.index(piece, position)
    assert korvo.log_lines[-1] == "[host] _fill_spec_notes_py: 1 specs"
    assert korvo.spec_notes_filled == [{"name": "颜色", "values": ["红色"], "notes": [""], "smart_sku": False}]


def test_template_that_cannot_be_serialised_goes_to_the_fallback(korvo, open_korvo_form, templates,
                                                                  spec_product, monkeypatch):
    from scraper_tool.utils import template_io

    specs = [{"name": "颜色", "values": ["红色"], "notes": [""], "smart_sku": False}]
    monkeypatch.setattr(template_io, "parse_spec_template", lambda path: {"specs": specs, "read_at": object()})
    templates.spec("S-1", "")
    open_korvo_form()

    korvo._step_fill_specs(spec_product)

    assert korvo.log_lines == [
        "从模板加载 1 个规格", "JS填入规格失败: Object of type object is not JSON serializable，降级到 Playwright 兜底",
        "JS填入规格未返回有效结果，跳过 Phase 1 日志", "[host] _fill_spec_notes_py: 1 specs"]
    assert korvo.spec_notes_filled == specs


INJECTION_FAILS = "Object.defineProperty(window, '__fillSpecs', {set() { throw new Error('脚本被拦截'); }})"


@pytest.mark.parametrize("script_missing, page_side, error, lines", [
    pytest.param(True, None, FileNotFoundError, ["从模板加载 1 个规格"], id="fill-script-missing"),
    pytest.param(False, INJECTION_FAILS, RuntimeError,
                 ["从模板加载 1 个规格", "JS 文件注入失败 (fill_specs_krv.js): …"], id="fallback-filler-raises"),
])
def test_failures_that_leave_the_fill_step(korvo_module, fetcher, open_korvo_form, templates, spec_product, tmp_path,
                                           monkeypatch, script_missing, page_side, error, lines):
    class Host(korvo_module.KorvoUploader):
        def _fill_spec_notes_py(self, specs):
            raise RuntimeError("兜底填入失败")

    uploader = Host(fetcher)
    templates.spec("S-1", "spec = 颜色\nvalues = 红色\n")
    page = open_korvo_form()
    if script_missing:  # the application's script folder, four levels above the module, lacks it
        monkeypatch.setattr(korvo_module, "__file__", str(tmp_path / "app" / "services" / "uploader" / "korvo.so"))
    if page_side:
        page.evaluate(f"() => {{ {page_side}; }}")

    with pytest.raises(error):
        uploader._step_fill_specs(spec_product)

    assert [re.sub(r"(失败 \(fill_specs_krv.js\): ).*", r"\1…", line, flags=re.S) for line in uploader.log_lines] == lines


@pytest.mark.parametrize("answer, lines", [
    pytest.param({"success": False}, ["规格填入失败: "], id="failed-without-log"),
    pytest.param({"success": True, "log": ["一", "二"]}, ["规格填入完成", "一\n二"], id="done-with-two-lines"),
    pytest.param({"success": True, "log": LONG}, ["规格填入完成", "\n".join(LONG)[:500]], id="long-log-cut"),
    pytest.param({"success": 0, "log": LONG}, ["规格填入失败: " + "\n".join(LONG)[:300], "\n".join(LONG)[:500]],
                 id="failed-long-log-cut"),
])
def test_fill_answers(korvo, open_korvo_form, templates, spec_product, answer, lines):
    templates.spec("S-1", "spec = 颜色\nvalues = 红色\n")
    page = open_korvo_form()
    page.evaluate("(answer) => { Object.defineProperty(window, '__fillSpecs', {get: () => () => answer, set() {}}); }",
                  answer)

    korvo._step_fill_specs(spec_product)

    assert korvo.log_lines == ["从模板加载 1 个规格", *lines]
    assert not hasattr(korvo, "spec_notes_filled")


@pytest.mark.parametrize("binding, files, lines", [
    pytest.param("S-1", {}, ["未找到匹配的规格模板，跳过填入规格"], id="no-template"),
    pytest.param("S-1", {"S-1": "# 没有规格\n"}, [], id="template-without-specs"),
    pytest.param("  ", {"P-1": "spec = 颜色\nvalues = 红色\n"}, ["从模板加载 1 个规格", "规格填入完成"],
                 id="blank-binding-then-item-number"),
    pytest.param("../外面", {"../外面": "spec = 颜色\nvalues = 红色\n"}, ["未找到匹配的规格模板，跳过填入规格"],
                 id="name-leaving-the-folder"),
])
def test_spec_template_lookup(korvo, open_korvo_form, templates, tmp_path, binding, files, lines):
    for name, text in files.items():
        templates.spec(name, text)
    product = Product(str(tmp_path), template_bindings={"spec": binding}, property_library="P-1")
    open_korvo_form()

    korvo._step_fill_specs(product)

    if lines:
        assert korvo.log_lines[:len(lines)] == lines
    else:
        assert korvo.log_lines == []


# ---- the page specs -----------------------------------------------------------------------------

def test_page_specs_of_every_block_kind(korvo, open_korvo_form):
    page = open_korvo_form(spec_blocks=[
        {"kind": "color", "rows": ["黑色", " 白色 "], "notes": ["偏大", ""]},
        {"kind": "size", "sizes": [["S", True], ["M", False], ["L", True]]},
        {"kind": "custom", "rows": ["甲", "", "乙"]}])
    page.fill('input[placeholder="自定义尺码"]', "均码", timeout=SETUP_MS)
    page.locator(".package-item-container.custom > div > label").click(timeout=SETUP_MS)

    assert korvo._scrape_page_specs() == {"specs": [
        {"name": "颜色", "values": ["黑色", " 白色 "], "notes": ["偏大", ""]},
        {"name": "尺码", "values": ["S", "L", "均码"], "notes": ["", "", ""]},
        {"name": "款式", "values": ["甲", "乙"], "notes": ["", ""]}]}


def test_page_specs_of_a_form_without_blocks(korvo, open_korvo_form):
    open_korvo_form(spec_blocks=[])
    assert korvo._scrape_page_specs() == {"specs": []}


# ---- step 12.51: the comparison on this form ------------------------------------------------------

TAG = "[比对规格] "


def compared(log):
    """The comparison's lines after the raw page data, without their tag."""
    start = next(i for i, line in enumerate(log) if line.startswith(TAG + "页面原始数据: "))
    return [line[len(TAG):] for line in log[start + 1:]]


def test_comparison_passes_after_the_fill(korvo, open_korvo_form, templates, spec_product):
    templates.spec("S-1", "spec = 颜色\nvalues = 红色, 蓝色\nnotes = 偏大, 标准\nspec = 尺码\nvalues = S, L\n")
    open_korvo_form(spec_blocks=["color", "size"])
    korvo._step_handle_specs(spec_product)
    korvo._step_fill_specs(spec_product)
    korvo.log_lines.clear()

    korvo._verify_filled_specs(spec_product)

    assert korvo.log_lines[:3] == [TAG + "抓取页面规格信息...", TAG + "页面抓取到 2 个规格", TAG + "模板共有 2 个规格"]
    assert compared(korvo.log_lines) == [
        "── 规格[0] name=颜色 ──", "  模板values(2): ['红色', '蓝色']", "  页面values(2): ['红色', '蓝色']",
        "  ✓ values 完全匹配", "  模板notes(2): ['偏大', '标准']", "  页面notes(2): ['偏大', '标准']",
        "  ✓ notes 完全匹配",
        "── 规格[1] name=尺码 ──", "  模板values(2): ['S', 'L']", "  页面values(2): ['S', 'L']",
        "  ✓ values 完全匹配", "  − 模板无备注，跳过备注比对", "✓ 全部规格比对通过"]


def test_comparison_finds_a_row_the_clearing_could_not_delete(korvo, open_korvo_form, templates, spec_product):
    templates.spec("S-1", "spec = 颜色\nvalues = 黑色, 白色, 红色\n")
    open_korvo_form(spec_blocks=[{"kind": "color", "rows": ["旧色"], "delete": "stuck"}, "size"])
    korvo._step_handle_specs(spec_product)
    korvo.log_lines.clear()

    with pytest.raises(Exception, match="^规格比对失败：页面规格与模板不一致，请检查$"):
        korvo._verify_filled_specs(spec_product)

    assert compared(korvo.log_lines) == [
        "── 规格[0] name=颜色 ──", "  模板values(3): ['黑色', '白色', '红色']",
        "  页面values(4): ['旧色', '黑色', '白色', '红色']", "  ✗ values数量不一致: 页面4 vs 模板3",
        "  ✗ 页面多出规格值(旧数据未清理?): ['旧色']", "⚠ 规格比对失败，存在差异！"]


# ---- step 12.6 ----------------------------------------------------------------------------------

@pytest.mark.parametrize("knob, lines, after, sleeps", [
    pytest.param("on", ["已点击停用尺码表", "已确认停用尺码表"], "off", [(500, 1000), (300, 500)], id="popover"),
    pytest.param("off", ["未找到停用尺码表链接，跳过"], "off", [], id="already-off"),
    pytest.param("none", ["尺码表区域不存在，跳过停用尺码表"], "none", [], id="no-size-chart"),
    pytest.param("stuck", ["已点击停用尺码表", "确认停用按钮未出现，可能已停用或弹窗未加载"], "on", [(500, 1000)],
                 id="popover-never-opens"),  # waits out the confirm button's 5 s
])
def test_size_chart_off(korvo, open_korvo_form, knob, lines, after, sleeps):
    page = open_korvo_form(size_chart=knob)

    korvo._step_disable_size_chart(Product())

    assert korvo.log_lines == lines
    state = sim_state(page)
    assert state["size_chart"] == after
    assert state["clicks"].get("size_chart_disable", 0) == (1 if knob in ("on", "stuck") else 0)
    assert korvo.sleeps == sleeps


# ---- a whole run ----------------------------------------------------------------------------------

def test_publish_refills_the_spec_blocks(korvo_module, fetcher, backoffice, tmp_path, templates):
    roomy(fetcher)
    backoffice.set("korvo", spec_blocks=["color", "size", "custom"])
    uploader = korvo_spying_host(korvo_module.KorvoUploader)(fetcher)
    product = sample_product(tmp_path, templates)
    sku_folder(product.folder_path)
    product.template_bindings["spec"] = "S-1"
    templates.spec("S-1", THREE_SPECS)

    assert uploader.publish_product(product, {}) == (True, 0, "")

    colour, size, custom = uploader.spec_state["blocks"]
    assert [(r["name"], r["files"]) for r in colour["rows"]] == [
        ("黑色", ["1-黑色.jpg"]), ("白色", ["2-白色.jpg"]), ("红色", ["10-红色.jpg"]), ("", [])]
    assert [s["text"] for s in size["sizes"] if s["ticked"]] == ["S", "L"]
    assert [r["name"] for r in custom["rows"]] == ["A款", "B款"]
    assert uploader.form_state["size_chart"] == "off"
    log = uploader.log_lines
    assert "规格填入完成" in log[log.index("[步骤12.5/21] 填入规格"):log.index("[步骤12.51/21] 比对规格")]
    assert "[比对规格] ✓ 全部规格比对通过" in log[log.index("[步骤12.51/21] 比对规格"):]
