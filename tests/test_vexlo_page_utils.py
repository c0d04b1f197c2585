"""Pause banner, display-width cut, page-stability wait and the recursive file search."""
from __future__ import annotations

import os
import time

import pytest

from products import write_file

VIDEO = (".mp4", ".mov", ".avi", ".wmv")
IMAGE = (".jpg", ".jpeg", ".png", ".bmp", ".webp")
BANNER = "#__uploader_pause_banner__"


# ---- pause banner ------------------------------------------------------------------------


def test_banner_replaces_the_previous_one(vexlo, open_vexlo_form):
    page = open_vexlo_form()
    vexlo._show_pause_banner("已暂停")
    vexlo._show_pause_banner("仍在暂停")
    assert page.locator(BANNER).count() == 1
    assert page.inner_text(BANNER) == "仍在暂停"
    style = page.get_attribute(BANNER, "style")
    assert "position: fixed" in style and "z-index: 99999" in style
    assert vexlo.log_lines == []


@pytest.mark.parametrize("message", [
    "it's paused",
    "back\\slash\nnew line",
    "'); document.title = 'pwned'; ('",
    "</div><script>alert(1)</script>",
])
def test_banner_shows_any_message_verbatim(vexlo, open_vexlo_form, message):
    page = open_vexlo_form()
    vexlo._show_pause_banner(message)
    assert page.locator(BANNER).text_content() == message
    assert page.title() == "发布商品"
    assert vexlo.log_lines == []


def test_banner_failures_are_swallowed(vexlo):
    vexlo._fetcher._page.close()
    vexlo._show_pause_banner("暂停")
    assert len(vexlo.log_lines) == 1 and vexlo.log_lines[0].startswith("swallowed: ")
    with pytest.raises(TypeError, match="Argument 'message' has incorrect type"):
        vexlo._show_pause_banner(None)


# ---- display width -------------------------------------------------------------------------


@pytest.mark.parametrize("text, width, expect", [
    ("中" * 13, 24, "中" * 12),
    ("a" + "中" * 12, 24, "a" + "中" * 11),  # the cut stops at the first misfit
    ("中" * 11 + "ab", 23, "中" * 11 + "a"),
    ("中中x", 3, "中"),
    ("abc", 0, ""),
    ("abc", -5, ""),
    ("", 24, ""),
    ("ＡＢ", 3, "Ａ"),
    ("あア한", 3, "あア한"),
    ("abcdef", 4.9, "abcd"),
])
def test_truncate_to_width(vexlo_module, text, width, expect):
    assert vexlo_module.VexloUploader(None)._truncate_to_width(text, width) == expect


@pytest.mark.parametrize("ch, wide", [
    ("中", True), ("㐀", True), ("豈", True), ("\u3000", True), ("、", True), ("Ａ", True),
    ("\uff76", True), ("\U0002f800", True), ("\U0002fa1f", True),
    ("a", False), ("あ", False), ("ア", False), ("한", False), ("\U00020000", False), ("\U0002fa20", False),
])
def test_is_wide_char(vexlo_module, ch, wide):
    assert vexlo_module.VexloUploader(None)._is_wide_char(ch) is wide


@pytest.mark.parametrize("arg, error", [("", TypeError), ("ab", TypeError), (5, TypeError)])
def test_is_wide_char_takes_one_character(vexlo_module, arg, error):
    with pytest.raises(error):
        vexlo_module.VexloUploader(None)._is_wide_char(arg)


def test_truncate_asks_the_instance_for_each_character(vexlo_module):
    class Host(vexlo_module.VexloUploader):
        def _is_wide_char(self, ch):
            return ch == "W"

    assert Host(None)._truncate_to_width("aW中中", 4) == "aW中"


# ---- page-stability wait -------------------------------------------------------------------


def test_stable_page(vexlo, open_vexlo_form):
    open_vexlo_form()
    assert vexlo._wait_for_page_stable() is True
    assert len(vexlo.log_lines) == 1
    line = vexlo.log_lines[0]
    assert line.startswith("_wait_for_page_stable: stable after ") and line.endswith("ms")
    assert line[len("_wait_for_page_stable: stable after "):-2].isdigit()


def test_waits_for_loading_indicators_to_go(vexlo, open_vexlo_form):
    page = open_vexlo_form(loading_ms=1000)
    assert page.locator(".ecom-g-spin").count() == 1
    assert vexlo._wait_for_page_stable(5000) is True
    assert page.locator(".ecom-g-spin").count() == 0  # it answered only once the indicator had gone
    assert (200, 200) in vexlo.sleeps


@pytest.mark.parametrize("spec_area", ["hidden", "absent"])
def test_unsettled_page_times_out_with_the_fixed_text(vexlo, open_vexlo_form, spec_area):
    open_vexlo_form(spec_area=spec_area)
    start = time.monotonic()
    assert vexlo._wait_for_page_stable(600) is False
    assert 0.6 <= time.monotonic() - start < 5
    assert vexlo.log_lines[-1] == "_wait_for_page_stable: TIMEOUT after 10s"


def test_zero_timeout_makes_no_poll(vexlo):
    vexlo._fetcher._page.close()  # any poll would log a swallowed error
    assert vexlo._wait_for_page_stable(timeout_ms=0) is False
    assert vexlo.log_lines == ["_wait_for_page_stable: TIMEOUT after 10s"]


# ---- recursive file search -----------------------------------------------------------------


def touch(path):
    return write_file(path, b"x")


def test_top_folder_files_come_first_in_code_point_order(vexlo, tmp_path):
    touch(tmp_path / "sub" / "a视频.mp4")
    touch(tmp_path / "b视频.mp4")
    want = touch(tmp_path / "B视频.MP4")  # "B" < "b" by code point; the kind ignores case
    touch(tmp_path / "视频说明.txt")
    assert vexlo._find_file_containing(str(tmp_path), "视频", VIDEO) == want


def test_a_subfolder_file_is_found_after_the_top_folder(vexlo, tmp_path):
    touch(tmp_path / "视频说明.txt")
    (tmp_path / "x视频.mp4").mkdir()  # a folder is never the answer, but is searched
    want = touch(tmp_path / "x视频.mp4" / "主视频.mov")
    assert vexlo._find_file_containing(str(tmp_path), "视频", VIDEO) == want


def test_links_to_folders_are_not_followed(vexlo, tmp_path):
    touch(tmp_path / "elsewhere" / "白底图.png")
    product = tmp_path / "product"
    product.mkdir()
    os.symlink(tmp_path / "elsewhere", product / "link")
    assert vexlo._find_file_containing(str(product), "白底图", IMAGE) == ""


@pytest.mark.parametrize("folder, keyword", [("missing", "视频"), ("file.mp4", "视频")])
def test_no_folder_gives_the_empty_text(vexlo, tmp_path, folder, keyword):
    touch(tmp_path / "file.mp4")
    assert vexlo._find_file_containing(str(tmp_path / folder), keyword, VIDEO) == ""


def test_keyword_is_case_sensitive(vexlo, tmp_path):
    touch(tmp_path / "Video.mp4")
    assert vexlo._find_file_containing(str(tmp_path), "video", VIDEO) == ""


@pytest.mark.parametrize("args", [(None, "k", VIDEO), ("/", 1, VIDEO), ("/", "k", list(VIDEO))])
def test_file_search_argument_rules(vexlo, args):
    with pytest.raises(TypeError, match="has incorrect type"):
        vexlo._find_file_containing(*args)
