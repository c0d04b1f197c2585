"""publish_product of the first module in Chromium: the step protocol, stops and pauses,
retries, the category restart, the merchant-code gate, tab re-focus and scrolling."""
from __future__ import annotations

import os

import pytest

from helpers import Product, keeping_form_state, step_lines
from products import image, product_folder

FORM = "/ffa/g/create?cid=1001"
STEP_NUMBERS = [1, 2, 2.5, 3, 4, 4.5, 5, 7, 8, 9, 10, 11, 11.5, 11.6, 11.61, 12, 12.5, 13, 13.5, 14]
STEP_NAMES = ["预发布页填写信息", "检查类目并下一步", "关闭只看必填", "填写标题", "填写短标题", "填入属性",
              "填写货号", "设置主图3:4", "主图视频", "白底图", "商品详情", "商品规格", "填入规格", "填入备注",
              "比对规格", "价格与库存", "填写商家编码", "商品状态", "设置发货时间", "发布商品"]
STEP_OF = {number: name for number, name in zip(STEP_NUMBERS, STEP_NAMES)}


@pytest.fixture
def sample(tmp_path, templates):
    templates.attr("HX-1", "category = 女装>上衣>衬衫\nattr.材质 = 棉\n")
    templates.spec("HX-1", "spec = 颜色\nsmart_sku = true\nspec = 尺码\nvalues = S\n")
    folder = product_folder(tmp_path, name="连衣裙", main=("1.jpg", "2.jpg"))
    image(os.path.join(folder, "SKU", "1-红色.jpg"), (300, 200))
    return Product(folder, display_name="连衣裙", property_library="HX-1")


@pytest.fixture
def make_uploader(vexlo_module, fetcher, backoffice):
    """An uploader that keeps the form's state as the publish step starts; the log also
    shows the host's pauses, so their place among the steps can be checked."""

    def _make(**knobs):
        backoffice.set("vexlo", categories=["女装>上衣>衬衫"], **knobs)

        class Host(keeping_form_state(vexlo_module.VexloUploader)):
            def sleep_random(self, lo, hi):
                self._log(f"(pause {lo}-{hi})")
                super().sleep_random(lo, hi)

        return Host(fetcher)

    return _make


def test_full_run_walks_the_table_and_publishes(make_uploader, pad_root, fetcher, sample):
    up = make_uploader(publish="text")
    (pad_root / "old-product").mkdir(parents=True)
    pad_dir = up._get_pad_temp_dir(sample)
    reported, stops = [], []
    settings = {"stock": "5"}
    result = up.publish_product(sample, settings, 0, reported.append, lambda: stops.append(1) or False)

    assert result == (True, 0, "")
    log = up.log_lines
    assert log[0] == "开始发布商品: 连衣裙 (裂变第1次)"
    assert step_lines(log) == [f"[步骤{n}/20] {name}" for n, name in STEP_OF.items()]
    assert log[-1] == "商品发布成功: 连衣裙"
    assert reported == STEP_NAMES
    assert len(stops) == 21  # once per step when there is no pause callback, and after the SKU image
    # From step 2 on, the driver pauses 500-1500 ms right after the step line.
    for n in STEP_NUMBERS:
        i = log.index(f"[步骤{n}/20] {STEP_OF[n]}")
        assert (log[i + 1] == "(pause 500-1500)") is (n >= 2)
    # From step 3 on the publish tab is re-focused before each step.
    assert sum(line.startswith("_ensure: ") and "tabs ->" in line for line in log) == 17
    assert pad_root.is_dir() and not pad_root.joinpath("old-product").exists()
    assert not os.path.exists(pad_dir)
    # The SKU previews of step 11 went through the product's temporary folder, removed since.
    assert [s["values"] for s in up.form_state["specs"]] == [["红色"], ["S"]]
    assert up.form_state["files"]["spec_preview"] == ["1-红色_sq.jpg"]
    assert "商品状态: 上架" in log and "发货时间: 48小时" in log
    assert not any(line.startswith("[商家编码]") for line in log)  # no "gen_product_code"
    assert up._current_product is sample and up._settings is settings and up._fission_index == 0
    assert up._step_callback == reported.append and up._ask_category_continue is None
    assert fetcher._page.url.endswith("/ffa/g/list?tab=all")


PUBLISH = "VexloUploader.publish_product()"
FISSION_NOT_INT = "Argument 'fission_index' has incorrect type (expected int, got str)"
SETTINGS_A_LIST = "Argument 'settings' has incorrect type (expected dict, got list)"


@pytest.mark.parametrize("args, kwargs, message", [
    (("p", {}, "1"), {}, FISSION_NOT_INT),
    (("p", None, "1"), {}, FISSION_NOT_INT),
    (("p", None), {}, "Argument 'settings' has incorrect type (expected dict, got NoneType)"),
    (("p", []), {}, SETTINGS_A_LIST),
    (("p", type("Settings", (dict,), {})()), {}, "Argument 'settings' has incorrect type (expected dict, got Settings)"),
    (("p",), {}, PUBLISH + " missing 1 required positional argument: 'settings'"),
    (("p", {}, 0, None, None, None, None, None), {}, PUBLISH + " takes from 3 to 8 positional arguments but 9 were given"),
    (("p", {}), {"settings": {}}, PUBLISH + " got multiple values for argument 'settings'"),
    (("p", {}), {"fission": 1}, PUBLISH + " got an unexpected keyword argument 'fission'"),
    # The argument types are checked before the argument count.
    (("p", [], 0, None, None, None, None, None), {}, SETTINGS_A_LIST),
    (("p",), {"fission_index": "1"}, FISSION_NOT_INT),
    (("p", []), {"settings": {}}, SETTINGS_A_LIST),
])
def test_argument_checks_before_anything_runs(vexlo_module, args, kwargs, message):
    up = vexlo_module.VexloUploader(None)
    with pytest.raises(TypeError) as e:
        up.publish_product(*args, **kwargs)
    assert str(e.value) == message
    assert up.log_lines == [] and not hasattr(up, "_settings") and not hasattr(up, "_step_callback")


def test_stop_before_the_first_step(make_uploader, pad_root, fetcher):
    up = make_uploader()
    (pad_root / "x").mkdir(parents=True)
    result = up.publish_product(Product(display_name="A"), {}, 1.9, should_stop=lambda: True)
    assert result == (False, 1, "用户停止任务")
    assert up.log_lines == ["开始发布商品: A (裂变第2次)"]
    assert up._fission_index == 1 and type(up._fission_index) is int
    assert not pad_root.exists() and fetcher._page.url == "about:blank"


def test_pause_then_stop_ends_before_the_step_that_was_about_to_start(make_uploader, sample):
    up = make_uploader()
    state = {"pauses": 0, "stop": False}

    def check_pause():
        state["pauses"] += 1
        if state["pauses"] == 4:  # the user stops while paused before step 3
            state["stop"] = True
        return "ignored"

    result = up.publish_product(sample, {}, should_stop=lambda: state["stop"], check_pause=check_pause)
    assert result == (False, 3, "用户停止任务")
    assert step_lines(up.log_lines)[-1] == "[步骤2.5/20] 关闭只看必填"
    assert state["pauses"] == 4


@pytest.mark.parametrize("number", [1, 11.61, 12, 12.5])
def test_a_failing_step_ends_the_run_with_its_number(make_uploader, sample, request, number):
    knobs = {}
    if number == 1:  # the real step 1 fails on an empty main-image folder
        for name in os.listdir(os.path.join(sample.folder_path, "主图")):
            os.remove(os.path.join(sample.folder_path, "主图", name))
    elif number == 11.61:  # the form keeps a size the template does not list
        knobs["specs"] = [{"name": "颜色", "values": []}, {"name": "尺码", "values": ["XL"]}]
    elif number == 12:  # the real step 12 fails on a price that is no number once a rule applies
        sample.price = "¥100"
    elif number == 12.5:  # the host's scrape script fails: the spec check only logs it, step 12.5 fails
        request.getfixturevalue("scraper")["body"] = "throw new Error('scrape failed');"
    up = make_uploader(**knobs)
    up.MAX_STEP_RETRIES = 1
    name = STEP_OF[number]
    settings = {"gen_product_code": True, "price_rules": [{"sku1": "红色", "value": "1"}]}
    result = up.publish_product(sample, settings, 0)
    assert result == (False, number, f"步骤 {number} '{name}' 失败")
    assert type(result[1]) is type(number)
    assert sum(line.startswith(f"[重试] {name} ") for line in up.log_lines) == 2  # 1 + MAX_STEP_RETRIES
    assert step_lines(up.log_lines)[-1] == f"[步骤{number}/20] {name}"


def test_a_step2_error_that_is_no_category_mismatch_escapes(make_uploader, sample, templates):
    up = make_uploader()

    def break_template_before_step_2(name):
        if name == "检查类目并下一步":  # the host's template reader fails on this file
            with open(os.path.join(templates.attr_dir, "HX-1.txt"), "wb") as f:
                f.write(b"category = \xff\xfe")

    with pytest.raises(UnicodeDecodeError):
        up.publish_product(sample, {}, step_callback=break_template_before_step_2)
    assert step_lines(up.log_lines)[-1] == "[步骤2/20] 检查类目并下一步"
    assert not any(line.startswith(("[重试] 检查类目并下一步", "类目匹配失败")) for line in up.log_lines)


class NoItemNumber:
    folder_path = ""
    display_name = "无货号"
    price = ""


@pytest.mark.parametrize("settings, product, runs", [
    ({}, Product(property_library="A1"), False),
    ({"gen_product_code": False}, Product(property_library="A1"), False),
    ({"gen_product_code": True}, Product(property_library="A1"), True),
    ({"gen_product_code": "yes"}, Product(property_library=" \u3000 "), False),
    ({"gen_product_code": True}, Product(property_library=None), False),  # none is blank, not a crash
    ({"gen_product_code": True}, NoItemNumber(), False),
])
def test_merchant_code_step_runs_only_with_setting_and_item_number(make_uploader, sample, scraper, settings,
                                                                   product, runs):
    scraper["answer"] = {"specs": []}
    up = make_uploader(publish="text")
    # The listing steps read the sample's folder and template; the gate reads this product.
    product.folder_path, product.template_bindings = sample.folder_path, {"vx": "HX-1"}
    assert up.publish_product(product, settings) == (True, 0, "")
    assert ("[商家编码] 未获取到页面规格数据，跳过" in up.log_lines) is runs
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
