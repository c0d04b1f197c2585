"""The second module's prices and listing settings against the simulated publish form: the
reference price (step 12.7), stock, group and buy-alone prices with the batch-set button and
the interval price rules over the SKU selects (step 13), the count discount (14.5), the
delivery time (14.6), and the publish step's SKU repair running the real pricing steps."""
from __future__ import annotations

import re

import pytest

from helpers import SETUP_MS, Product, sim_state, submitted_form

LEVELS = [["红色", "蓝色", "白色"], ["S", "M"]]


def sku_rows(page):
    """Each SKU row's values, stock, prices and code as the form shows them."""
    return page.evaluate("() => window.__skuRows()")


def prices_by_row(page, rows=None):
    """{"红色-S": (stock, group price, buy-alone price), ...}"""
    return {"-".join(r["values"]): (r["stock"], *r["prices"]) for r in rows or sku_rows(page)}


def lines(log, start):
    return [line for line in log if line.startswith(start)]


# ---- step 12.7: reference price ----------------------------------------------------------------

@pytest.mark.parametrize("price, shown, reference", [
    (19.9, "19.9", "99"),           # 99.5 cut to 99
    ("12.345", "12.345", "61"),
    (0.19, "0.19", "0"),            # not skipped: only a false price is
    (20, "20", "100"),
    (" 7.5 ", " 7.5 ", "37"),       # a text is read as float() reads it
    (1e20, "1e+20", "500000000000000000000"),  # the whole part of any size
])
def test_reference_price(korvo, open_korvo_form, price, shown, reference):
    page = open_korvo_form()
    assert korvo._step_fill_reference_price(Product(price=price)) is True
    assert korvo.log_lines[0] == f"参考价: {shown} x 5 = {reference}"
    assert korvo.log_lines[1].startswith("JS填充 [参考价]: ")
    assert sim_state(page)["values"]["reference_price"] == reference
    assert korvo.sleeps == [(300, 500)]


@pytest.mark.parametrize("price", [0, "", None])
def test_reference_price_without_a_price(korvo, open_korvo_form, price):
    page = open_korvo_form()
    assert korvo._step_fill_reference_price(Product(price=price)) is True
    assert korvo.log_lines == ["参考价: 无原价，跳过"]
    assert sim_state(page)["values"]["reference_price"] == ""


def test_reference_price_that_is_no_number(korvo, open_korvo_form):
    open_korvo_form()
    with pytest.raises(ValueError):
        korvo._step_fill_reference_price(Product(price="¥20"))


# ---- step 14.5: count discount -------------------------------------------------------------------

@pytest.mark.parametrize("form, value, last_line", [
    ("input", "9.9", "满件折扣: 已填入 9.9 折"),
    # The direct fill fails on the wrapper; the script fill reaches the input it wraps.
    ("wrapper", "9.9", "满件折扣: 已通过JS填入 9.9 折"),
    # No field (after the 5 s wait): the script fill finds nothing and says so.
    ("absent", None, "满件折扣: JS填入失败，未设置"),
])
def test_count_discount(korvo, open_korvo_form, form, value, last_line):
    page = open_korvo_form(count_discount=form)
    assert korvo._step_fill_count_discount() is True
    assert korvo.log_lines[-1] == last_line
    assert sim_state(page)["values"].get("count_discount") == (value if form != "absent" else "")
    assert korvo.sleeps[-1] == (300, 500)
    if form == "absent":
        assert korvo.log_lines[0].startswith("JS填充失败 [满件折扣]: 未找到选择器 ")


# ---- step 14.6: delivery time ---------------------------------------------------------------------

@pytest.mark.parametrize("settings, label", [
    ({}, "48小时发货及揽收"),
    ({"delivery_time": 0}, "当日发货及揽收"),
    ({"delivery_time": 1}, "24小时发货及揽收"),
    ({"delivery_time": 2}, "48小时发货及揽收"),
    ({"delivery_time": 3}, "48小时发货及揽收"),
    ({"delivery_time": "1"}, "48小时发货及揽收"),  # compared by value: a text is no number
    ({"delivery_time": 1.0}, "24小时发货及揽收"),
])
def test_delivery_time(korvo, open_korvo_form, settings, label):
    page = open_korvo_form()
    page.check('#delivery-field input[value="1"]' if label != "24小时发货及揽收" else '#delivery-field input[value="0"]',
               timeout=SETUP_MS)
    assert korvo._set_delivery_time(settings) is None
    assert sim_state(page)["delivery"] == label
    assert korvo.log_lines == ["发货时间: " + label]
    assert korvo.sleeps == [(500, 500)]


def test_delivery_time_without_the_field(korvo, open_korvo_form):
    open_korvo_form(delivery=False)
    korvo._set_delivery_time({"delivery_time": 0})  # never fails
    assert len(korvo.log_lines) == 1 and korvo.log_lines[0].startswith("发货时间设置失败: ")
    assert "5000ms" in korvo.log_lines[0]
    assert korvo.sleeps == []


def test_delivery_time_arguments(korvo):
    class Settings(dict):
        pass

    with pytest.raises(TypeError, match="settings"):
        korvo._set_delivery_time(Settings())


# ---- batch-set button ----------------------------------------------------------------------------------

BUTTON_CLASS = "BTN_outerWrapper_5-188-0 BTN_primary_5-188-0 BTN_medium_5-188-0 BTN_outerWrapperBtn_5-188-0"


def click_lines(label):
    return [f"[DIAG] 批量设置 click #{n} 耗时=" for n in (1, 2, 3)], f"批量设置已点击 x3 ({label})"


def test_batch_set_button(korvo, open_korvo_form):
    page = open_korvo_form()
    page.fill("#batch-stock", "5", timeout=SETUP_MS)
    korvo._click_batch_set_btn("区间价[规则0] 25.00")
    log = korvo.log_lines
    assert log[0] == ("[DIAG] 批量设置按钮状态 (区间价[规则0] 25.00): count=1 visible=True "
                      "disabled=False class=" + BUTTON_CLASS[:80])
    assert len(BUTTON_CLASS) > 80
    assert [re.sub(r"\d+ms", "Nms", line) for line in log[1:4]] == [
        f"[DIAG] 批量设置 click #{n} 耗时=Nms (区间价[规则0] 25.00)" for n in (1, 2, 3)]
    assert log[4:] == ["批量设置已点击 x3 (区间价[规则0] 25.00)"]
    assert korvo.sleeps == [(400, 600), (400, 600), (500, 1000)]
    assert sim_state(page)["clicks"]["batch_set"] == 3


def test_click_time_is_logged_in_milliseconds(korvo, open_korvo_form):
    open_korvo_form(batch_click_ms=250)  # the page takes a quarter of a second over each click
    korvo._click_batch_set_btn("基础价格")
    times = [re.fullmatch(r"\[DIAG\] 批量设置 click #\d 耗时=(\d+)ms \(基础价格\)", line)
             for line in lines(korvo.log_lines, "[DIAG] 批量设置 click #")]
    assert len(times) == 3 and all(m and int(m.group(1)) >= 250 for m in times)


@pytest.mark.parametrize("kind, still_disabled, applied", [
    ("disabled", False, 3),
    ("stuck", True, 0),  # the forced clicks are made all the same; the page ignores them
])
def test_disabled_batch_set_button(korvo, open_korvo_form, kind, still_disabled, applied):
    page = open_korvo_form(batch_button=kind)
    page.fill("#batch-stock", "5", timeout=SETUP_MS)
    korvo._click_batch_set_btn("基础价格")
    log = korvo.log_lines
    assert "disabled=True class=" in log[0]
    assert log[1:3] == ["[DIAG] 批量设置按钮disabled，尝试JS激活 (基础价格)",
                        f"[DIAG] JS激活后 disabled={still_disabled} (基础价格)"]
    assert len(lines(log, "[DIAG] 批量设置 click #")) == 3
    assert korvo.sleeps[0] == (100, 200)
    assert len(sim_state(page)["batches"]) == applied


def test_absent_batch_set_button(korvo, open_korvo_form):
    open_korvo_form(batch_button="absent")
    korvo._click_batch_set_btn("基础价格")
    assert korvo.log_lines == ['[DIAG] 批量设置按钮不存在: selector=button:has-text("批量设置") (基础价格)']
    assert korvo.sleeps == []


def test_two_batch_set_buttons(korvo, open_korvo_form):
    # The button is addressed as a whole: the driver's strictness stops it at the first read.
    open_korvo_form(batch_button="double")
    with pytest.raises(Exception, match="strict mode violation"):
        korvo._click_batch_set_btn("基础价格")
    assert korvo.log_lines == []


def test_batch_set_label_must_be_text(korvo):
    with pytest.raises(TypeError, match="label"):
        korvo._click_batch_set_btn(1)


# ---- step 13: stock, group and buy-alone prices ------------------------------------------------------

@pytest.mark.parametrize("price, op, value, group, single", [
    (19.9, None, None, "19.9", "19.9"),      # defaults: 加 0
    (20, None, None, "20", "20.0"),          # the group price as given, the buy-alone as a float
    (19.9, "乘", 1.2, "19.9", "23.88"),
    (19.9, "乘", "0", "19.9", "19.9"),       # 乘 with 0 adds
    (10, "乘", -1, "10", "9.0"),             # 乘 with a negative value adds it
    (10, "减", "5", "10", "15.0"),           # any other operator adds
    (10, "加", "-2.5", "10", "7.5"),
    (10, "加", "abc", "10", "10.0"),         # no number: 0
    (5, "乘", "", "5", "5.0"),
    (2.675, "加", 0, "2.675", "2.67"),        # round() of the float as stored
    (0.1, "加", 0.2, "0.1", "0.3"),
    (10, "加", "１.５", "10", "11.5"),       # float() reads full-width digits
])
def test_buy_alone_price(korvo, open_korvo_form, price, op, value, group, single):
    page = open_korvo_form()
    settings = {}
    if op is not None:
        settings["single_price_op"] = op
    if value is not None:
        settings["single_price_value"] = value
    korvo._step_price_stock(Product(price=price), settings)
    shown_op = "加" if op is None else op
    shown_value = "0" if value is None else str(value)
    assert f"单买价: {shown_op}{shown_value} -> {single}" in korvo.log_lines
    assert korvo.log_lines[0] == (f"价格与库存 settings: single_price_op={op!r}, "
                                  f"single_price_value={value!r}")
    assert set(prices_by_row(page).values()) == {("9999", group, single)}


def test_price_and_stock_step(korvo, open_korvo_form):
    page = open_korvo_form(sku_levels=LEVELS)
    korvo._step_price_stock(Product(price="25"), {"stock": "300"})
    log = korvo.log_lines
    assert [l for l in log if l.startswith("JS填充")] == [
        "JS填充 [库存]: 300...", "JS填充 [拼单价]: 25...", "JS填充 [单买价]: 25.0..."]
    assert lines(log, "批量设置已点击") == ["批量设置已点击 x3 (基础价格)"]
    assert log[-1] == "区间价: 无规则，跳过"
    assert set(prices_by_row(page).values()) == {("300", "25", "25.0")}
    assert len(prices_by_row(page)) == 6


@pytest.mark.parametrize("price", [0, "", None])
def test_price_and_stock_without_a_price(korvo, open_korvo_form, price):
    page = open_korvo_form()
    korvo._step_price_stock(Product(price=price), {"price_rules": [{"sku1": "规格1", "value": "5"}]})
    log = korvo.log_lines
    assert [l for l in log if l.startswith("JS填充")] == ["JS填充 [库存]: 9999..."]
    assert not lines(log, "单买价")
    assert lines(log, "批量设置已点击") == ["批量设置已点击 x3 (基础价格)"]
    assert log[-1] == "区间价: 缺少基础价格，跳过"
    assert set(prices_by_row(page).values()) == {("9999", "", "")}


def test_the_batch_row_is_shown_before_it_is_typed_into(korvo, open_korvo_form):
    # The back office brings the batch row's inputs alive only once the row has been on
    # screen; the form opens at its top, far above the row, and has no SKU select whose clicks
    # would bring it there. The host's pauses take a fraction of their length, as real pauses
    # give the page time to render between the actions.
    page = open_korvo_form(batch_row_lazy=True, sku_selects=0)
    korvo.pause_scale = 0.3
    in_view = "() => { const r = document.querySelector('.sku-batch').getBoundingClientRect(); " \
              "return r.bottom > 0 && r.top < window.innerHeight; }"
    assert page.evaluate(in_view) is False
    korvo._step_price_stock(Product(price="8"), {"stock": "20"})
    assert set(prices_by_row(page).values()) == {("20", "8", "8.0")}


def test_stock_setting(korvo, open_korvo_form):
    page = open_korvo_form()
    korvo._step_price_stock(Product(price="8"), {"stock": 100})  # a number: its text is typed
    assert set(prices_by_row(page).values()) == {("100", "8", "8.0")}


def test_empty_stock_setting(korvo, open_korvo_form):
    page = open_korvo_form()
    korvo._step_price_stock(Product(price="8"), {"stock": ""})
    assert not [l for l in korvo.log_lines if l.startswith("JS填充 [库存]")]
    assert (300, 500) in korvo.sleeps and (200, 400) in korvo.sleeps
    assert set(prices_by_row(page).values()) == {("", "8", "8.0")}


def test_price_that_is_no_number(korvo, open_korvo_form):
    # Stock and group price are typed; the conversion then fails the step before the button.
    page = open_korvo_form()
    with pytest.raises(ValueError):
        korvo._step_price_stock(Product(price="¥10"), {})
    assert sim_state(page)["values"]["batch_group_price"] == "¥10"
    assert sim_state(page)["batches"] == []


def test_buy_alone_value_of_a_wrong_kind(korvo, open_korvo_form):
    open_korvo_form()
    with pytest.raises(TypeError):
        korvo._step_price_stock(Product(price="8"), {"single_price_value": [1]})


def test_price_and_stock_arguments(korvo):
    with pytest.raises(TypeError, match="settings"):
        korvo._step_price_stock(Product(price="8"), None)


# ---- interval price rules ---------------------------------------------------------------------------

def run_rules(korvo, open_korvo_form, rules, price="100", **knobs):
    page = open_korvo_form(sku_levels=knobs.pop("sku_levels", LEVELS), **knobs)
    korvo._step_price_stock(Product(price=price), {"price_rules": rules})
    return page


def expected(base, changes, levels=LEVELS):
    out = {}
    for a in levels[0]:
        for b in (levels[1] if len(levels) > 1 else [None]):
            key = a if b is None else f"{a}-{b}"
            out[key] = ("9999", changes.get(key, base), base + ".0" if "." not in base else base)
    return out


def test_rules_price_the_rows_their_values_select(korvo, open_korvo_form):
    page = run_rules(korvo, open_korvo_form, [
        {"sku1": " 红色 ", "op": "+", "value": "10"},
        {"sku2": "M", "op": "x", "value": 90},
        {"sku1": "蓝色,白色", "sku2": "S", "op": "-", "value": 5},
    ])
    assert prices_by_row(page) == expected("100", {
        "红色-S": "110.00", "红色-M": "90.00", "蓝色-M": "90.00", "白色-M": "90.00",
        "蓝色-S": "95.00", "白色-S": "95.00"})
    log = korvo.log_lines
    assert lines(log, "区间价: 规则[") == [
        "区间价: 规则[0] sku1=红色 sku2= op=+ val=10.0 => 110.00",
        "区间价: 规则[1] sku1= sku2=M op=x val=90.0 => 90.00",
        "区间价: 规则[2] sku1=蓝色,白色 sku2=S op=- val=5.0 => 95.00"]
    assert lines(log, "区间价: 检测到") == ["区间价: 检测到 2 个SKU筛选下拉框"]
    assert lines(log, "批量设置已点击") == [
        "批量设置已点击 x3 (基础价格)", "批量设置已点击 x3 (区间价[规则0] 110.00)",
        "批量设置已点击 x3 (区间价[规则1] 90.00)", "批量设置已点击 x3 (区间价[规则2] 95.00)"]
    assert "区间价: 一级SKU[规则2] 选择 '白色' -> CLICKED" in log
    # Before the base values and before every rule the selects go back to every row.
    assert lines(log, "[DIAG] _deselect_all: 重置 ") == ["[DIAG] _deselect_all: 重置 2 个SKU筛选下拉框"] * 4


def test_a_value_named_twice_is_picked_once(korvo, open_korvo_form):
    page = run_rules(korvo, open_korvo_form, [{"sku1": "红色 红色，红色", "value": "1"}])
    assert prices_by_row(page) == expected("100", {"红色-S": "101.00", "红色-M": "101.00"})
    assert lines(korvo.log_lines, "区间价: 一级SKU[规则0] 选择") == ["区间价: 一级SKU[规则0] 选择 '红色' -> CLICKED"]


@pytest.mark.parametrize("selects, rule, changes", [
    # No select for any level the rule names: skipped instead of pricing every row.
    (0, {"sku1": "红色", "value": "1"}, {}),
    (1, {"sku2": "S", "value": "1"}, {}),
    # The first level filters; the second finds no select and is left as it is.
    (1, {"sku1": "红色", "sku2": "S", "value": "1"}, {"红色-S": "101.00", "红色-M": "101.00"}),
])
def test_rules_need_a_select(korvo, open_korvo_form, selects, rule, changes):
    page = run_rules(korvo, open_korvo_form, [rule], sku_selects=selects)
    assert prices_by_row(page) == expected("100", changes)
    skipped = lines(korvo.log_lines, "区间价: 规则[0] 页面没有可筛选该SKU的下拉框，跳过")
    assert len(skipped) == (0 if changes else 1)


def test_rule_skips(korvo, open_korvo_form):
    page = run_rules(korvo, open_korvo_form, [
        {"sku1": "", "sku2": "  ", "value": "abc"},
        {"sku1": "红色", "value": "abc"},
        {"sku1": "黑色", "value": "1"},
        {"sku1": "红色", "sku2": "XL", "value": "1"},
        {"sku1": "白色", "op": "÷", "value": 0},
    ])
    log = korvo.log_lines
    assert [l for l in log if "跳过" in l and l.startswith("区间价: 规则")] == [
        "区间价: 规则[0] SKU为空，跳过", "区间价: 规则[1] 数值无效 abc，跳过",
        "区间价: 规则[2] 一级SKU匹配失败，跳过", "区间价: 规则[3] 二级SKU匹配失败，跳过"]
    assert "区间价: 一级SKU[规则2] 选择 '黑色' -> NOT_FOUND" in log
    # A rule skipped half-way leaves its selection; the next rule starts from every row.
    assert prices_by_row(page) == expected("100", {"白色-S": "100.00", "白色-M": "100.00"})


def test_value_names_are_matched_literally(korvo, open_korvo_form):
    page = run_rules(korvo, open_korvo_form, [{"sku1": "O'Neil", "value": "1"},
                                              {"sku1": "O'Neil\\", "value": "2"}],
                     sku_levels=[["O'Neil", "O'Neil\\", "普通"]])
    assert prices_by_row(page) == {"O'Neil": ("9999", "101.00", "100.0"),
                                   "O'Neil\\": ("9999", "102.00", "100.0"),
                                   "普通": ("9999", "100", "100.0")}
    assert "区间价: 一级SKU[规则0] 选择 'O'Neil' -> CLICKED" in korvo.log_lines


def test_an_open_dropdown_is_closed_before_the_rules(korvo, open_korvo_form):
    page = open_korvo_form(sku_levels=LEVELS)
    header = '[data-testid="beast-core-select-header"]'
    selects_of(page).nth(1).locator(header).click(timeout=SETUP_MS)  # a dropdown left open
    korvo._apply_price_range({"price_rules": [{"sku1": "红色", "value": "1"}]}, "100")
    # A neutral click closes it, and a pause follows, before the first select is touched.
    assert sim_state(page)["log"][:3] == [
        "select 1 opened", "dropdown 1 closed by a click outside the selects", "select 0 opened"]
    assert korvo.sleeps[0] == (200, 300)
    priced = {row: group for row, (_, group, _) in prices_by_row(page).items() if group}
    assert priced == {"红色-S": "101.00", "红色-M": "101.00"}


def test_rules_without_rules_or_base_price(korvo, open_korvo_form):
    open_korvo_form()
    korvo._apply_price_range({"price_rules": None}, "")
    korvo._apply_price_range({"price_rules": [{"sku1": "a"}]}, "")
    assert korvo.log_lines == ["区间价: 无规则，跳过", "区间价: 缺少基础价格，跳过"]
    with pytest.raises(TypeError, match="base_price"):
        korvo._apply_price_range({}, 100)


def test_base_price_that_is_no_number(korvo, open_korvo_form):
    open_korvo_form(sku_levels=LEVELS)
    with pytest.raises(ValueError):
        korvo._apply_price_range({"price_rules": [{"sku1": "红色"}]}, "¥100")
    korvo._apply_price_range({"price_rules": [{"sku1": ""}]}, "¥100")  # every rule skipped


# ---- SKU selects -----------------------------------------------------------------------------------

def selects_of(page):
    return page.locator('[data-tracking-impr-viewid="sku_choosing"] [data-testid="beast-core-select"]')


@pytest.mark.parametrize("count, handled", [(0, 0), (5, 2), (2, 2)])
def test_reset_handles_the_first_two_selects(korvo, open_korvo_form, count, handled):
    page = open_korvo_form(sku_levels=LEVELS + [["A", "B"]])
    korvo._deselect_all_krv_selects(selects_of(page), count)
    log = korvo.log_lines
    assert log[0] == f"[DIAG] _deselect_all: 重置 {handled} 个SKU筛选下拉框"
    assert lines(log, "[DIAG] _deselect_all: select[") == [
        line for i in range(handled) for line in (
            f"[DIAG] _deselect_all: select[{i}] 点击1 -> WAS_CHECKED",
            f"[DIAG] _deselect_all: select[{i}] 重置完成")]
    assert page.evaluate("() => SIM.openDropdown()") is None


def test_reset_of_a_partly_ticked_select(korvo, open_korvo_form):
    page = open_korvo_form(sku_levels=LEVELS)
    assert korvo._click_krv_select_options(selects_of(page).nth(0), ["红色"], "L") is True
    korvo.log_lines.clear()
    korvo._deselect_all_krv_selects(selects_of(page), 2.9)  # a count is truncated
    assert korvo.log_lines[1:4] == [
        "[DIAG] _deselect_all: select[0] 点击1 -> WAS_UNCHECKED",
        "[DIAG] _deselect_all: select[0] 点击2(取消全选) -> WAS_CHECKED",
        "[DIAG] _deselect_all: select[0] 重置完成"]


def test_reset_of_a_missing_select(korvo, open_korvo_form):
    page = open_korvo_form()  # one select
    korvo._deselect_all_krv_selects(selects_of(page), 2)
    assert korvo.log_lines[-1] == "[DIAG] _deselect_all: select[1] 不存在，跳过"
    with pytest.raises(TypeError, match="select_count"):
        korvo._deselect_all_krv_selects(selects_of(page), "2")


def test_option_clicking(korvo, open_korvo_form):
    page = open_korvo_form(sku_levels=LEVELS, tooltip_lists_values=True)
    assert korvo._click_krv_select_options(selects_of(page).nth(1), ["M", "XL"], "二级SKU[规则0]") is False
    log = korvo.log_lines
    assert log[0] == ("区间价: 二级SKU[规则0] 诊断 portals -> P0:no lis=1 selAll=0 | "
                      "P1:DROP lis=3 selAll=1")
    assert log[1:] == ["区间价: 二级SKU[规则0] 取消全选 -> UNCHECKED_ALL",
                       "区间价: 二级SKU[规则0] 选择 'M' -> CLICKED",
                       "区间价: 二级SKU[规则0] 取消全选 -> ALL_NOT_CHECKED",
                       "区间价: 二级SKU[规则0] 选择 'XL' -> NOT_FOUND"]
    assert korvo.sleeps == [(500, 800), (300, 500), (200, 400), (300, 500), (200, 400)]
    assert page.evaluate("() => SIM.openDropdown()") == 1  # left open
    # The tooltip portal's item named like a first-level value is no option of a dropdown.
    assert korvo._click_krv_select_options(selects_of(page).nth(1), ["红色"], "L") is False


def test_option_clicking_edges(korvo, open_korvo_form):
    page = open_korvo_form(sku_levels=LEVELS)
    assert korvo._click_krv_select_options(selects_of(page).nth(0), [], "L") is False
    assert korvo.log_lines == [] and page.evaluate("() => SIM.openDropdown()") is None
    assert korvo._click_krv_select_options(selects_of(page).nth(0), [" 红色"], "L") is False
    assert korvo._click_krv_select_options(selects_of(page).nth(0), ["全部"], "L") is False
    with pytest.raises(TypeError, match="option_texts"):
        korvo._click_krv_select_options(selects_of(page).nth(0), ("红色",), "L")
    with pytest.raises(TypeError, match="label"):
        korvo._click_krv_select_options(selects_of(page).nth(0), ["红色"], None)


def test_a_value_named_twice_is_chosen_once(korvo, open_korvo_form):
    # Clicking an option toggles it: named twice, it would be ticked and then unticked.
    page = open_korvo_form(sku_levels=LEVELS)
    assert korvo._click_krv_select_options(selects_of(page).nth(0), ["红色", "蓝色", "红色"], "L") is True
    assert lines(korvo.log_lines, "区间价: L 选择 ") == [
        "区间价: L 选择 '红色' -> CLICKED", "区间价: L 选择 '蓝色' -> CLICKED"]
    assert selects_of(page).nth(0).inner_text(timeout=SETUP_MS) == "红色,蓝色"


def test_options_that_never_load(korvo, open_korvo_form):
    """Waits out the 5 s wait for the dropdown's items."""
    page = open_korvo_form(sku_levels=LEVELS, options_delay_ms=-1)
    assert korvo._click_krv_select_options(selects_of(page).nth(0), ["红色"], "L") is False
    assert korvo.log_lines == ["区间价: L 诊断 portals -> P0:no lis=0 selAll=0 | P1:DROP lis=0 selAll=0",
                               "区间价: L 下拉选项未加载（超时），跳过"]


# ---- the publish step's SKU repair --------------------------------------------------------------------

RULES = [{"sku1": "红色", "value": "10"}, {"sku2": "M", "op": "-", "value": "1"}]


def test_repair_fixes_rows_that_lack_stock_or_price(korvo, open_korvo_form):
    # Step 13 has run (the selects now address the last rule's rows); then rows lost their
    # stock and prices. The repair re-runs the real pricing steps and the form is accepted.
    page = open_korvo_form(sku_levels=LEVELS, validate_sku=True, publish="title")
    product, settings = Product(price="100"), {"stock": "50", "price_rules": RULES}
    korvo._step_price_stock(product, settings)
    page.evaluate("""() => document.querySelectorAll('tr[data-testid="beast-core-table-body-tr"]')
        .forEach((tr, i) => { if (i % 2 === 0) tr.querySelectorAll('input').forEach((x) => (x.value = '')); })""")
    korvo.log_lines.clear()

    korvo._step_publish(product, settings)
    log = korvo.log_lines
    assert lines(log, "检测到SKU错误") == ["检测到SKU错误（第1次），重新设置价格与库存"]
    assert lines(log, "[DIAG] _verify_sku_prices_set -> OK:")
    assert log[-1] == "发布成功"
    assert prices_by_row(page, submitted_form(page)["rows"]) == {
        "红色-S": ("50", "110.00", "100.0"), "红色-M": ("50", "99.00", "100.0"),
        "蓝色-S": ("50", "100", "100.0"), "蓝色-M": ("50", "99.00", "100.0"),
        "白色-S": ("50", "100", "100.0"), "白色-M": ("50", "99.00", "100.0")}
