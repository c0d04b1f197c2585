"""The first module's pricing and listing settings in Chromium on the simulated publish form:
step 12 (price and stock batch-set, the success-toast wait, the interval price rules over the
SKU filter selects, their reset and option picking), step 12.5 (merchant codes in the virtual
SKU table), steps 13 and 13.5 (listing status, delivery time)."""
from __future__ import annotations

import itertools
import time

import pytest

from helpers import Product, lines_from, sim_state

COLOURS, SIZES = ["红色", "蓝色", "白色"], ["S", "M"]
LEVELS = [COLOURS, SIZES]
KEYS = [f"{c};{s}" for c in COLOURS for s in SIZES]


def rows(page) -> dict[str, tuple[str, str]]:
    """Each SKU row's price and stock, by row key."""
    return {r["key"]: (r["price"], r["stock"]) for r in sim_state(page)["sku"]}


def priced(base: str, stock: str, **special: str) -> dict[str, tuple[str, str]]:
    """The rows of LEVELS at `base`, the rows given as "红色_S"=price at their own price."""
    out = {k: (base, stock) for k in KEYS}
    for name, price in special.items():
        out[name.replace("_", ";")] = (price, stock)
    return out


def timing_free(log):
    return [line for line in log if " TIMING " not in line]


# ---- step 12: base price and stock ------------------------------------------------------

@pytest.mark.parametrize("price, settings, row", [
    (12.5, {"stock": "30"}, ("12.5", "30")),
    ("59.90", {}, ("59.90", "9999")),         # no stock setting: 9999
    ("0", {"stock": 100}, ("0", "100")),       # a text 0 is a price; a stock number is typed as text
    (0, {"stock": "5"}, ("", "5")),            # no price: nothing typed into the price input
    (None, {"stock": ""}, ("", "")),           # nothing typed at all, the button still pressed
])
def test_base_values_reach_every_row(vexlo, open_vexlo_form, price, settings, row):
    page = open_vexlo_form(sku_levels=LEVELS)
    vexlo._step_price_stock(Product(price=price), settings)
    assert rows(page) == {k: row for k in KEYS}
    assert len(sim_state(page)["batch"]) == 1
    assert vexlo.log_lines[-2].startswith("批量设置成功提示已出现 (poll 1, ")
    assert vexlo.log_lines[-1] == "区间价: 无规则，跳过"
    assert any(line.startswith("JS填充 [价格]") for line in vexlo.log_lines) is bool(row[0])


def test_the_sku_rows_follow_the_spec_section(vexlo, open_vexlo_form):
    page = open_vexlo_form()
    page.evaluate("""() => { SIM.state.specs = [{name: '颜色', values: ['红色', '蓝色']},
                                                {name: '备注', values: []}, {name: '尺码', values: ['S']}];
                             document.dispatchEvent(new CustomEvent('sim:specs')); }""")
    vexlo._step_price_stock(Product(price="9"), {"price_rules": [{"sku1": "蓝色", "value": 1}]})
    assert rows(page) == {"红色;S": ("9", "9999"), "蓝色;S": ("10.00", "9999")}


def test_step_12_takes_only_a_dict(vexlo):
    with pytest.raises(TypeError, match="'settings'"):
        vexlo._step_price_stock(Product(price=1), [])


@pytest.mark.parametrize("knobs", [
    {"batch_toast": "none"},
    {"toast_text": "保存成功"},  # a success toast, but not the batch setting's
])
def test_toast_wait_times_out(vexlo, open_vexlo_form, knobs):
    page = open_vexlo_form(**knobs)
    page.click("#batch-set")
    start = time.monotonic()
    with pytest.raises(RuntimeError, match=r"^批量设置价格/库存未出现成功提示 \(超时 300ms\)$"):
        vexlo._wait_for_batch_price_applied(300.9)
    assert 0.3 <= time.monotonic() - start < 3
    assert (80, 120) in vexlo.sleeps


def test_toast_wait_of_zero_looks_at_nothing(vexlo):
    vexlo._fetcher._page.close()  # a look would fail with another error
    with pytest.raises(RuntimeError, match=r"\(超时 0ms\)"):
        vexlo._wait_for_batch_price_applied(0)


def test_a_toast_that_shows_late_is_waited_for(vexlo, open_vexlo_form):
    page = open_vexlo_form(sku_levels=LEVELS, toast_delay_ms=1200)
    vexlo._step_price_stock(Product(price="10"), {})
    assert rows(page) == priced("10", "9999")
    polls = int(vexlo.log_lines[-2].split("(poll ")[1].split(",")[0])
    assert polls > 1


def test_a_toast_still_showing_is_taken(vexlo, open_vexlo_form):
    page = open_vexlo_form(toast_ms=60000)
    page.click("#batch-set")
    vexlo._wait_for_batch_price_applied()
    assert vexlo.log_lines[0].startswith("批量设置成功提示已出现 (poll 1, ")


# ---- step 12: interval price rules ------------------------------------------------------

def test_one_rule_prices_its_rows(vexlo, open_vexlo_form):
    page = open_vexlo_form(sku_levels=LEVELS)
    settings = {"stock": "10", "price_rules": [{"sku1": " 白色 ", "op": "+", "value": 10}]}
    vexlo._step_price_stock(Product(price="100"), settings)
    assert rows(page) == priced("100", "10", 白色_S="110.00", 白色_M="110.00")
    assert sim_state(page)["filters"] == [["白色"], []]
    log = timing_free(vexlo.log_lines)
    assert lines_from(log, "区间价: 共 1 条规则")[:3] == [
        "区间价: 共 1 条规则", "区间价: 检测到 2 个筛选下拉框",
        "区间价: 规则[0] sku1=白色 sku2= op=+ val=10.0 => 110.00"]
    assert log[-4:] == ["区间价[一级SKU[规则0]] ======DEBUG_v30_CLOSE_DISABLED======",
                        "JS填充 [区间价[规则0]]: 110.00...", "区间价: 规则[0] 已批量设置价格为 110.00",
                        log[-1]]
    assert log[-1].startswith("批量设置成功提示已出现")


def test_several_rules_each_start_from_empty_filters(vexlo, open_vexlo_form):
    page = open_vexlo_form(sku_levels=LEVELS)
    rules = [{"sku1": "红色,蓝色", "sku2": "M", "op": "x", "value": 90},
             {"sku1": "", "sku2": ""},                                  # skipped, still counted
             {"sku2": "S", "op": "-", "value": "1"},
             {"sku1": "白色", "sku2": "S M", "op": "/", "value": 2}]
    vexlo._step_price_stock(Product(price="100"), {"price_rules": rules})
    assert rows(page) == priced("100", "9999", 红色_M="90.00", 蓝色_M="90.00", 红色_S="99.00",
                                蓝色_S="99.00", 白色_S="50.00", 白色_M="50.00")
    log = vexlo.log_lines
    for i in (2, 3):  # every rule after the first begins with the reset and skips the select's own
        after = lines_from(log, next(x for x in log if x.startswith(f"区间价: 规则[{i}] sku1=")))
        assert after[1] == "[DIAG] _deselect_all_vx: 重置 2 个SKU筛选下拉框"
        assert f"区间价: 二级SKU[规则{i}] skip_reset=True，跳过清除全部（已由外部重置）" in after
    assert "区间价: 一级SKU[规则0]的'全部'未勾选，无需清除" in log


def test_a_value_the_filter_does_not_offer_skips_the_rule(vexlo, open_vexlo_form):
    page = open_vexlo_form(sku_levels=LEVELS)
    rules = [{"sku1": "白色 黑色", "value": 1}, {"sku1": "红色", "value": 2}]
    vexlo._step_price_stock(Product(price="10"), {"price_rules": rules})
    assert rows(page) == priced("10", "9999", 红色_S="12.00", 红色_M="12.00")
    log = vexlo.log_lines
    assert "区间价[_check] '黑色' 匹配来源: NOT_FOUND" in log
    assert "区间价: 在一级SKU[规则0]下拉框中未找到选项 '黑色'，跳过区间价设置" in log
    assert "区间价: 规则[0] 一级SKU匹配失败，跳过" in log
    assert "区间价: 在一级SKU[规则0]下拉框中选中 '白色'" not in log  # nothing picked for rule 0
    assert len(sim_state(page)["batch"]) == 2


def test_a_value_offered_but_not_picked_skips_the_rule(vexlo, open_vexlo_form):
    # The dropdown closes after each pick: the second value, offered when it was looked for,
    # can no longer be picked.
    page = open_vexlo_form(sku_levels=LEVELS, close_on_pick=True)
    vexlo._step_price_stock(Product(price="10"), {"price_rules": [{"sku1": "红色,蓝色", "value": 5}]})
    assert rows(page) == priced("10", "9999")
    assert len(sim_state(page)["batch"]) == 1
    log = timing_free(vexlo.log_lines)
    assert "区间价[_check] '蓝色' 匹配来源: DROPDOWN" in log
    assert log[-2:] == ["区间价: 在一级SKU[规则0]下拉框中未找到选项 '蓝色' (result=NOT_FOUND)",
                        "区间价: 规则[0] 一级SKU匹配失败，跳过"]


def test_a_value_named_twice_is_picked_once(vexlo, open_vexlo_form):
    page = open_vexlo_form(sku_levels=LEVELS)
    vexlo._step_price_stock(Product(price="10"), {"price_rules": [{"sku1": "白色 白色,白色", "value": 5}]})
    assert rows(page) == priced("10", "9999", 白色_S="15.00", 白色_M="15.00")
    assert "区间价[一级SKU[规则0]] TIMING START options=['白色'] skip_reset=False" in vexlo.log_lines


def test_a_size_given_as_a_number_is_matched_as_text(vexlo, open_vexlo_form):
    page = open_vexlo_form(sku_levels=[["38", "39"]])
    vexlo._step_price_stock(Product(price="10"), {"price_rules": [{"sku1": 38, "value": 5}]})
    assert rows(page) == {"38": ("15.00", "9999"), "39": ("10", "9999")}


@pytest.mark.parametrize("selects, rule", [
    (0, {"sku1": "白色", "sku2": "S"}),
    (1, {"sku2": "S"}),
])
def test_a_rule_no_filter_can_narrow_is_skipped(vexlo, open_vexlo_form, selects, rule):
    page = open_vexlo_form(sku_levels=LEVELS, filter_selects=selects)
    vexlo._step_price_stock(Product(price="10"), {"price_rules": [dict(rule, value=5)]})
    assert rows(page) == priced("10", "9999")  # not the rule's price on every row
    assert len(sim_state(page)["batch"]) == 1
    assert vexlo.log_lines[-1] == "区间价: 规则[0] 页面没有可筛选该SKU的下拉框，跳过"
    assert vexlo.log_lines[-2].startswith("区间价: 规则[0] sku1=")


def test_a_second_level_without_its_select_is_left_unfiltered(vexlo, open_vexlo_form):
    page = open_vexlo_form(sku_levels=LEVELS, filter_selects=1)
    vexlo._step_price_stock(Product(price="10"), {"price_rules": [{"sku1": "白色", "sku2": "S", "value": 5}]})
    assert rows(page) == priced("10", "9999", 白色_S="15.00", 白色_M="15.00")


@pytest.mark.parametrize("levels, rule, rule_rows", [
    (LEVELS, {"sku1": "白色", "sku2": "M"}, ["白色;M"]),
    ([COLOURS], {"sku1": "白色"}, ["白色"]),  # a form with a single filter select
])
def test_a_rerun_sets_the_base_price_on_every_row_again(vexlo, open_vexlo_form, levels, rule, rule_rows):
    page = open_vexlo_form(sku_levels=levels)
    settings = {"price_rules": [dict(rule, value=5)]}
    vexlo._step_price_stock(Product(price="10"), settings)
    vexlo._step_price_stock(Product(price="20"), settings)
    keys = [";".join(values) for values in itertools.product(*levels)]
    assert rows(page) == {k: ("25.00" if k in rule_rows else "20", "9999") for k in keys}
    second_base = sim_state(page)["batch"][2]
    assert second_base["price"] == "20" and second_base["keys"] == keys


def test_a_single_value_level_is_emptied_before_the_next_rule(vexlo, open_vexlo_form):
    # Picking the only value of a level ticks its select-all item: the reset unticks it with
    # one click instead of two.
    page = open_vexlo_form(sku_levels=[["均码"], SIZES])
    rules = [{"sku1": "均码", "value": 1}, {"sku2": "M", "value": 2}]
    vexlo._step_price_stock(Product(price="10"), {"price_rules": rules})
    assert rows(page) == {"均码;S": ("11.00", "9999"), "均码;M": ("12.00", "9999")}
    assert lines_from(vexlo.log_lines, "区间价: 规则[1] sku1= sku2=M op=+ val=2.0 => 12.00")[1:4] == [
        "[DIAG] _deselect_all_vx: 重置 2 个SKU筛选下拉框",
        "[DIAG] _deselect_all_vx: select[0] 点击1 -> WAS_CHECKED",
        "[DIAG] _deselect_all_vx: select[0] 重置完成"]


# ---- SKU filter reset -------------------------------------------------------------------

@pytest.fixture
def filters(vexlo, open_vexlo_form):
    """The form with LEVELS; answers (page, filter selects)."""
    page = open_vexlo_form(sku_levels=LEVELS)
    return page, page.locator(".styles_wrapper__dTGyF").locator(".styles_inputBox__YLPIU .ecom-g-select")


def pick(page, select: int, *values):
    page.locator(".styles_inputBox__YLPIU .ecom-g-select").nth(select).click()
    for v in values:
        page.locator(".vx-filter-dropdown:not(.ecom-g-select-dropdown-hidden) .ecom-g-select-item-option",
                     has_text=v).click()
    page.mouse.click(5, 5)


def test_reset_empties_picked_and_fully_ticked_selects(vexlo, filters):
    page, selects = filters
    pick(page, 0, "红色")
    pick(page, 1, "S", "M")  # every value: select-all ticked
    vexlo._deselect_all_vx_sku_filters(selects, 2.7)
    assert sim_state(page)["filters"] == [[], []]
    assert vexlo.log_lines == [
        "[DIAG] _deselect_all_vx: 重置 2 个SKU筛选下拉框",
        "[DIAG] _deselect_all_vx: select[0] 点击1 -> WAS_UNCHECKED",
        "[DIAG] _deselect_all_vx: select[0] 点击2(取消全选) -> WAS_CHECKED",
        "[DIAG] _deselect_all_vx: select[0] 重置完成",
        "[DIAG] _deselect_all_vx: select[1] 点击1 -> WAS_CHECKED",
        "[DIAG] _deselect_all_vx: select[1] 重置完成"]
    assert page.locator(".vx-filter-dropdown:not(.ecom-g-select-dropdown-hidden)").count() == 0


@pytest.mark.parametrize("count, first_line, reset", [(0, "重置 0 个SKU筛选下拉框", 0), (1, "重置 1 个SKU筛选下拉框", 1),
                                                       (5, "重置 2 个SKU筛选下拉框", 2)])
def test_reset_touches_at_most_two_selects(vexlo, filters, count, first_line, reset):
    page, selects = filters
    vexlo._deselect_all_vx_sku_filters(selects, count)
    assert vexlo.log_lines[0] == "[DIAG] _deselect_all_vx: " + first_line
    assert sum(line.endswith("重置完成") for line in vexlo.log_lines) == reset


def test_reset_logs_a_failing_select_and_goes_on(vexlo, open_vexlo_form):
    page = open_vexlo_form(sku_levels=[COLOURS])  # one select: the second is missing
    page.evaluate("document.querySelector('.styles_inputBox__YLPIU .ecom-g-select').style.visibility = 'hidden'")
    selects = page.locator(".styles_inputBox__YLPIU .ecom-g-select")
    vexlo._deselect_all_vx_sku_filters(selects, 2)
    assert vexlo.log_lines[1].startswith("[DIAG] _deselect_all_vx: select[0] 异常: ")
    assert vexlo.log_lines[2:] == ["[DIAG] _deselect_all_vx: select[1] 不存在，跳过"]


# ---- filter option selection ------------------------------------------------------------

def test_an_empty_list_picks_nothing(vexlo, filters):
    page, selects = filters
    assert vexlo._click_antd_select_options(selects.nth(0), [], "L") is True
    assert vexlo.log_lines == []


def test_options_are_checked_before_anything_is_picked(vexlo, filters):
    page, selects = filters
    assert vexlo._click_antd_select_options(selects.nth(0), ["红色", "黑色", "白色"], "L") is False
    assert sim_state(page)["filters"] == [[], []]
    log = timing_free(vexlo.log_lines)
    assert log == ["区间价[L-检查前] 当前可见下拉选项(3): ['红色', '蓝色', '白色']",
                   "区间价[_check] '红色' 匹配来源: DROPDOWN",
                   "区间价[_check] '黑色' 匹配来源: NOT_FOUND",
                   "区间价: 在L下拉框中未找到选项 '黑色'，跳过区间价设置"]


def test_an_option_outside_the_open_dropdown_counts_as_missing(vexlo, filters):
    page, selects = filters
    page.evaluate("""() => { const o = document.createElement('div');
        o.className = 'ecom-g-select-item-option'; o.textContent = '黑色'; document.body.prepend(o); }""")
    assert vexlo._click_antd_select_options(selects.nth(0), ["黑色"], "L") is False
    assert "区间价[_check] '黑色' 匹配来源: FALLBACK" in vexlo.log_lines


def test_texts_with_quotes_and_backslashes_are_matched_exactly(vexlo, open_vexlo_form):
    page = open_vexlo_form(sku_levels=[["it's", "a\\b", " 白色 ", "x'); alert(1); ('"]])
    selects = page.locator(".styles_inputBox__YLPIU .ecom-g-select")
    wanted = ["it's", "a\\b", "白色", "x'); alert(1); ('"]
    assert vexlo._click_antd_select_options(selects.nth(0), wanted, "L") is True
    assert sim_state(page)["filters"][0] == ["it's", "a\\b", " 白色 ", "x'); alert(1); ('"]
    assert "区间价: 在L下拉框中选中 'a\\b'" in vexlo.log_lines
    assert vexlo._check_option_exists(" 白色") is False  # the wanted text is not trimmed


def test_the_timing_lines_follow_the_stages(vexlo, filters):
    page, selects = filters
    assert vexlo._click_antd_select_options(selects.nth(1), ["M"], "二级", True) is True
    timing = [line.split(" TIMING ")[1] for line in vexlo.log_lines if " TIMING " in line]
    assert timing[0] == "START options=['M'] skip_reset=True"
    assert [t.split("=")[0] for t in timing[1:-1]] == ["t1", "t1.5", "t2", "t3", "t4", "t4.5"]
    assert timing[-1].startswith("END total=") and timing[-1].endswith("s found=True")
    assert "区间价: 二级 skip_reset=True，跳过清除全部（已由外部重置）" in vexlo.log_lines


@pytest.mark.parametrize("knobs, line", [
    ({"select_all": "row"}, "区间价: 已通过JS清除L的'全部'选择"),               # the row without its icon
    ({"select_all": "none"}, "区间价: JS未找到L的'全部'选项，尝试关闭图标"),
])
def test_select_all_forms(vexlo, open_vexlo_form, knobs, line):
    page = open_vexlo_form(sku_levels=LEVELS, **knobs)
    if knobs["select_all"] == "none":
        pick(page, 0, "红色")  # a selection shows the clear icon
    selects = page.locator(".styles_inputBox__YLPIU .ecom-g-select")
    vexlo._click_antd_select_options(selects.nth(0), ["蓝色"], "L")
    assert line in vexlo.log_lines
    if knobs["select_all"] == "none":
        assert sim_state(page)["filters"][0] == ["蓝色"]  # cleared through the icon, then picked


def test_a_dropdown_closed_by_the_reset_is_opened_again(vexlo, open_vexlo_form):
    page = open_vexlo_form(sku_levels=LEVELS, close_on_select_all=True)
    pick(page, 0, *COLOURS)  # all ticked: the reset clicks select-all, which closes the dropdown
    selects = page.locator(".styles_inputBox__YLPIU .ecom-g-select")
    assert vexlo._click_antd_select_options(selects.nth(0), ["蓝色"], "L") is True
    assert "区间价: L下拉框已关闭，重新打开" in vexlo.log_lines
    assert sim_state(page)["filters"][0] == ["蓝色"]


def test_a_select_that_does_not_open(vexlo, open_vexlo_form):
    page = open_vexlo_form(sku_levels=LEVELS, filter_open=False)
    selects = page.locator(".styles_inputBox__YLPIU .ecom-g-select")
    assert vexlo._click_antd_select_options(selects.nth(0), ["红色"], "L") is False
    log = timing_free(vexlo.log_lines)
    assert log[0].startswith("swallowed: ") and "4000" in log[0]
    assert log[1:] == ["区间价[L-检查前] 当前可见下拉选项(0): []",
                       "区间价[_check] '红色' 匹配来源: NOT_FOUND",
                       "区间价: 在L下拉框中未找到选项 '红色'，跳过区间价设置"]


def test_an_existence_check_that_fails_after_its_look_answers_false(vexlo_module, vexlo, fetcher, filters):
    class Host(vexlo_module.VexloUploader):
        def _log(self, message):
            if message.startswith("区间价[_check]"):
                raise RuntimeError("log unavailable")
            super()._log(message)

    page, selects = filters
    selects.nth(0).click()
    assert vexlo._check_option_exists("红色") is True  # offered in the open dropdown
    assert Host(fetcher)._check_option_exists("红色") is False


def test_pick_and_dump_without_an_open_dropdown(vexlo, filters):
    page, _ = filters
    assert vexlo._select_one_option("红色", "L") is False
    assert vexlo.log_lines == ["区间价: 在L下拉框中未找到选项 '红色' (result=NOT_FOUND)"]
    vexlo._fetcher._page.close()
    vexlo._dump_dropdown_options("L")
    assert vexlo.log_lines[-1].startswith("区间价[L] 获取选项列表失败: ")
    assert vexlo._check_option_exists("红色") is False


@pytest.mark.parametrize("call", [
    lambda v: v._click_antd_select_options(None, ("a",), "L"),
    lambda v: v._click_antd_select_options(None, ["a"], 1),
    lambda v: v._check_option_exists(None),
    lambda v: v._select_one_option("a", None),
    lambda v: v._dump_dropdown_options(b"L"),
    lambda v: v._deselect_all_vx_sku_filters(None, "2"),
    lambda v: v._apply_price_range({}, 100),
])
def test_argument_types_are_checked_first(vexlo, call):
    with pytest.raises(TypeError, match="has incorrect type"):
        call(vexlo)
    assert vexlo.log_lines == []


# ---- step 12.5: merchant codes ------------------------------------------------------------

def codes(page) -> list[str]:
    return [r["code"] for r in sim_state(page)["sku"]]


def spec_types(levels) -> list[dict]:
    """The spec types of the form's spec section, one per level of values; the SKU table
    follows them (read back through the host's specs_vexlo.js)."""
    return [{"name": f"规格{i}", "values": values} for i, values in enumerate(levels)]


def test_codes_fill_a_virtual_table_window_by_window(vexlo, open_vexlo_form):
    levels = [["红", "蓝", "白", "黑"], ["S", "M", "L"]]  # 12 rows of 40 px, 5 rendered at a time
    page = open_vexlo_form(specs=spec_types(levels), sku_codes={"蓝;M": "OWN-1"})
    vexlo._step_fill_merchant_code(Product(property_library="A1"))
    expected = [f"A1-{c}-{s}" for c in levels[0] for s in levels[1]]
    expected[4] = "OWN-1"  # a row's own code is kept; the codes after it stay on their rows
    assert codes(page) == expected
    log = vexlo.log_lines
    assert log[:3] == ["[商家编码] 规格组合: [4, 3]", "[商家编码] 共 12 个编码待填写",
                       '[商家编码] 表格诊断: {"found": {"skuTable": true, "codeInput": true}, "rowCount": 5, '
                       '"holderHeight": 200, "innerHeight": 480}']
    assert log[3].startswith("[商家编码] 已填 5/12 (本轮+4)")
    assert log[-1] == "[商家编码] 全部填写完成"
    assert (250, 350) in vexlo.sleeps


def test_a_second_run_on_the_same_table_writes_nothing(vexlo, open_vexlo_form):
    page = open_vexlo_form(specs=spec_types([["红", "蓝"]]), sku_table="plain")
    vexlo._step_fill_merchant_code(Product(property_library="A1"))
    page.evaluate("document.querySelectorAll('td.attr-column-field_code input')[0].value = ''")
    vexlo.log_lines.clear()
    vexlo._step_fill_merchant_code(Product(property_library="A1"))
    assert vexlo.log_lines[-2:] == [
        '[商家编码] 首轮结果: {"ok": true, "filled": 0, "idx": 2, "total": 2}', "[商家编码] 全部填写完成"]


@pytest.mark.parametrize("knobs, levels, scrolls, filling_passes", [
    # A list that never moves: the first pass fills its window, the next four fill nothing,
    # and the fifth of them ends the passes.
    ({"sku_scroll": False}, [list("ABCDE"), list("12345")], 4, 1),
    # A list that loads more rows as it is scrolled: every pass fills rows until the budget.
    ({"sku_page_rows": 25}, [[f"C{i}" for i in range(15)], [f"S{i}" for i in range(20)]], 25, 25),
])
def test_code_passes_end_after_an_idle_fifth_pass_or_at_their_budget(
        vexlo, open_vexlo_form, knobs, levels, scrolls, filling_passes):
    # 25 rows of 40 px at first, in a 400 px window: 1000 / 50 + 5 = 25 passes allowed.
    page = open_vexlo_form(specs=spec_types(levels), sku_window_px=400, **knobs)
    vexlo._step_fill_merchant_code(Product(property_library="A1"))
    log = vexlo.log_lines
    assert log[2].endswith('"holderHeight": 400, "innerHeight": 1000}')
    assert sim_state(page)["list_scrolls"] == scrolls
    assert sum(line.startswith("[商家编码] 已填 ") for line in log) == filling_passes
    written = sum(code != "" for code in codes(page))
    assert log[-1] == f"[商家编码] 警告: 仅填 {written}/{len(codes(page))}"


def test_fewer_rows_than_codes(vexlo, open_vexlo_form):
    # The spec section shows three colours, the SKU table only two rows.
    page = open_vexlo_form(specs=spec_types([["红", "蓝", "白"]]), sku_levels=[["红", "蓝"]], sku_table="plain")
    vexlo._step_fill_merchant_code(Product(property_library="A1"))
    assert codes(page) == ["A1-红", "A1-蓝"]
    assert vexlo.log_lines[-2:] == ["[商家编码] 已填 2/3 (本轮+2)", "[商家编码] 警告: 仅填 2/3"]


@pytest.mark.parametrize("knobs, answer, item, line", [
    ({}, {"specs": [{"values": ["红"]}]}, " \u3000", "[商家编码] 货号为空，跳过"),
    ({}, ["not", "a", "mapping"], "A1", "[商家编码] 未获取到页面规格数据，跳过"),
    ({}, {"other": 1}, "A1", "[商家编码] 未获取到页面规格数据，跳过"),
    ({}, {"specs": [{"name": "颜色"}, {"values": []}]}, "A1", "[商家编码] 规格值为空，跳过"),
    ({"sku_table": "absent"}, {"specs": [{"values": ["红"]}]}, "A1", "[商家编码] 未找到SKU表格，跳过"),
    ({"code_inputs": False}, {"specs": [{"values": ["红"]}]}, "A1", "[商家编码] 未找到编码输入框，跳过"),
])
def test_merchant_code_skips(vexlo, open_vexlo_form, scraper, knobs, answer, item, line):
    page = open_vexlo_form(sku_levels=[["红"]], **knobs)
    scraper["answer"] = answer
    vexlo._step_fill_merchant_code(Product(property_library=item))
    assert vexlo.log_lines[-1] == line
    assert all(r["code"] == "" for r in sim_state(page)["sku"])


# ---- steps 13 and 13.5 ----------------------------------------------------------------------

@pytest.mark.parametrize("settings, chosen, line", [
    ({}, "立即上架", "商品状态: 上架"),
    ({"listing": "上架"}, "立即上架", "商品状态: 上架"),
    ({"listing": "下架"}, "放入仓库", "商品状态: 下架"),
    ({"listing": 0}, "放入仓库", "商品状态: 0"),
])
def test_listing_status(vexlo, open_vexlo_form, settings, chosen, line):
    page = open_vexlo_form()
    page.locator('[attr-field-id="商品状态"] input').last.check()  # not the answer already
    page.locator('[attr-field-id="商品状态"] input').first.check()
    vexlo._step_product_status(settings)
    assert sim_state(page)["values"]["listing"] == chosen
    assert vexlo.log_lines == [line]


@pytest.mark.parametrize("value, chosen", [
    (0, "当日发"), (1, "次日发"), (2, "48小时"), (None, "48小时"), (5, "48小时"), ("1", "48小时"),
    (True, "次日发"), (0.0, "当日发"),  # compared by value, so equal numbers count
])
def test_delivery_time(vexlo, open_vexlo_form, value, chosen):
    page = open_vexlo_form()
    page.locator('[attr-field-id="现货发货时间"] input').nth(1).check()
    vexlo._set_delivery_time({} if value is None else {"delivery_time": value})
    assert sim_state(page)["values"]["delivery"] == chosen
    assert vexlo.log_lines == [f"发货时间: {chosen}"]
    assert vexlo.sleeps[-1] == (1000, 1000)


def test_a_form_without_delivery_time_is_only_logged(vexlo, open_vexlo_form):
    open_vexlo_form(absent=["现货发货时间"])
    assert vexlo._set_delivery_time({"delivery_time": 0}) is None
    assert len(vexlo.log_lines) == 1 and vexlo.log_lines[0].startswith("发货时间设置失败: ")
    assert "5000" in vexlo.log_lines[0]


@pytest.mark.parametrize("method", ["_step_product_status", "_set_delivery_time"])
def test_listing_settings_take_only_a_dict(vexlo, method):
    with pytest.raises(TypeError, match="'settings'"):
        getattr(vexlo, method)(None)
