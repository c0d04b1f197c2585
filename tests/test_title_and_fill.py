"""The title library and React-controlled input filling (shared by both uploaders)."""
from __future__ import annotations

import random

import pytest

from helpers import Product, sim_state
from products import write_file as write


@pytest.fixture
def uploader(vexlo_module):
    up = vexlo_module.VexloUploader(None)
    up._settings = {}
    return up


@pytest.mark.parametrize("content, titles", [
    ("一号标题\n二号标题\n".encode(), ["一号标题", "二号标题"]),
    (b"A\r\nB\rC\n", ["A", "B", "C"]),  # LF, CR and CRLF end lines
    ("  \u3000红色连衣裙\u3000 \n\n \t \n蓝色\u00a0\n".encode(), ["红色连衣裙", "蓝色"]),
    ("\ufeff首个标题\n第二\n".encode(), ["首个标题", "第二"]),  # a byte-order mark is not part of the title
])
def test_title_file_lines(uploader, tmp_path, content, titles):
    write(tmp_path / "标题.txt", content)
    got = [uploader._get_title_from_file(Product(folder_path=str(tmp_path)), i) for i in range(len(titles))]
    assert got == titles


def test_title_folder_in_natural_order(uploader, tmp_path):
    write(tmp_path / "标题" / "10.txt", "十\n".encode())
    write(tmp_path / "标题" / "2.txt", "二\n".encode())
    write(tmp_path / "标题" / "notes.TXT", "忽略\n".encode())
    product = Product(folder_path=str(tmp_path))
    assert [uploader._get_title_from_file(product, i) for i in range(3)] == ["二", "十", "二"]


def test_title_file_wins_over_the_folder_even_when_blank(uploader, tmp_path):
    write(tmp_path / "标题.txt", b"\n  \n")
    write(tmp_path / "标题" / "1.txt", "有标题\n".encode())
    assert uploader._get_title_from_file(Product(folder_path=str(tmp_path))) == ""
    assert uploader.log_lines == []


def test_no_library_is_the_empty_title_without_reading_settings(vexlo_module, tmp_path):
    up = vexlo_module.VexloUploader(None)  # no _settings at all
    assert up._get_title_from_file(Product(folder_path=str(tmp_path / "none"))) == ""
    assert up.log_lines == []


@pytest.mark.parametrize("mode, index, expect, line", [
    (None, 7, "B", "标题库共3条，取第2条: B..."),
    ("按顺序选取", -1, "C", "标题库共3条，取第3条: C..."),
    ("别的模式", 2.9, "C", "标题库共3条，取第3条: C..."),
])
def test_sequential_selection(uploader, tmp_path, mode, index, expect, line):
    write(tmp_path / "标题.txt", b"A\nB\nC\n")
    if mode is not None:
        uploader._settings = {"title_selection_mode": mode}
    assert uploader._get_title_from_file(Product(folder_path=str(tmp_path)), index) == expect
    assert uploader.log_lines == [line]


def test_random_selection_uses_the_shared_generator(uploader, tmp_path):
    write(tmp_path / "标题.txt", "甲\n乙\n丙\n丁\n".encode())
    uploader._settings = {"title_selection_mode": "随机选取"}
    random.seed(5)
    expected = random.randint(0, 3)
    random.seed(5)
    title = uploader._get_title_from_file(Product(folder_path=str(tmp_path)), 0)
    assert title == "甲乙丙丁"[expected]
    assert uploader.log_lines == [f"标题库共4条，随机选取第{expected + 1}条: {title}..."]


def test_log_shows_the_first_30_characters(uploader, tmp_path):
    long_title = "长" * 40
    write(tmp_path / "标题.txt", (long_title + "\n" + "短标题十二个字短标题十二").encode())
    product = Product(folder_path=str(tmp_path))
    assert uploader._get_title_from_file(product, 0) == long_title
    assert uploader._get_title_from_file(product, 1) == "短标题十二个字短标题十二"
    assert uploader.log_lines == ["标题库共2条，取第1条: " + "长" * 30 + "...",
                                  "标题库共2条，取第2条: 短标题十二个字短标题十二..."]


@pytest.mark.parametrize("setup, error", [
    (lambda d: write(d / "标题.txt", b"\xff\xfe bad"), UnicodeDecodeError),  # the title file
    (lambda d: write(d / "标题" / "x.txt", b"\xff\xfe bad"), UnicodeDecodeError),  # a file of the title folder
])
def test_read_errors_reach_the_caller(uploader, tmp_path, setup, error):
    setup(tmp_path)
    with pytest.raises(error):
        uploader._get_title_from_file(Product(folder_path=str(tmp_path)))


def test_fission_index_must_be_a_number(uploader, tmp_path):
    with pytest.raises(TypeError, match="Argument 'fission_index' has incorrect type"):
        uploader._get_title_from_file(Product(folder_path=str(tmp_path)), "1")


# ---- React-controlled input filling --------------------------------------------------------


@pytest.mark.parametrize("value, shown", [
    ("it's a \\ back\\slash", "it's a \\ back\\slash"),
    ("第一行\n第二行\r\n第三行", "第一行第二行第三行"),
    ("'); window.__pwned = 1; ('", "'); window.__pwned = 1; ('"),
    ("", ""),
])
def test_fill_reaches_the_controlled_input(vexlo, open_vexlo_form, value, shown):
    page = open_vexlo_form()
    page.locator("#pg-title-input").fill("旧值")
    assert vexlo._js_fill_react_input("#pg-title-input", value, "标题") is True
    assert sim_state(page)["values"]["title"] == shown
    assert page.input_value("#pg-title-input") == shown
    assert page.evaluate("() => window.__pwned === undefined")
    assert vexlo.log_lines == [f"JS填充 [标题]: {value[:30]}..."]


def test_a_selector_with_quotes_is_data_too(vexlo, open_vexlo_form):
    page = open_vexlo_form()
    assert vexlo._js_fill_react_input("input[placeholder='价格']", "19.9") is True
    assert sim_state(page)["values"]["price"] == "19.9"


def test_plain_assignment_does_not_stick_on_the_simulated_input(open_vexlo_form):
    # The simulated inputs behave like framework-controlled ones: without the tracker reset
    # the page ignores a value set by script.
    page = open_vexlo_form()
    page.evaluate("""() => { const i = document.querySelector('#pg-title-input'); i.focus();
        i.value = 'x'; i.dispatchEvent(new Event('input', {bubbles: true})); i.blur(); }""")
    assert sim_state(page)["values"]["title"] == ""
    assert page.input_value("#pg-title-input") == ""


def test_fill_with_a_missing_element(vexlo, open_vexlo_form):
    page = open_vexlo_form()
    before = sim_state(page)["values"]
    assert vexlo._js_fill_react_input("#nope", "值", "货号") is False
    assert vexlo.log_lines == ["JS填充失败 [货号]: 未找到选择器 #nope"]
    assert sim_state(page)["values"] == before


@pytest.mark.parametrize("args, name", [
    ((None, "v"), "selector"),
    (("#a", 5), "value"),
    (("#a", "v", b"d"), "desc"),
])
def test_fill_argument_rules(vexlo, args, name):
    with pytest.raises(TypeError, match=f"Argument '{name}' has incorrect type"):
        vexlo._js_fill_react_input(*args)
