"""The spec comparison both uploaders run after filling the template's specs: the page's specs,
read back through the host's scrape script, against the product's spec template. Every case
runs on both modules, each with its own marks and its own scrape script."""
from __future__ import annotations

import json

import pytest

from helpers import Product

MARKS = {"vexlo": {"x": "?", "ok": "?", "none": "?", "warn": "?"},
         "korvo": {"x": "✗", "ok": "✓", "none": "−", "warn": "⚠"}}
SCRIPTS = {"vexlo": "specs_vexlo.js", "korvo": "specs_krv.js"}
TAG = "[比对规格] "
MISMATCH = "规格比对失败：页面规格与模板不一致，请检查"


@pytest.fixture(params=["vexlo", "korvo"])
def platform(request):
    return request.param


@pytest.fixture
def uploader(request, platform, fetcher):
    return request.getfixturevalue(platform)


@pytest.fixture
def product(templates, tmp_path):
    return Product(str(tmp_path), display_name="规格商品", template_bindings={"spec": "规格模板"})


def spec(values, notes=None, name="x"):
    return {"name": name, "values": values, "notes": notes if notes is not None else [""] * len(values)}


def marked(platform, lines):
    return [TAG + line.format(**MARKS[platform]) for line in lines]


def compared_lines(log):
    """The lines after the raw page data, up to the closing line."""
    start = next(i for i, line in enumerate(log) if line.startswith(TAG + "页面原始数据: "))
    return log[start + 1:-1]


COLOUR_SIZE = "spec = 颜色\nvalues = 红色, 蓝色\nnotes = 偏大, 标准\nspec = 尺码\nvalues = S, M\n"

CASES = {
    "all equal": (
        COLOUR_SIZE,
        [spec(["红色", "蓝色"], ["偏大", "标准"]), spec(["S", "M"])],
        ["── 规格[0] name=颜色 ──", "  模板values(2): ['红色', '蓝色']", "  页面values(2): ['红色', '蓝色']",
         "  {ok} values 完全匹配", "  模板notes(2): ['偏大', '标准']", "  页面notes(2): ['偏大', '标准']",
         "  {ok} notes 完全匹配",
         "── 规格[1] name=尺码 ──", "  模板values(2): ['S', 'M']", "  页面values(2): ['S', 'M']",
         "  {ok} values 完全匹配", "  {none} 模板无备注，跳过备注比对"],
        True),
    "smart SKU first spec passes over the page's first spec": (
        "spec = 颜色\nsmart_sku = true\nspec = 尺码\nvalues = S, M\n",
        [spec(["图一", "图二"]), spec(["S", "M"], [])],
        ["── 规格[0] name=颜色 ──", "  smart_sku=true，跳过比对（由智能SKU识别处理）",
         "── 规格[1] name=尺码 ──", "  模板values(2): ['S', 'M']", "  页面values(2): ['S', 'M']",
         "  {ok} values 完全匹配", "  {none} 模板无备注，跳过备注比对"],
        True),
    "too few page specs; a later smart SKU spec is compared": (
        "spec = 颜色\nvalues = 红色\nspec = 尺码\nvalues = S\nsmart_sku = true\nspec = 款式\nvalues = A\n",
        [spec(["红色"])],
        ["── 规格[0] name=颜色 ──", "  模板values(1): ['红色']", "  页面values(1): ['红色']",
         "  {ok} values 完全匹配", "  {none} 模板无备注，跳过备注比对",
         "── 规格[1] name=尺码 ──", "  {x} 页面规格数量不足 (需要第2个，但页面只有1个)",
         "── 规格[2] name=款式 ──", "  {x} 页面规格数量不足 (需要第2个，但页面只有1个)"],
        False),
    "old values left on the page; the next spec is still compared": (
        COLOUR_SIZE,
        [spec(["红色", "旧色", "蓝色", "旧色"], ["偏大", "", "标准", ""]), spec(["S", "L"])],
        ["── 规格[0] name=颜色 ──", "  模板values(2): ['红色', '蓝色']",
         "  页面values(4): ['红色', '旧色', '蓝色', '旧色']", "  {x} values数量不一致: 页面4 vs 模板2",
         "  {x} 页面多出规格值(旧数据未清理?): ['旧色', '旧色']",
         "── 规格[1] name=尺码 ──", "  模板values(2): ['S', 'M']", "  页面values(2): ['S', 'L']",
         "  {x} values[1]: 页面='L' vs 模板='M'"],
        False),
    "fewer page values": (
        "spec = 尺码\nvalues = S, M, L\n",
        [spec(["S", "M"])],
        ["── 规格[0] name=尺码 ──", "  模板values(3): ['S', 'M', 'L']", "  页面values(2): ['S', 'M']",
         "  {x} values数量不一致: 页面2 vs 模板3"],
        False),
    "values in another order; notes are then not compared": (
        "spec = 尺码\nvalues = S, M, L\nnotes = 小, 中, 大\n",
        [spec(["M", "S", "L"], ["错", "错", "错"])],
        ["── 规格[0] name=尺码 ──", "  模板values(3): ['S', 'M', 'L']", "  页面values(3): ['M', 'S', 'L']",
         "  {x} values[0]: 页面='M' vs 模板='S'", "  {x} values[1]: 页面='S' vs 模板='M'"],
        False),
    "blanks around a value differ, around a note they do not": (
        "spec = 颜色\nvalues = 红色\nnotes = 偏大\nspec = 尺码\nvalues = S\n",
        [spec(["红色"], ["  偏大\u3000"]), spec([" S"])],
        ["── 规格[0] name=颜色 ──", "  模板values(1): ['红色']", "  页面values(1): ['红色']",
         "  {ok} values 完全匹配", "  模板notes(1): ['偏大']", "  页面notes(1): ['  偏大\\u3000']",
         "  {ok} notes 完全匹配",
         "── 规格[1] name=尺码 ──", "  模板values(1): ['S']", "  页面values(1): [' S']",
         "  {x} values[0]: 页面=' S' vs 模板='S'"],
        False),
    "a note differs": (
        COLOUR_SIZE,
        [spec(["红色", "蓝色"], ["偏小", None]), spec(["S", "M"])],
        ["── 规格[0] name=颜色 ──", "  模板values(2): ['红色', '蓝色']", "  页面values(2): ['红色', '蓝色']",
         "  {ok} values 完全匹配", "  模板notes(2): ['偏大', '标准']", "  页面notes(2): ['偏小', None]",
         "  {x} notes[0]: 页面='偏小' vs 模板='偏大'", "  {x} notes[1]: 页面='' vs 模板='标准'",
         "── 规格[1] name=尺码 ──", "  模板values(2): ['S', 'M']", "  页面values(2): ['S', 'M']",
         "  {ok} values 完全匹配", "  {none} 模板无备注，跳过备注比对"],
        False),
    "only the notes both lists hold are compared; an unnamed spec; quotes": (
        "spec =\nvalues = it's, 蓝色\nnotes = 偏大, 标准\n",
        [{"values": ["it's", "蓝色"], "notes": ["偏大"]}],
        ["── 规格[0] name=spec[0] ──", "  模板values(2): [\"it's\", '蓝色']",
         "  页面values(2): [\"it's\", '蓝色']", "  {ok} values 完全匹配",
         "  模板notes(2): ['偏大', '标准']", "  页面notes(1): ['偏大']", "  {ok} notes 完全匹配"],
        True),
}


@pytest.mark.parametrize("template, page_specs, lines, ok", CASES.values(), ids=CASES.keys())
def test_page_and_template_compared(uploader, platform, templates, scraper, product,
                                    template, page_specs, lines, ok):
    templates.spec("规格模板", template)
    scraper["answer"] = {"specs": page_specs}
    if ok:
        assert uploader._verify_filled_specs(product) is None
    else:
        with pytest.raises(Exception) as info:
            uploader._verify_filled_specs(product)
        assert type(info.value) is Exception and str(info.value) == MISMATCH
    log = uploader.log_lines
    raw = json.dumps(scraper["answer"], ensure_ascii=False, indent=2)
    n_specs = template.count("spec =")
    assert log[:4] == [TAG + "抓取页面规格信息...", TAG + f"页面抓取到 {len(page_specs)} 个规格",
                       TAG + f"模板共有 {n_specs} 个规格", TAG + "页面原始数据: " + raw]
    assert compared_lines(log) == marked(platform, lines)
    closing = "{ok} 全部规格比对通过" if ok else "{warn} 规格比对失败，存在差异！"
    assert log[-1] == "[比对规格] " + closing.format(**MARKS[platform])
    assert scraper["loaded"] == [SCRIPTS[platform]]


@pytest.mark.parametrize("answer", [None, {}, {"specs": None}, ["not", "a", "mapping"]])
def test_a_page_answer_without_specs_is_a_shortage(uploader, platform, templates, scraper, product, answer):
    templates.spec("规格模板", "spec = 尺码\nvalues = S\nspec = 颜色\nvalues = 红色\n")
    scraper["answer"] = answer
    with pytest.raises(Exception, match=MISMATCH):
        uploader._verify_filled_specs(product)
    assert uploader.log_lines[1] == TAG + "页面抓取到 0 个规格"
    assert compared_lines(uploader.log_lines) == marked(platform, [
        "── 规格[0] name=尺码 ──", "  {x} 页面规格数量不足 (需要第1个，但页面只有0个)",
        "── 规格[1] name=颜色 ──", "  {x} 页面规格数量不足 (需要第1个，但页面只有0个)"])


@pytest.mark.parametrize("template, line", [
    (None, "未找到模板文件，跳过比对"),
    ("# no spec yet\n", "模板无规格数据，跳过比对"),
])
def test_no_template_specs_skip_the_comparison(uploader, templates, scraper, product, template, line):
    if template is not None:
        templates.spec("规格模板", template)
    assert uploader._verify_filled_specs(product) is None
    assert uploader.log_lines == [TAG + line]
    assert scraper["loaded"] == []


def test_later_candidate_names_find_the_template(uploader, templates, scraper, tmp_path):
    templates.spec("货号A", "spec = 尺码\nvalues = S\n")
    scraper["answer"] = {"specs": [spec(["S"])]}
    product = Product(str(tmp_path), display_name="货号A", property_library="  ",
                      template_bindings={"spec": "不存在"})
    uploader._verify_filled_specs(product)
    assert uploader.log_lines[-1].endswith("全部规格比对通过")


def test_a_template_name_cannot_leave_the_template_folder(uploader, templates, scraper, tmp_path):
    with open(tmp_path / "outside.txt", "w", encoding="utf-8") as f:
        f.write("spec = 尺码\nvalues = S\n")
    product = Product(str(tmp_path), template_bindings={"spec": "../../outside"})
    uploader._verify_filled_specs(product)
    assert uploader.log_lines == [TAG + "未找到模板文件，跳过比对"]


def test_a_page_that_cannot_be_read_passes_the_step(uploader, templates, scraper, product):
    templates.spec("规格模板", "spec = 尺码\nvalues = S\n")
    scraper["body"] = "throw new Error('抓取脚本出错');"
    assert uploader._verify_filled_specs(product) is None
    assert uploader.log_lines[0] == TAG + "抓取页面规格信息..."
    assert uploader.log_lines[1].startswith(TAG + "抓取页面规格失败: ")
    assert "抓取脚本出错" in uploader.log_lines[1]
    assert len(uploader.log_lines) == 2


def test_raw_page_data_is_cut_at_2000_characters(uploader, templates, scraper, product):
    templates.spec("规格模板", "spec = 尺码\nvalues = S\n")
    scraper["answer"] = {"specs": [spec(["规格值%d" % i for i in range(300)])]}
    with pytest.raises(Exception, match=MISMATCH):
        uploader._verify_filled_specs(product)
    raw = json.dumps(scraper["answer"], ensure_ascii=False, indent=2)
    assert len(raw) > 2000
    assert uploader.log_lines[3] == TAG + "页面原始数据: " + raw[:2000]


def test_scraper_answers_the_page_unchanged(uploader, platform, scraper, fetcher):
    scraper["answer"] = {"specs": [spec(["红色"], ["偏大"], name="颜色")], "extra": 1}
    assert uploader._scrape_page_specs() == scraper["answer"]
    assert scraper["loaded"] == [SCRIPTS[platform]]
    assert fetcher._page.evaluate("typeof window.__scrapeSpecs") == "function"
