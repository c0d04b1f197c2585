"""Steps 11.5, 11.6 and 11.61 of the first module on the simulated publish form: the spec
template's types created and filled through the application's fill script, then read back
through the host's scrape script and compared with the template."""
from __future__ import annotations

import json

import pytest

from helpers import Product, lines_from, sim_state

COLOUR_BY_STEP_11 = {"name": "颜色", "values": ["红色", "蓝色"], "kind": "text"}
SMART_COLOUR_AND_SIZES = "spec = 颜色\nsmart_sku = true\nspec = 尺码\nvalues = S, M\nnotes = 偏大, 标准\n"


@pytest.fixture
def product(templates, tmp_path):
    def _make(template=None):
        if template is not None:
            templates.spec("规格", template)
        return Product(str(tmp_path), template_bindings={"spec": "规格"})

    return _make


def specs_of(page):
    return [{k: s[k] for k in ("name", "values", "notes")} for s in sim_state(page)["specs"]]


def test_template_types_created_filled_and_compared(vexlo, open_vexlo_form, product):
    page = open_vexlo_form(specs=[COLOUR_BY_STEP_11])
    p = product(SMART_COLOUR_AND_SIZES)

    assert vexlo._step_fill_specs(p) is None

    assert specs_of(page) == [{"name": "颜色", "values": ["红色", "蓝色"], "notes": ["", ""]},
                              {"name": "尺码", "values": ["S", "M"], "notes": ["偏大", "标准"]}]
    assert vexlo.log_lines[:6] == [
        "从模板加载 2 个规格", "_step_fill_specs: existing spec containers = 1",
        "_step_fill_specs: spec[0] smart_sku=true, skip create (handled by step 11)",
        "_step_fill_specs: creating spec type '尺码' for index 1",
        "_create_spec_type_vx: clicked add-button", "_create_spec_type_vx: clicked select to open dropdown"]
    tpl = {"specs": [{"name": "颜色", "values": [], "notes": [], "smart_sku": True},
                     {"name": "尺码", "values": ["S", "M"], "notes": ["偏大", "标准"], "smart_sku": False}]}
    assert lines_from(vexlo.log_lines, "_step_fill_specs: created spec type '尺码'") == [
        "_step_fill_specs: created spec type '尺码'", "_step_fill_specs: value boxes rendered, ready to fill",
        f"[DEBUG] JSON data length={len(json.dumps(tpl, ensure_ascii=False))} specs_count=2",
        "规格填入完成", "SKIP spec[0] 颜色: smart_sku\nOK spec[1] 尺码: values=2 notes=2"]

    vexlo.log_lines.clear()
    vexlo._step_fill_notes(p)
    assert vexlo.log_lines == ["填入备注: 已由 JS 在填入规格步骤中一并处理，跳过"]

    vexlo.log_lines.clear()
    assert vexlo._verify_filled_specs(p) is None
    assert vexlo.log_lines[-1] == "[比对规格] ? 全部规格比对通过"
    assert "[比对规格]   ? notes 完全匹配" in vexlo.log_lines


def test_old_values_left_on_the_form_fail_the_comparison(vexlo, open_vexlo_form, product):
    page = open_vexlo_form(specs=[{"name": "尺码", "values": ["XL"], "notes": ["旧"]}])
    p = product("spec = 尺码\nvalues = S, M\nnotes = 偏大, 标准\n")

    vexlo._step_fill_specs(p)
    assert specs_of(page) == [{"name": "尺码", "values": ["XL", "S", "M"], "notes": ["旧", "偏大", "标准"]}]
    assert vexlo.log_lines[2] == "_step_fill_specs: spec[0] container already exists, skip create"

    vexlo.log_lines.clear()
    with pytest.raises(Exception, match="^规格比对失败：页面规格与模板不一致，请检查$"):
        vexlo._verify_filled_specs(p)
    assert vexlo.log_lines[-3:] == ["[比对规格]   ? values数量不一致: 页面3 vs 模板2",
                                    "[比对规格]   ? 页面多出规格值(旧数据未清理?): ['XL']",
                                    "[比对规格] ? 规格比对失败，存在差异！"]


def test_existing_types_unnamed_entries_and_a_failed_creation(vexlo, open_vexlo_form, product):
    page = open_vexlo_form(specs=[{"name": "颜色", "values": []}])
    p = product("spec = 颜色\nvalues = 红色\nspec =\nvalues = x\nspec = 尺码\nvalues = S\n")
    vexlo._step_fill_specs(p)
    assert vexlo.log_lines[2:5] == ["_step_fill_specs: spec[0] container already exists, skip create",
                                    "_step_fill_specs: spec[1] has no name, skipping",
                                    "_step_fill_specs: creating spec type '尺码' for index 2"]
    assert [s["name"] for s in specs_of(page)] == ["颜色", "尺码"]
    # The template's unnamed spec 1 is the form's second type: the fill follows positions.
    assert vexlo.log_lines[-2] == "规格填入失败: " + vexlo.log_lines[-1][:300]
    assert "FAIL spec[2] 尺码: no spec type on the form" in vexlo.log_lines[-1]


def test_a_long_failed_fill_log_is_cut(vexlo, open_vexlo_form, product):
    open_vexlo_form(add_type="absent")
    specs = "".join(f"spec = 规格{i}\nvalues = 值\n" for i in range(80))
    vexlo._step_fill_specs(product(specs))
    log = vexlo.log_lines
    assert log.count("_create_spec_type_vx: add-button not found") == 80
    assert "_step_fill_specs: value boxes rendered, ready to fill" not in log  # no type at all: no wait
    fill_log = "\n".join(f"FAIL spec[{i}] 规格{i}: no spec type on the form" for i in range(80))
    assert log[-2:] == ["规格填入失败: " + fill_log[:300], fill_log[:3000]]


@pytest.mark.parametrize("template, line", [
    (None, "未找到匹配的规格模板，跳过填入规格"),
    ("# nothing yet\n", "规格模板为空，跳过"),
])
def test_nothing_to_fill(vexlo, open_vexlo_form, product, template, line):
    page = open_vexlo_form()
    vexlo._step_fill_specs(product(template))
    assert vexlo.log_lines == [line]
    assert page.evaluate("typeof window.__fillSpecs") == "undefined"


def test_every_type_created_on_a_form_without_any(vexlo, open_vexlo_form, product):
    # The form shows the types' value boxes one second after the last type was named.
    page = open_vexlo_form(value_boxes_late=1000)
    vexlo._step_fill_specs(product("spec = 颜色\nvalues = 红色, 蓝色\nspec = 尺码\nvalues = S, M\nnotes = 偏大, 标准\n"))

    assert specs_of(page) == [{"name": "颜色", "values": ["红色", "蓝色"], "notes": ["", ""]},
                              {"name": "尺码", "values": ["S", "M"], "notes": ["偏大", "标准"]}]
    log = vexlo.log_lines
    assert lines_from(log, "_step_fill_specs: created spec type '尺码'")[:2] == [
        "_step_fill_specs: created spec type '尺码'", "_step_fill_specs: value boxes rendered, ready to fill"]
    assert log[-2] == "规格填入完成"


def test_a_smart_sku_template_on_a_form_without_types(vexlo, open_vexlo_form, product):
    open_vexlo_form()
    vexlo._step_fill_specs(product("spec = 颜色\nsmart_sku = true\n"))
    assert vexlo.log_lines[1:] == [
        "_step_fill_specs: existing spec containers = 0",
        "_step_fill_specs: spec[0] smart_sku=true, skip create (handled by step 11)",
        "[DEBUG] JSON data length=73 specs_count=1", "规格填入完成", "SKIP spec[0] 颜色: smart_sku"]


def test_the_scraper_reads_the_form(vexlo, open_vexlo_form):
    open_vexlo_form(specs=[{"name": "颜色", "values": ["红色", " 蓝色"], "notes": ["偏大", ""]},
                           {"name": "尺码", "values": [], "kind": "cascader"}])
    assert vexlo._scrape_page_specs() == {"specs": [
        {"name": "颜色", "values": ["红色", " 蓝色"], "notes": ["偏大", ""]},
        {"name": "尺码", "values": [], "notes": []}]}
