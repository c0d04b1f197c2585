"""Entering one value of the first spec type on the simulated publish form: the choice of the
way, typing, creation through the cascader popup and the inline create slot, and picking an
existing value in the two-column selector's two layouts."""
from __future__ import annotations

import pytest

from helpers import lines_from, sim_state

OLD_POPUP = ".ecom-g-cascader-menus.styles_cascaderPopup__fgDlb"
NEW_POPUP = ".ecom-g-cascader-menus.styles_popupBlock__vjLB2"
SLOT_PICKER = "div.style_forCreate__c19CW .ecom-g-cascader-picker-multiple"


@pytest.fixture
def uploader(vexlo):
    vexlo._manual_spec_mode = False
    return vexlo


def values_of(page, i=0):
    return sim_state(page)["specs"][i]["values"]


def text_type(name, values=()):
    return {"name": name, "values": list(values), "kind": "text"}


def cascader_type(name, values=()):
    return {"name": name, "values": list(values), "kind": "cascader"}


# ---- the way of entering a value -------------------------------------------------------------

def test_manual_mode_types_at_once(uploader, open_vexlo_form):
    open_vexlo_form(specs=[cascader_type("颜色", ["红色"])])
    uploader._manual_spec_mode = True
    assert uploader._try_direct_spec_input("蓝色") is False
    assert uploader.log_lines == ["_try_text_spec_input: no visible text input found"]


def test_a_missing_manual_mode_counts_as_off(vexlo, open_vexlo_form):
    page = open_vexlo_form(specs=[cascader_type("颜色")])
    assert vexlo._try_direct_spec_input("蓝色") is True
    assert vexlo.log_lines[:3] == [
        "spec_create: cascader count in first_container=1",
        "[DIAG] spec_type_detect: manual_mode=False, container_count=1, cascader_picker=1, inline_slot=0, "
        "cascader_input=1",
        "spec_create: popup mode detected"]
    assert values_of(page) == ["蓝色"]


def test_without_a_spec_type_text_mode_finds_no_input(uploader, open_vexlo_form):
    open_vexlo_form()
    assert uploader._try_direct_spec_input("蓝色") is False
    assert uploader.log_lines[2:] == ["spec_create: text mode detected (no cascader)",
                                      "_try_text_spec_input: no visible text input found"]


def test_text_goes_into_the_first_spec_type(uploader, open_vexlo_form):
    # Spec images off: the value comes without a preview box, so the entry is not confirmed.
    page = open_vexlo_form(specs=[text_type("颜色", ["红色"]), text_type("尺码", ["S"])])
    assert uploader._try_text_spec_input("蓝色") is False
    assert values_of(page, 0) == ["红色", "蓝色"] and values_of(page, 1) == ["S"]
    assert uploader.log_lines == ['_try_text_spec_input: filled "蓝色", blured, pre_upload=0, polling...',
                                  "_try_text_spec_input: upload entry NOT appeared after 5000ms (count=0)"]


def test_typed_value_confirmed_by_its_preview_box(uploader, open_vexlo_form):
    page = open_vexlo_form(specs=[text_type("颜色", ["红色"])], spec_images="on")
    assert uploader._try_text_spec_input("蓝色") is True
    assert uploader.log_lines[-1] == "_try_text_spec_input: upload entry appeared (round 1, count 1->2)"
    assert values_of(page) == ["红色", "蓝色"]


def test_a_closed_page_fails_the_attempt(uploader, fetcher):
    fetcher._page.close()
    assert uploader._try_direct_spec_input("蓝色") is False
    assert uploader.log_lines[0].startswith("spec_create failed: ")


def test_dropdown_fallback_answers_nothing(uploader, open_vexlo_form):
    page = open_vexlo_form(specs=[cascader_type("颜色")])
    assert uploader._do_dropdown_spec_flow("蓝色") is None
    assert values_of(page) == ["蓝色"] and uploader.sleeps[-1] == (500, 800)


class Name(str):
    pass


@pytest.mark.parametrize("method", ["_try_direct_spec_input", "_try_text_spec_input", "_do_dropdown_spec_flow",
                                    "_try_inline_spec_select_old"])
@pytest.mark.parametrize("name", [None, 1, Name("x")])
def test_a_value_name_must_be_text(uploader, method, name):
    with pytest.raises(TypeError):
        getattr(uploader, method)(*([name] if "select" not in method else [name, None]))
    assert uploader.log_lines == []


# ---- creation through the cascader ---------------------------------------------------------

def test_popup_creation_at_the_first_try(uploader, open_vexlo_form):
    page = open_vexlo_form(specs=[cascader_type("颜色")])
    first = page.locator(".ecom-g-space-item").filter(has=page.locator(".style_specName__s1kNE")).first
    assert uploader._try_popup_spec_create("蓝色", first) is True
    assert uploader.log_lines == [
        "spec_create(popup): clicked cascader (retry=0)", "spec_create(popup): create-type link appeared (retry=0)",
        "spec_create(popup): clicked create-type link", "spec_create(popup): confirmed name '蓝色'",
        "spec_create(popup): clicked OK button", "spec_create(popup): popup closed, confirmed"]
    assert values_of(page) == ["蓝色"] and sim_state(page)["clicks"]["picker"] == 1
    assert uploader.sleeps[0] == (1000, 1500)


def test_popup_link_showing_at_the_second_try(uploader, open_vexlo_form):
    page = open_vexlo_form(specs=[cascader_type("颜色")], popup_link_from=2)
    first = page.locator(".sim-spec-type").first
    assert uploader._try_popup_spec_create("it's", first) is True  # waits out one 8 s look for the link
    assert uploader.log_lines[:4] == [
        "spec_create(popup): clicked cascader (retry=0)", "spec_create(popup): create-type link not visible (retry=0)",
        "spec_create(popup): clicked cascader (retry=1)", "spec_create(popup): create-type link appeared (retry=1)"]
    assert "spec_create(popup): confirmed name 'it's'" in uploader.log_lines
    assert (1000, 1500) in uploader.sleeps and (1500, 2000) in uploader.sleeps
    assert (200, 400) in uploader.sleeps  # after the cancel
    assert values_of(page) == ["it's"]


def test_popup_link_that_never_shows(uploader, open_vexlo_form):
    page = open_vexlo_form(specs=[cascader_type("颜色")], popup_link_from=None)
    # Waits out the three 8 s looks for the link.
    assert uploader._try_popup_spec_create("蓝色", page.locator(".sim-spec-type").first) is False
    assert uploader.log_lines == [
        line for t in range(3) for line in (f"spec_create(popup): clicked cascader (retry={t})",
                                            f"spec_create(popup): create-type link not visible (retry={t})")
    ] + ["spec_create(popup): create-type link never appeared after 3 retries"]
    assert values_of(page) == [] and sim_state(page)["clicks"]["picker"] == 3


@pytest.mark.parametrize("ok, tail", [
    ("absent", ["spec_create(popup): OK button not found, checkmark alone may suffice",
                "spec_create(popup): popup closed, confirmed"]),
    ("stuck", ["spec_create(popup): clicked OK button",
               *[f"spec_create(popup): clicking OK again (round {n})" for n in range(1, 9)],
               "spec_create(popup): WARNING popup persisted after 8 rounds"]),
])
def test_popup_closing(uploader, open_vexlo_form, ok, tail):
    page = open_vexlo_form(specs=[cascader_type("颜色")], popup_ok=ok)
    assert uploader._try_popup_spec_create("蓝色", page.locator(".sim-spec-type").first) is True
    assert lines_from(uploader.log_lines, tail[0]) == tail
    assert values_of(page) == ["蓝色"]


def test_a_page_closed_while_the_popup_closes_creates_nothing(uploader, open_vexlo_form):
    page = open_vexlo_form(specs=[cascader_type("颜色")], popup_ok="stuck")
    pause = uploader.sleep_random

    def close_in_the_watch(lo, hi):
        pause(lo, hi)
        if (lo, hi) == (400, 700) and "spec_create(popup): clicked OK button" in uploader.log_lines:
            page.close()

    uploader.sleep_random = close_in_the_watch
    assert uploader._try_popup_spec_create("蓝色", page.locator(".sim-spec-type").first) is False
    assert uploader.log_lines[-1].startswith("spec_create(popup) failed: ")
    assert "has been closed" in uploader.log_lines[-1]
    assert "spec_create(popup): popup check done" not in uploader.log_lines


def test_popup_creation_without_a_container(uploader):
    assert uploader._try_popup_spec_create("蓝色", None) is False
    assert uploader.log_lines == ["spec_create(popup) failed: 'NoneType' object has no attribute 'locator'"]


def test_a_create_slot_shown_during_the_mode_choice_is_used(vexlo_module, fetcher, open_vexlo_form):
    class Host(vexlo_module.VexloUploader):
        def _log(self, message):
            super()._log(message)
            if message.startswith("[DIAG] spec_type_detect"):  # the type renders its slot now
                self.page.evaluate("document.dispatchEvent(new Event('sim:slots'))")

    up = Host(fetcher)
    up._manual_spec_mode = False
    page = open_vexlo_form(specs=[cascader_type("颜色", ["红色"])], late_slot=True)
    assert up._try_direct_spec_input("蓝色") is True
    assert up.log_lines[1:4] == [
        "[DIAG] spec_type_detect: manual_mode=False, container_count=1, cascader_picker=1, inline_slot=0, "
        "cascader_input=1",
        "spec_create: inline create mode detected", "spec_create(inline): clicked create slot cascader"]
    assert values_of(page) == ["红色", "蓝色"]


def test_inline_creation(uploader, open_vexlo_form):
    page = open_vexlo_form(specs=[cascader_type("颜色", ["红色"])])
    assert uploader._try_inline_spec_create("蓝色", page.locator("div.style_forCreate__c19CW").first) is True
    assert uploader.log_lines[:3] == ["spec_create(inline): clicked create slot cascader",
                                      "spec_create(inline): create-type link found",
                                      "spec_create(inline): clicked create-type link"]
    assert values_of(page) == ["红色", "蓝色"]


def test_inline_creation_without_a_link(uploader, open_vexlo_form):
    page = open_vexlo_form(specs=[cascader_type("颜色", ["红色"])], slot_dropdown="none")
    assert uploader._try_inline_spec_create("蓝色", page.locator("div.style_forCreate__c19CW").first) is False
    assert uploader.log_lines == ["spec_create(inline): clicked create slot cascader",
                                  "spec_create(inline): create-type link not found in dropdown"]


def test_selector_hands_a_create_link_to_the_popup_creation(uploader, open_vexlo_form):
    page = open_vexlo_form(specs=[cascader_type("颜色", ["红色"])])
    assert uploader._try_inline_spec_select("蓝色", page.locator("div.style_forCreate__c19CW").first) is True
    assert uploader.log_lines[:4] == ["[DIAG] spec_select: cascader click done, before sleep...",
                                      "spec_select(inline): clicked cascader, checking dropdown",
                                      "spec_select(inline): create-type link found, using popup create",
                                      "spec_create(popup): clicked cascader (retry=0)"]
    assert values_of(page) == ["红色", "蓝色"]


# ---- two-column selectors -----------------------------------------------------------------

LAYOUTS = {"old": (OLD_POPUP, "_try_inline_spec_select_old", False),
           "new": (NEW_POPUP, "_try_inline_spec_select_new", True)}
GROUPS = [{"name": "颜色", "values": ["红色", " 蓝色 ", "S"]}, {"name": "尺码", "values": ["S", "M", "L"]}]


def open_selector(uploader, open_vexlo_form, layout, groups=GROUPS):
    """Opens the layout's popup from the first type's create slot; answers a call of the
    layout's selection (name -> answer) and the page."""
    selector_css, method, first_only = LAYOUTS[layout]
    page = open_vexlo_form(specs=[cascader_type("颜色", ["黑色"])], slot_dropdown=layout, value_groups=groups)
    page.locator(SLOT_PICKER).dispatch_event("click")
    popup = page.locator(selector_css)
    return (lambda name: getattr(uploader, method)(name, popup.first if first_only else popup)), page


@pytest.fixture(params=["old", "new"])
def selector(request, uploader, open_vexlo_form):
    """open_selector for each layout, its tag in `tag`."""

    def _open(groups=GROUPS):
        return open_selector(uploader, open_vexlo_form, request.param, groups)

    _open.tag = f"spec_select({request.param})"
    return _open


@pytest.mark.parametrize("wanted, via", [("蓝色", "颜色"), ("L", "尺码"), ("S", "颜色")])
def test_first_matching_value_is_ticked(uploader, selector, wanted, via):
    select, page = selector()
    assert select(wanted) is True
    tag = selector.tag
    assert f"{tag}: matched {wanted!r} via type {via!r}" in uploader.log_lines
    assert uploader.log_lines[-1] == f"{tag}: clicked OK"
    assert values_of(page) == ["黑色", " 蓝色 " if wanted == "蓝色" else wanted]
    assert uploader.sleeps[-1] == (400, 600)


@pytest.mark.parametrize("wanted", [" 蓝色", "s", "紫色"])
def test_no_match_without_a_callback(uploader, selector, wanted):
    select, page = selector()
    assert select(wanted) is False
    assert uploader.log_lines[-1] == f"{selector.tag}: no match for '{wanted}' after 2 types"
    assert values_of(page) == ["黑色"]
    assert f"[DIAG] {selector.tag}: right[1] '蓝色' vs target {wanted!r}" in uploader.log_lines


@pytest.mark.parametrize("answer, result, line", [
    (False, False, "用户选择停止：规格无法匹配"),
    ("yes", True, "用户选择继续，跳过此规格"),
])
def test_no_match_asks_the_user(uploader, selector, answer, result, line):
    asked = []
    uploader._ask_category_continue = lambda *args: asked.append(args) or answer
    select, page = selector(groups=[])
    assert select("紫色") is result
    assert asked == [("紫色", "未找到匹配")]
    assert uploader.log_lines[-3:] == [f"{selector.tag}: 0 left-column types found",
                                       f"{selector.tag}: no match for '紫色' after 0 types", line]
    assert getattr(uploader, "_spec_value_skipped", None) == ("紫色" if result else None)


def test_old_layout_scrolls_its_columns(uploader, open_vexlo_form):
    select, _ = open_selector(uploader, open_vexlo_form, "old")
    select("M")
    assert uploader.log_lines[:2] == ["[DIAG] spec_select(old): creating left_menu/right_menu locators...",
                                      "[DIAG] spec_select(old): left_menu.count()=1, right_menu.count()=1"]
    assert uploader.sleeps.count((100, 200)) == 3  # the left column once, the right once per type tried


def test_a_column_that_cannot_be_scrolled_is_logged(uploader):
    assert uploader._scroll_cascader_menu(None, "left") is None
    assert uploader.log_lines[0].startswith("spec_select: scroll left menu failed: ")
