"""publish_product of the first module in Chromium: the step protocol, stops and pauses,
retries, the category restart, the merchant-code gate, tab re-focus and scrolling."""
from __future__ import annotations

import os
import tempfile

import pytest

from helpers import Product
from standins import VEXLO_LATER_STEPS, raising, stand_in

FORM = "/ffa/g/create?cid=1001"
STEP_NAMES = ["预发布页填写信息", "检查类目并下一步", "关闭只看必填", "填写标题", "填写短标题", "填入属性",
              "填写货号", "设置主图3:4", "主图视频", "白底图", "商品详情", "商品规格", "填入规格", "填入备注",
              "比对规格", "价格与库存", "填写商家编码", "商品状态", "设置发货时间", "发布商品"]


@pytest.fixture
def pad_root(tmp_path, monkeypatch):
    """The system temporary directory, redirected for the test; answers the image root."""
    monkeypatch.setattr(tempfile, "tempdir", str(tmp_path))
    return tmp_path / "vexlo_pad"


@pytest.fixture
def make_uploader(vexlo_module, fetcher, backoffice):
    """An uploader whose not-yet-built steps are stood in for; step 1 opens the form."""

    def _make(steps=None, **knobs):
        backoffice.set("vexlo", **knobs)
        behaviours = {name: None for name in VEXLO_LATER_STEPS.values()}
        behaviours["_step_pre_publish_fill"] = lambda self, *a: self.page.goto(backoffice.url("vexlo", FORM))
        behaviours.update(steps or {})
        cls = stand_in(vexlo_module.VexloUploader, behaviours)
        return cls(fetcher)

    return _make


def step_lines(log):
    return [line for line in log if line.startswith("[步骤")]


def test_full_run_walks_the_table_and_publishes(make_uploader, pad_root, fetcher):
    # Step 7 leaves the product's temporary folder behind, as a failed upload would.
    up = make_uploader({"_step_set_main_3_4": lambda self, p: self._pad_image_list([], p)}, publish="text")
    (pad_root / "old-product").mkdir(parents=True)
    product = Product(folder_path="/data/商品A", display_name="连衣裙")
    pad_dir = up._get_pad_temp_dir(product)
    reported, stops = [], []
    result = up.publish_product(product, {"stock": "5"}, 0, reported.append, lambda: stops.append(1) or False)

    assert result == (True, 0, "")
    assert up.log_lines[0] == "开始发布商品: 连衣裙 (裂变第1次)"
    assert step_lines(up.log_lines) == [f"[步骤{n}/20] {name}" for n, name in
                                        zip(list(VEXLO_LATER_STEPS) + [14], STEP_NAMES)]
    assert up.log_lines[-1] == "商品发布成功: 连衣裙"
    assert reported == STEP_NAMES
    assert len(stops) == 20  # asked once per step when there is no pause callback
    assert up.sleeps.count((500, 1500)) == 19  # every step from 2 on
    assert pad_root.is_dir() and not pad_root.joinpath("old-product").exists()
    assert not os.path.exists(pad_dir)
    # Steps got their arguments; the merchant-code step did not run (no "gen_product_code").
    calls = dict(up.calls)
    assert calls["_step_pre_publish_fill"] == (product, {"stock": "5"}, 0)
    assert calls["_step_fill_title"] == (product, 0)
    assert "_step_fill_merchant_code" not in calls
    assert up._current_product is product and up._title_filled_in_pre_publish is False
    assert up._settings == {"stock": "5"} and up._fission_index == 0
    # From step 3 on the publish tab is re-focused before each step.
    assert sum(line.startswith("_ensure: ") and "tabs ->" in line for line in up.log_lines) == 17
    assert fetcher._page.url.endswith("/ffa/g/list?tab=all")


@pytest.mark.parametrize("args, message", [
    (("p", {}, "1"), "Argument 'fission_index' has incorrect type (expected int, got str)"),
    (("p", None, "1"), "Argument 'fission_index' has incorrect type (expected int, got str)"),
    (("p", None), "Argument 'settings' has incorrect type (expected dict, got NoneType)"),
    (("p", []), "Argument 'settings' has incorrect type (expected dict, got list)"),
    (("p", type("Settings", (dict,), {})()), "Argument 'settings' has incorrect type (expected dict, got Settings)"),
    (("p",), "missing 1 required positional argument: 'settings'"),
    (("p", {}, 0, None, None, None, None, None), "takes from 3 to 8 positional arguments but 9 were given"),
])
def test_argument_checks_before_anything_runs(vexlo_module, args, message):
    up = vexlo_module.VexloUploader(None)
    with pytest.raises(TypeError) as e:
        up.publish_product(*args)
    assert message in str(e.value)
    assert up.log_lines == [] and not hasattr(up, "_settings") and not hasattr(up, "_step_callback")


def test_stop_before_the_first_step(make_uploader, pad_root):
    up = make_uploader()
    (pad_root / "x").mkdir(parents=True)
    result = up.publish_product(Product(display_name="A"), {}, 1.9, should_stop=lambda: True)
    assert result == (False, 1, "用户停止任务")
    assert up.log_lines == ["开始发布商品: A (裂变第2次)"]
    assert up._fission_index == 1 and type(up._fission_index) is int
    assert not pad_root.exists() and up.calls == []


def test_pause_then_stop_ends_before_the_step_that_was_about_to_start(make_uploader):
    up = make_uploader()
    state = {"pauses": 0, "stop": False}

    def check_pause():
        state["pauses"] += 1
        if state["pauses"] == 4:  # the user stops while paused before step 3
            state["stop"] = True
        return "ignored"

    result = up.publish_product(Product(), {}, should_stop=lambda: state["stop"], check_pause=check_pause)
    assert result == (False, 3, "用户停止任务")
    assert step_lines(up.log_lines)[-1] == "[步骤2.5/20] 关闭只看必填"
    assert [name for name, _ in up.calls][-1] == "_step_disable_required_only"


@pytest.mark.parametrize("number", [2.5, 4.5, 5, 11.61, 13.5])
def test_a_failing_step_ends_the_run_with_its_number(make_uploader, number):
    failing = VEXLO_LATER_STEPS[number]
    up = make_uploader({failing: raising(lambda: RuntimeError("boom"))})
    up.MAX_STEP_RETRIES = 1
    name = STEP_NAMES[list(VEXLO_LATER_STEPS).index(number)]
    result = up.publish_product(Product(), {"gen_product_code": True}, 0)
    assert result == (False, number, f"步骤 {number} '{name}' 失败")
    assert type(result[1]) is type(number)
    assert sum(line.startswith(f"[重试] {name} ") for line in up.log_lines) == 2  # 1 + MAX_STEP_RETRIES
    assert step_lines(up.log_lines)[-1].startswith(f"[步骤{number}/20]")


def test_a_category_mismatch_restarts_the_product_once(make_uploader, vexlo_module):
    mismatch = raising(lambda: vexlo_module.CategoryMatchError("期望 女装>T恤, 页面 男装>T恤"), times=1)
    up = make_uploader({"_step_pre_publish_category_check": mismatch}, publish="text")
    result = up.publish_product(Product(display_name="A"), {})
    assert result == (True, 0, "")
    i = up.log_lines.index("类目匹配失败: 期望 女装>T恤, 页面 男装>T恤")
    assert up.log_lines[i + 1:i + 3] == ["类目匹配失败，重新开始商品上传 (第1/1次重试)", "[步骤1/20] 预发布页填写信息"]
    assert sum(line.startswith("开始发布商品: ") for line in up.log_lines) == 1
    assert (1000, 2000) in up.sleeps and mismatch.count["n"] == 2


def test_a_second_category_mismatch_gives_up(make_uploader, vexlo_module):
    mismatch = raising(lambda: vexlo_module.CategoryMatchError("不一致"))
    up = make_uploader({"_step_pre_publish_category_check": mismatch})
    result = up.publish_product(Product(), {})
    assert result == (False, 2, "步骤 2 '检查类目并下一步' 失败：类目匹配未成功（已重试1次）")
    assert up.log_lines[-1] == "类目匹配失败（已重试1次），放弃"
    assert mismatch.count["n"] == 2


def test_another_step2_error_is_not_retried_and_escapes(make_uploader):
    failing = raising(lambda: TimeoutError("页面超时"))
    up = make_uploader({"_step_pre_publish_category_check": failing})
    with pytest.raises(TimeoutError, match="页面超时"):
        up.publish_product(Product(), {})
    assert failing.count["n"] == 1


class NoItemNumber:
    folder_path = ""
    display_name = "无货号"


@pytest.mark.parametrize("settings, product, runs", [
    ({}, Product(property_library="A1"), False),
    ({"gen_product_code": False}, Product(property_library="A1"), False),
    ({"gen_product_code": True}, Product(property_library="A1"), True),
    ({"gen_product_code": "yes"}, Product(property_library=" \u3000 "), False),
    ({"gen_product_code": True}, Product(property_library=None), False),  # none is blank, not a crash
    ({"gen_product_code": True}, NoItemNumber(), False),
])
def test_merchant_code_step_runs_only_with_setting_and_item_number(make_uploader, settings, product, runs):
    up = make_uploader(publish="text")
    assert up.publish_product(product, settings) == (True, 0, "")
    assert ("_step_fill_merchant_code" in dict(up.calls)) is runs
    assert "[步骤12.5/20] 填写商家编码" in up.log_lines


def test_ensure_publish_page_adopts_the_first_form_tab(vexlo, fetcher, backoffice):
    first = fetcher._page
    first.goto(backoffice.url("vexlo", "/ffa/g/list?tab=all"))
    ctx = fetcher._context
    other_host = ctx.new_page()
    other_host.set_content("<p>elsewhere</p>")
    form = ctx.new_page()
    form.goto(backoffice.url("vexlo", FORM))
    second_form = ctx.new_page()
    second_form.goto(backoffice.url("vexlo", FORM + "&second=1"))
    vexlo._page = first

    vexlo._ensure_publish_page()
    origin = backoffice.origins["vexlo"]
    assert vexlo.log_lines == [
        f"_ensure: 3 tabs -> ['{origin}/ffa/g/list?tab=all', 'about:blank', '{origin}{FORM}']",
        "_ensure: 已重新切换到发布页",
    ]
    assert vexlo._page is form and fetcher._page is form

    vexlo.log_lines.clear()
    vexlo._ensure_publish_page()
    assert vexlo.log_lines[1:] == []  # already the current page: no switch


def test_ensure_publish_page_without_a_form_tab_changes_nothing(vexlo, fetcher, backoffice):
    page = fetcher._page
    page.goto(backoffice.url("vexlo", "/ffa/g/list?tab=all"))
    vexlo._page = page
    vexlo._ensure_publish_page()
    assert vexlo.log_lines[-1] == "_ensure: 未找到发布页(无 /create URL)"
    assert vexlo._page is page


SCROLL_TARGETS = {
    3: "#pg-title-input",
    5: '[attr-field-id="货号"]',
    10: '[attr-field-id="商品详情"]',
    11: "div.index-module_paddingTop__fFCmo",
    12.5: 'input.ecom-g-input[placeholder="价格"]',
    13.5: '[attr-field-id="现货发货时间"]',
    14: 'button:has-text("发布商品")',
}


@pytest.mark.parametrize("step", list(SCROLL_TARGETS))
def test_scroll_to_step_brings_the_section_into_view(vexlo, open_vexlo_form, step):
    page = open_vexlo_form()
    target = page.locator(SCROLL_TARGETS[step]).first
    # Start with the section out of view.
    top = target.evaluate("e => e.getBoundingClientRect().top + window.scrollY")
    page.evaluate("(y) => window.scrollTo(0, y)", 0 if top > 1000 else 100000)
    assert not 0 <= target.bounding_box()["y"] <= page.viewport_size["height"]
    vexlo._scroll_to_step(step)
    box = page.locator(SCROLL_TARGETS[step]).first.bounding_box()
    viewport = page.viewport_size
    assert 0 <= box["y"] and box["y"] + box["height"] <= viewport["height"]
    assert vexlo.log_lines == []


@pytest.mark.parametrize("step", [4.5, 11.5, 11.61, 2])
def test_scroll_to_step_without_a_section_does_nothing(vexlo, open_vexlo_form, step):
    page = open_vexlo_form()
    page.evaluate("() => window.scrollTo(0, 300)")
    vexlo._scroll_to_step(step)
    assert page.evaluate("() => window.scrollY") == 300 and vexlo.log_lines == []


def test_scroll_to_a_missing_section_is_swallowed(vexlo, fetcher, backoffice):
    fetcher._page.goto(backoffice.url("vexlo", "/ffa/g/list?tab=all"))
    vexlo._scroll_to_step(3)  # waits out the browser's default time-out
    assert len(vexlo.log_lines) == 1 and vexlo.log_lines[0].startswith("swallowed: ")
    assert "Timeout" in vexlo.log_lines[0]
