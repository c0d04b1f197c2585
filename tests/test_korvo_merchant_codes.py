"""Step 13.5 of the second module: merchant codes built from the spec values the form shows
(read from the simulated spec blocks through the host's specs_krv.js; through a test-provided
script where a test needs an answer no form gives) and typed into the code column of the
simulated SKU table."""
from __future__ import annotations

import pytest

from helpers import Product, sim_state

# The spec blocks of the form: the colours 红 and 蓝, and the sizes S and M ticked.
COLOURS_SIZES = [{"kind": "color", "rows": ["红", "蓝"]}, "size"]
LEVELS = [["红", "蓝"], ["S", "M"]]


def codes(page):
    return [r["code"] for r in page.evaluate("() => window.__skuRows()")]


@pytest.mark.parametrize("knobs, expected, done", [
    # Every row empty: code i into row i.
    ({}, ["A100-红-S", "A100-红-M", "A100-蓝-S", "A100-蓝-M"], "4/4"),
    # A row that holds a code keeps it; its code goes to no other row.
    ({"sku_codes": ["", "OLD-1"]}, ["A100-红-S", "OLD-1", "A100-蓝-S", "A100-蓝-M"], "3/4"),
    # An input holding only white space counts as empty.
    ({"sku_codes": [" \u3000"]}, ["A100-红-S", "A100-红-M", "A100-蓝-S", "A100-蓝-M"], "4/4"),
    # More rows than codes: the rows after the last code are left alone.
    ({"sku_levels": [["红", "蓝", "白"], ["S", "M"]]},
     ["A100-红-S", "A100-红-M", "A100-蓝-S", "A100-蓝-M", "", ""], "4/4"),
    # Fewer rows than codes.
    ({"sku_levels": [["红", "蓝", "白"]], "sku_level_names": ["颜色"]},
     ["A100-红-S", "A100-红-M", "A100-蓝-S"], "3/4"),
    # Header-only tables in front: the headers of all tables count, the rows come from the last.
    ({"sku_tables_before": [["商品信息", "状态", "操作"]]},
     ["A100-红-S", "A100-红-M", "A100-蓝-S", "A100-蓝-M"], "4/4"),
])
def test_codes_go_into_the_code_column(korvo, open_korvo_form, knobs, expected, done):
    page = open_korvo_form(**{"sku_levels": LEVELS, "spec_blocks": COLOURS_SIZES, **knobs})
    korvo._step_fill_merchant_code(Product(property_library=" A100 "))
    assert korvo.log_lines == ["[商家编码] 规格组合: [2, 2]", "[商家编码] 共 4 个编码待填写",
                               "[商家编码] 填写完成: " + done]
    assert codes(page) == expected
    # Typed as a person types: the form committed each code it shows.
    values = sim_state(page)["values"]
    assert [values[f"code_{i}"] for i in range(len(expected))] == expected


def test_specs_without_values_are_no_factor(korvo, open_korvo_form):
    page = open_korvo_form(sku_levels=[["a", "b", "c"], ["x", "y"]],
                           spec_blocks=[{"kind": "custom", "name": "A", "rows": ["a", "b", "c"]},
                                        {"kind": "custom", "name": "B"},
                                        {"kind": "custom", "name": "C", "rows": ["x", "y"]}])
    korvo._step_fill_merchant_code(Product(property_library="P"))
    assert korvo.log_lines[:2] == ["[商家编码] 规格组合: [3, 2]", "[商家编码] 共 6 个编码待填写"]
    assert codes(page) == ["P-a-x", "P-a-y", "P-b-x", "P-b-y", "P-c-x", "P-c-y"]


@pytest.mark.parametrize("blocks, item, line", [
    (COLOURS_SIZES, " ", "[商家编码] 货号为空，跳过"),
    ([], "A1", "[商家编码] 未获取到页面规格数据，跳过"),                    # a form without spec blocks
    ([{"kind": "color"}], "A1", "[商家编码] 规格值为空，跳过"),          # a colour block without named rows
])
def test_skips(korvo, open_korvo_form, blocks, item, line):
    page = open_korvo_form(sku_levels=LEVELS, spec_blocks=blocks)
    korvo._step_fill_merchant_code(Product(property_library=item))
    assert korvo.log_lines == [line]
    assert codes(page) == [""] * 4


def test_a_scrape_answer_that_is_no_mapping_skips(korvo, open_korvo_form, scraper):
    page = open_korvo_form(sku_levels=LEVELS, spec_blocks=COLOURS_SIZES)
    scraper["answer"] = ["not", "a", "mapping"]
    korvo._step_fill_merchant_code(Product(property_library="A1"))
    assert korvo.log_lines == ["[商家编码] 未获取到页面规格数据，跳过"]
    assert codes(page) == [""] * 4


def test_table_without_a_code_column(korvo, open_korvo_form):
    page = open_korvo_form(sku_levels=LEVELS, spec_blocks=COLOURS_SIZES, sku_code_header="商家编码")
    korvo._step_fill_merchant_code(Product(property_library="A1"))
    assert korvo.log_lines[-1] == '[商家编码] 填写失败: {"ok": false, "msg": "no code col"}'
    assert codes(page) == [""] * 4


def test_page_without_a_table(korvo, fetcher, backoffice, scraper):
    fetcher._page.goto(backoffice.url("korvo", "/goods/goods_list"))
    scraper["answer"] = {"specs": [{"name": "颜色", "values": ["红", "蓝"]}, {"name": "尺码", "values": ["S", "M"]}]}
    korvo._step_fill_merchant_code(Product(property_library="A1"))
    assert korvo.log_lines[-1] == '[商家编码] 填写失败: {"ok": false, "msg": "no header"}'


def test_an_answer_that_is_no_json_is_only_logged(korvo, open_korvo_form):
    # An old page library has replaced JSON.stringify: the pass types the codes, but its answer
    # is no JSON text. The step notes it and goes on.
    page = open_korvo_form(sku_levels=LEVELS, spec_blocks=COLOURS_SIZES, old_json=True)
    assert korvo._step_fill_merchant_code(Product(property_library="A100")) is None
    assert korvo.log_lines[-1].startswith("[商家编码] 异常: Expecting value")
    assert codes(page) == ["A100-红-S", "A100-红-M", "A100-蓝-S", "A100-蓝-M"]


def test_a_failing_scraper_fails_the_step(korvo, open_korvo_form, monkeypatch):
    from scraper_tool import browser_widget

    open_korvo_form()
    monkeypatch.setattr(browser_widget, "_load_js", lambda name: "throw new Error('坏脚本')")
    with pytest.raises(Exception, match="坏脚本"):
        korvo._step_fill_merchant_code(Product(property_library="A1"))
