"""What both uploaders read and compute the same way: the split of a rule's SKU text into
value names (a static method of both classes), the reading of one interval price rule, the
price it derives from the base price, and the merchant codes of the spec combinations (seen
through the first module's interval rules and merchant-code step)."""
from __future__ import annotations

import pytest

from helpers import Product, sim_state


@pytest.fixture(params=["vexlo", "korvo"])
def uploader_cls(request, vexlo_module, korvo_module):
    return {"vexlo": vexlo_module.VexloUploader, "korvo": korvo_module.KorvoUploader}[request.param]


@pytest.mark.parametrize("text, names", [
    ("", []),
    ("白色", ["白色"]),
    ("白色 黑色,红色，蓝色", ["白色", "黑色", "红色", "蓝色"]),
    (", ,白色", ["白色"]),                       # separators at the ends leave no empty name
    ("白色、黑色", ["白色、黑色"]),               # the enumeration comma is no separator
    ("白色 白色", ["白色", "白色"]),              # duplicates stay
    ("红色,蓝色 白色", ["红色", "蓝色", "白色"]),
    ("S\u3000M\u00a0L\nXL\tXXL\r\n3XL", ["S", "M", "L", "XL", "XXL", "3XL"]),  # Unicode white space
    ("  38 , 39，，40  ", ["38", "39", "40"]),
    ("a-b;c", ["a-b;c"]),
])
def test_split_multi_sku(uploader_cls, text, names):
    assert uploader_cls._split_multi_sku(text) == names


def test_split_multi_sku_is_static_and_takes_only_a_text(uploader_cls):
    uploader = uploader_cls.__new__(uploader_cls)
    assert uploader._split_multi_sku(text="a b") == ["a", "b"]
    for bad in (None, 38, b"a b", ["a"]):
        with pytest.raises(TypeError, match="'text'"):
            uploader_cls._split_multi_sku(bad)


# ---- rule reading and rule price arithmetic -------------------------------------------------
# On a form without spec levels there is no filter select, so every rule that is read stops
# right after its price line: the lines show what was read and computed.

@pytest.fixture
def no_filters(vexlo, open_vexlo_form):
    open_vexlo_form()
    return vexlo


def rule_lines(log):
    return [line for line in log if line.startswith("区间价: 规则[")]


@pytest.mark.parametrize("base, op, value, price", [
    ("100", "+", 10, "110.00"),
    ("100", "-", "150", "-50.00"),               # below zero: logged, then refused
    ("100", "x", 90, "90.00"),                    # above 1: a percentage
    ("100", "x", 0.9, "90.00"),
    ("100", "X", 1, "100.00"),
    ("100", "*", "1.5", "1.50"),
    ("100", "/", 0, "100.00"),                    # dividing by 0 keeps the base
    ("100", "÷", 4, "25.00"),
    ("100", "/", "3", "33.33"),
    ("100", "%", 5, "105.00"),                    # any other operator adds
    ("100", "", 5, "105.00"),
    ("100", None, 5, "105.00"),
    ("2.675", "+", 0, "2.67"),                    # the stored binary value is rounded
    ("１００", "+", "１", "101.00"),              # full-width digits read as the interpreter reads them
    (" 100 ", "+", "1e1", "110.00"),
    ("100", "+", "1_000", "1100.00"),
])
def test_rule_price(no_filters, base, op, value, price):
    settings = {"price_rules": [{"sku1": "白色", "op": op, "value": value}]}
    if price.startswith("-"):
        with pytest.raises(RuntimeError, match="价格无效"):
            no_filters._apply_price_range(settings, base)
    else:
        no_filters._apply_price_range(settings, base)
    assert rule_lines(no_filters.log_lines)[0] == (
        f"区间价: 规则[0] sku1=白色 sku2= op={op} val={float(value)} => {price}")


@pytest.mark.parametrize("rule, line", [
    ({"sku1": " \u3000白色 ", "value": "10"}, "区间价: 规则[0] sku1=白色 sku2= op=+ val=10.0 => 110.00"),
    ({"sku2": "M"}, "区间价: 规则[0] sku1= sku2=M op=+ val=0.0 => 100.00"),  # defaults: "+", "0"
    ({"sku1": 38, "sku2": 39.5, "value": 1}, "区间价: 规则[0] sku1=38 sku2=39.5 op=+ val=1.0 => 101.00"),
    ({"sku1": "白色", "value": "abc"}, "区间价: 规则[0] 数值无效 abc，跳过"),
    ({"sku1": "白色", "value": None}, "区间价: 规则[0] 数值无效 None，跳过"),
    ({"sku1": "白色", "value": [1]}, "区间价: 规则[0] 数值无效 [1]，跳过"),
    ({"sku1": " ", "sku2": None, "value": "abc"}, "区间价: 规则[0] SKU为空，跳过"),  # only the SKU line
    ({"sku1": 0, "sku2": False}, "区间价: 规则[0] SKU为空，跳过"),
])
def test_rule_reading(no_filters, rule, line):
    no_filters._apply_price_range({"price_rules": [rule]}, "100")
    assert rule_lines(no_filters.log_lines)[0] == line
    if "跳过" in line:
        assert len(rule_lines(no_filters.log_lines)) == 1


def test_skipped_rules_keep_their_index(no_filters):
    rules = [{"sku1": ""}, {"sku1": "白色", "value": "x"}, {"sku1": "白色", "value": 1}]
    no_filters._apply_price_range({"price_rules": rules}, "5")
    assert rule_lines(no_filters.log_lines)[:3] == [
        "区间价: 规则[0] SKU为空，跳过", "区间价: 规则[1] 数值无效 x，跳过",
        "区间价: 规则[2] sku1=白色 sku2= op=+ val=1.0 => 6.00"]


def test_a_base_price_that_is_no_number_fails_once_a_rule_is_read(no_filters):
    with pytest.raises(ValueError):
        no_filters._apply_price_range({"price_rules": [{"sku1": "白色", "value": 1}]}, "¥100")
    no_filters._apply_price_range({"price_rules": [{"sku1": "", "value": 1}]}, "¥100")  # all skipped


@pytest.mark.parametrize("settings, base, line", [
    ({}, "100", "区间价: 无规则，跳过"),
    ({"price_rules": []}, "", "区间价: 无规则，跳过"),
    ({"price_rules": None}, "100", "区间价: 无规则，跳过"),
    ({"price_rules": [{"sku1": "白色"}]}, "", "区间价: 缺少基础价格，跳过"),
])
def test_nothing_to_apply_touches_no_page(vexlo, settings, base, line):
    vexlo._fetcher._page.close()  # any page action would fail
    vexlo._apply_price_range(settings, base)
    assert vexlo.log_lines == [line]


# ---- merchant-code combinations -------------------------------------------------------------
# The codes of one call are written in order into a plain SKU table with one row per code.

@pytest.mark.parametrize("specs, codes", [
    ([["红", "蓝"], ["S", "M"]], ["A1-红-S", "A1-红-M", "A1-蓝-S", "A1-蓝-M"]),  # first spec slowest
    ([["红", "蓝", "白"]], ["A1-红", "A1-蓝", "A1-白"]),
    ([["红"]], ["A1-红"]),
    ([["红"], [], ["S", "M"]], ["A1-红-S", "A1-红-M"]),   # a spec without values is no factor
    ([["", "x"], ["S"]], ["A1--S", "A1-x-S"]),            # an empty value still brings its "-"
    ([["a b", "c-d"], ["规格 一"]], ["A1-a b-规格 一", "A1-c-d-规格 一"]),
])
def test_merchant_code_combinations(vexlo, open_vexlo_form, specs, codes):
    levels = [values for values in specs if values]
    # The form's spec types, read back through the host's specs_vexlo.js; one SKU row per code.
    page = open_vexlo_form(specs=[{"name": f"规格{i}", "values": v} for i, v in enumerate(specs)],
                           sku_levels=levels, sku_table="plain")
    vexlo._step_fill_merchant_code(Product(property_library=" A1 "))
    assert [row["code"] for row in sim_state(page)["sku"]] == codes
    assert f"[商家编码] 规格组合: {[len(v) for v in levels]}" in vexlo.log_lines
    assert f"[商家编码] 共 {len(codes)} 个编码待填写" in vexlo.log_lines


def test_a_spec_value_that_is_no_text_fails_the_step(vexlo, open_vexlo_form, scraper):
    open_vexlo_form(sku_levels=[["38"]])
    scraper["answer"] = {"specs": [{"name": "尺码", "values": [38]}]}
    with pytest.raises(TypeError, match="can only concatenate str"):
        vexlo._step_fill_merchant_code(Product(property_library="A1"))
