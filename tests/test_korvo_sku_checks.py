"""The SKU-table checks of the second module, read from the simulated publish form's own SKU
table, batch row and error texts."""
from __future__ import annotations

import pytest

from helpers import SETUP_MS


@pytest.mark.parametrize("errors, answer", [
    ([], "NONE"),
    ([{"where": "node", "text": "单买价必须大于0"}, {"where": "list", "text": "请输入库存"}],
     "NODE_ERR:单买价必须大于0"),
    ([{"where": "node", "text": "单买价必须大于0；请输入库存"}], "NODE_ERR:请输入库存"),
    ([{"where": "list", "text": "拼单价必须大于0"}], "TEXT:拼单价必须大于0 IN .sku-list"),
    ([{"where": "batch", "text": "单买价必须 大于0"}], "TEXT:单买价必须大于0 IN .sku-batch"),
    ([{"where": "body", "text": "请输入 库存"}], "TEXT:请输入库存 IN BODY"),
    ([{"where": "inline", "text": " 拼单价必须大于0 "}], "INLINE_STYLE:拼单价必须大于0"),
])
def test_check_sku_errors(korvo, open_korvo_form, errors, answer):
    page = open_korvo_form(publish="none", sku_errors=errors)
    page.click("#submit_button", timeout=SETUP_MS)  # the back office shows its errors after a publish click
    assert korvo._check_sku_errors() is (answer != "NONE")
    assert korvo.log_lines == ["[DIAG] _check_sku_errors -> " + answer]


@pytest.mark.parametrize("rows, answer", [
    ([], "FAIL:no_rows"),
    (None, "FAIL:false/false,false/false"),  # the form's blank rows
    ([{"stock": "9999", "prices": ["0", "12.5"]}], "OK:true/true"),
    ([{"stock": "9999", "prices": []}, {"stock": "9999", "prices": ["1"]}, {"stock": "", "prices": []}],
     "OK:false/true,true/true"),
    ([{"stock": None, "prices": ["5"]}], "FAIL:true/false"),
    ([{"stock": "0", "prices": ["0.00"]}, {"stock": " 3 ", "prices": ["0", " "]}],
     "FAIL:true/false,false/true"),
])
def test_verify_sku_prices_set(korvo, open_korvo_form, rows, answer):
    open_korvo_form(**({} if rows is None else {"sku_rows": rows}))
    assert korvo._verify_sku_prices_set() is answer.startswith("OK:")
    assert korvo.log_lines == ["[DIAG] _verify_sku_prices_set -> " + answer]


def test_batch_set_values_make_the_rows_priced(korvo, open_korvo_form):
    page = open_korvo_form()
    page.fill('.batch-set.quantity input[placeholder="库存"]', "9999", timeout=SETUP_MS)
    page.fill('.batch-set.beast-batch-input-price input[placeholder="拼单价"]', "12.90", timeout=SETUP_MS)
    page.click('button:has-text("批量设置")', timeout=SETUP_MS)
    assert korvo._verify_sku_prices_set() is True
    assert korvo._dump_sku_rows() == "R0:库存=9999,价=12.90 | R1:库存=9999,价=12.90"


@pytest.mark.parametrize("rows, dump", [
    ([{"stock": "9999", "prices": ["12.90", "13.90"]}, {"stock": "", "prices": ["", ""]}]
     + [{"stock": "0", "prices": ["0"]}] * 5,
     "R0:库存=9999,价=12.90,价=13.90 | R1:(empty) | R2:库存=0,价=0 | R3:库存=0,价=0 | "
     "R4:库存=0,价=0 ...(+2)"),
    ([{"stock": None, "prices": ["5"]}], "R0:价=5"),
    ([], "NO_SKU_ROWS"),
])
def test_dump_sku_rows(korvo, open_korvo_form, rows, dump):
    open_korvo_form(sku_rows=rows)
    assert korvo._dump_sku_rows() == dump
    assert korvo.log_lines == []


def test_checks_on_a_broken_page(korvo, fetcher):
    fetcher._page.close()
    assert korvo._check_sku_errors() is False
    assert korvo._verify_sku_prices_set() is False
    assert korvo._dump_sku_rows().startswith("SKU_DUMP_ERROR: ")
    assert [line.split(" error: ")[0] for line in korvo.log_lines] == [
        "[DIAG] _check_sku_errors", "[DIAG] _verify_sku_prices_set"]
    assert all("closed" in line for line in korvo.log_lines)
