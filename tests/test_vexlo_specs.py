"""Step 11 of the first module on the simulated publish form: one value of the first spec type
per SKU image, each with its square preview, in every way the form offers to enter a value;
the retries, the fallback, the user's skip and stop; and the spec-area helpers it relies on."""
from __future__ import annotations

import os

import pytest

from helpers import Product, keeping_form_state, lines_from, sim_state
from products import image, product_folder

COLOURS = ["红色", "蓝色", "黑色"]
SKU_FILES = ["1-红色.jpg", "2-蓝色.JPG", "10-黑色.png"]  # natural order: 1, 2, 10


@pytest.fixture
def uploader(vexlo, pad_root):
    vexlo._settings = {}
    vexlo._should_stop = None
    return vexlo


@pytest.fixture
def product(tmp_path, templates, uploader):
    """A product folder whose SKU folder holds `files` (non-square images), bound to the spec
    template "规格" (`template` text, or the file's bytes, when given); set as the uploader's
    current product."""

    def _make(files=SKU_FILES, sub="SKU", template=None, extra=()):
        folder = tmp_path / "商品"
        for name in files:
            image(folder / sub / name, (300, 200))
        for name in extra:
            (folder / sub / name).write_text("x")
        os.makedirs(folder, exist_ok=True)
        if isinstance(template, bytes):
            with open(os.path.join(templates.spec_dir, "规格.txt"), "wb") as f:
                f.write(template)
        elif template is not None:
            templates.spec("规格", template)
        p = Product(str(folder), template_bindings={"spec": "规格"})
        uploader._current_product = p
        return p

    return _make


def specs_of(page):
    return sim_state(page)["specs"]


def squared(name):
    stem, ext = os.path.splitext(name)
    return stem + "_sq" + ext


SIZES = {"name": "尺码", "values": ["S", "M"], "kind": "text"}


# ---- the page after step 11, per way of entering a value ---------------------------------

@pytest.mark.parametrize("first, files, extra_knobs", [
    pytest.param({"name": "颜色", "values": ["旧色一", "旧色二"], "kind": "text"}, SKU_FILES, {},
                 id="typed into a spec type made by hand"),
    pytest.param({"name": "颜色", "values": ["旧色"], "kind": "cascader"}, SKU_FILES, {},
                 id="cascader popup, then the inline create slot"),
    pytest.param({"name": "颜色", "values": [], "kind": "cascader"}, SKU_FILES[:2], {"slot_dropdown": "old"},
                 id="two-column selector, list menus"),
    pytest.param({"name": "颜色", "values": [], "kind": "cascader"}, ["1-红色.jpg", "2-L.jpg"],
                 {"slot_dropdown": "new"}, id="two-column selector, panels"),
])
def test_one_value_with_its_preview_per_sku_image(uploader, open_vexlo_form, product, first, files, extra_knobs):
    page = open_vexlo_form(specs=[first, SIZES], spec_images="on", **extra_knobs)
    p = product(files, extra=("说明.txt",))

    assert uploader._step_handle_specs(p, {"smart_sku": True}) is None

    names = [uploader._extract_sku_name(f) for f in files]
    colour, sizes = specs_of(page)
    assert colour["values"] == names
    assert colour["images"] == [squared(f) for f in files]
    assert sizes == {"name": "尺码", "values": ["S", "M"], "notes": ["", ""], "images": [None, None]}
    assert sim_state(page)["spec_deleted"] == ["颜色:" + v for v in first["values"]]
    assert uploader._manual_spec_mode is False
    assert "[CSS] injected popup-hide rule" in uploader.log_lines
    assert not any(line.startswith("spec '") for line in uploader.log_lines)  # no retry, no fallback


def test_a_form_without_spec_types_gets_the_templates_first_type(uploader, open_vexlo_form, product):
    page = open_vexlo_form(spec_images="off")
    p = product(template="spec = 颜色\nsmart_sku = true\nspec = 尺码\nvalues = S\n")

    uploader._step_handle_specs(p)  # no settings: the template turns smart SKU on

    assert specs_of(page) == [{"name": "颜色", "values": COLOURS, "notes": ["", "", ""],
                               "images": [squared(f) for f in SKU_FILES]}]
    assert uploader._manual_spec_mode is True
    clicks = sim_state(page)["clicks"]
    assert clicks["add_type"] == 1 and clicks["spec_image_switch"] == 1
    assert lines_from(uploader.log_lines, "_step_handle_specs: existing spec containers = 0")[:4] == [
        "_step_handle_specs: existing spec containers = 0", "[DIAG] has_spec_containers=0, branch=create",
        "_step_handle_specs: no spec containers, creating first spec type",
        "_step_handle_specs: creating first spec type '颜色'"]
    assert "_step_handle_specs: spec image switch handled" in uploader.log_lines
    # A spec type made here takes its values as text: no mode detection.
    assert not any(line.startswith("spec_create") for line in uploader.log_lines)


@pytest.mark.parametrize("template, unreadable", [
    (None, False),
    ("spec =\nvalues = a\n", False),
    ("spec = 颜色\n".encode("gbk"), True),  # saved in another encoding
])
def test_without_a_first_spec_name_the_step_fails(uploader, open_vexlo_form, product, template, unreadable):
    page = open_vexlo_form()
    with pytest.raises(RuntimeError, match=r"^无法确定首个规格类型的名称，规格值未创建: \['红色', '蓝色', '黑色'\]$"):
        uploader._step_handle_specs(product(template=template), {"smart_sku": True})
    assert uploader.log_lines[-1] == "_step_handle_specs: cannot determine first spec name, cannot create"
    read_failed = [line for line in uploader.log_lines if line.startswith("read template for first spec name failed: ")]
    assert len(read_failed) == unreadable and all("'utf-8' codec can't decode" in line for line in read_failed)
    assert specs_of(page) == [] and "add_type" not in sim_state(page)["clicks"]
    assert "[CSS] injected popup-hide rule" not in uploader.log_lines


# ---- when the step does nothing ------------------------------------------------------------

OFF = "智能识别SKU未开启（上传设置和规格模板均未勾选），跳过规格处理"


@pytest.mark.parametrize("settings, templates_text, line", [
    (None, {}, OFF),
    ({}, {}, OFF),
    ({"smart_sku": False}, {"规格": "spec = 颜色\n"}, OFF),
    ({"smart_sku": True}, {}, "SKU文件夹不存在，跳过规格处理"),
    (None, {"规格": "spec = 颜色\nsmart_sku = true\n"}, "SKU文件夹不存在，跳过规格处理"),
    (None, {"规格": ""}, OFF),  # no specs at all
    # The first existing template decides, even when a later one would say on.
    (None, {"规格": "spec = 颜色\n", "货号": "spec = 颜色\nsmart_sku = true\n"}, OFF),
])
def test_smart_sku_gate(uploader, open_vexlo_form, templates, tmp_path, settings, templates_text, line):
    open_vexlo_form()
    for name, text in templates_text.items():
        templates.spec(name, text)
    p = Product(str(tmp_path / "无SKU"), property_library="货号", template_bindings={"spec": "规格"})
    uploader._step_handle_specs(p, settings)
    assert uploader.log_lines == ["已经是手动填写模式或无需切换", line]
    assert uploader._manual_spec_mode is False


def test_sku_folder_alternatives_and_an_empty_folder(uploader, open_vexlo_form, product, tmp_path):
    page = open_vexlo_form(specs=[{"name": "颜色", "values": [], "kind": "text"}], spec_images="on")
    p = product(["2-蓝色.jpg", "10-黑色.jpg"], sub="sku图")
    os.makedirs(tmp_path / "商品" / "属性图")
    uploader._step_handle_specs(p, {"smart_sku": True})
    assert uploader.log_lines[1] == "SKU文件夹: 使用 sku图"
    assert specs_of(page)[0]["values"] == ["蓝色", "黑色"]

    empty = Product(str(tmp_path / "空"))
    os.makedirs(tmp_path / "空" / "SKU")
    uploader.log_lines.clear()
    uploader._step_handle_specs(empty, {"smart_sku": True})
    assert uploader.log_lines == ["已经是手动填写模式或无需切换", "SKU文件夹为空，跳过"]


# ---- the form's obstacles ------------------------------------------------------------------

def test_smart_assistant_and_effect_preview(uploader, open_vexlo_form, product):
    page = open_vexlo_form(specs=[{"name": "颜色", "values": [], "kind": "text"}], spec_images="on",
                           smart_assistant="shown", preview_popup="button")
    uploader._step_handle_specs(product(), {"smart_sku": True})

    assert uploader.log_lines[:4] == ["检测到智能填写助手面板，切换到手动填写模式...",
                                      "已点击切换手动填写，等待智能面板消失...", "手动填写模式已激活",
                                      "_step_handle_specs: existing spec containers = 1"]
    assert specs_of(page)[0]["values"] == COLOURS
    state = sim_state(page)
    # The popup opened with the second and third value; each time the next attempt closed it.
    assert state["previewPopups"] == 2 and state["clicks"]["preview_close"] == 1
    assert not any(e.startswith("value blocked") for e in state["log"])
    assert page.locator("[data-testid='sku-info-smart-assistant']").is_hidden()


def test_a_smart_assistant_that_stays_does_not_stop_the_step(uploader, open_vexlo_form, product):
    page = open_vexlo_form(specs=[{"name": "颜色", "values": [], "kind": "text"}], spec_images="on",
                           smart_assistant="stuck")
    uploader._step_handle_specs(product(SKU_FILES[:1]), {"smart_sku": True})  # waits out the 10 s look
    assert uploader.log_lines[:2] == ["检测到智能填写助手面板，切换到手动填写模式...", "已点击切换手动填写，等待智能面板消失..."]
    assert uploader.log_lines[2].startswith("切换手动填写模式异常: ") and "10000ms" in uploader.log_lines[2]
    assert uploader.log_lines[3] == "_step_handle_specs: existing spec containers = 1"
    assert specs_of(page)[0]["values"] == ["红色"] and specs_of(page)[0]["images"] == ["1-红色_sq.jpg"]


def test_the_fixed_layer_over_the_form_is_hidden(uploader, open_vexlo_form, product):
    page = open_vexlo_form(specs=[{"name": "颜色", "values": [], "kind": "text"}], spec_images="on",
                           fixed_overlay=True)
    uploader._step_handle_specs(product(SKU_FILES[:1]), {"smart_sku": True})
    assert page.locator(".sim-fixed-layer").is_hidden()
    assert specs_of(page)[0]["values"] == ["红色"]


# ---- retries, fallback, skip, stop ---------------------------------------------------------

def test_a_failed_attempt_deletes_only_what_it_added(uploader, open_vexlo_form, product):
    # Typed value 2 adds nothing; typed value 3 adds a value that never shows a preview box.
    page = open_vexlo_form(specs=[{"name": "颜色", "values": [], "kind": "text"}, SIZES], spec_images="on",
                           text_entry={"ignore": [2], "no_preview": [3]})
    uploader._step_handle_specs(product(SKU_FILES[:2]), {"smart_sku": True})

    colour, sizes = specs_of(page)
    assert colour["values"] == ["红色", "蓝色"] and colour["images"] == ["1-红色_sq.jpg", "2-蓝色_sq.JPG"]
    assert sizes["values"] == ["S", "M"]
    # Only the value attempt 2 added (without preview) was deleted.
    assert sim_state(page)["spec_deleted"] == ["颜色:蓝色"]
    log = lines_from(uploader.log_lines, "spec_preview: 1-红色.jpg uploaded OK")
    assert "spec '蓝色' creation failed (round 1/3)" in log
    assert "spec '蓝色' creation failed (round 2/3)" in log
    assert log.count("_delete_last_spec: deleted last spec value") == 1


def test_a_confirmed_value_is_not_created_again_by_the_fallback(uploader, open_vexlo_form, product):
    # The first 21 preview uploads (three attempts of seven tries) show no image.
    page = open_vexlo_form(specs=[{"name": "颜色", "values": [], "kind": "text"}], spec_images="on",
                           preview_upload=21)
    uploader._step_handle_specs(product(SKU_FILES[:1]), {"smart_sku": True})

    assert specs_of(page)[0]["values"] == ["红色"]
    assert specs_of(page)[0]["images"] == ["1-红色_sq.jpg"]
    log = uploader.log_lines
    assert [line for line in log if line.startswith("spec '红色'")] == [
        "spec '红色' upload verify failed (round 1/3)", "spec '红色' upload verify failed (round 2/3)",
        "spec '红色' upload verify failed (round 3/3)",
        "spec '红色' upload failed after 3 retries, trying fallback upload", "spec '红色' fallback upload OK"]
    assert sum(line.startswith("_try_text_spec_input: filled") for line in log) == 1
    assert log[-1].startswith("_wait_for_page_stable: stable after ")


def test_a_value_never_created_gets_no_preview_of_another_value(uploader, open_vexlo_form, product):
    page = open_vexlo_form(specs=[{"name": "颜色", "values": [], "kind": "text"}], spec_images="on",
                           text_entry={"ignore": [2, 3, 4, 5]})
    with pytest.raises(RuntimeError, match=r"^规格值未创建: \['蓝色'\]$"):
        uploader._step_handle_specs(product(SKU_FILES[:2]), {"smart_sku": True})

    assert specs_of(page)[0] == {"name": "颜色", "values": ["红色"], "notes": [""], "images": ["1-红色_sq.jpg"]}
    assert sim_state(page)["files"]["spec_preview"] == ["1-红色_sq.jpg"]
    assert sim_state(page)["spec_deleted"] == []
    log = lines_from(uploader.log_lines, "spec '蓝色' failed after 3 retries, trying dropdown fallback")
    assert "spec '蓝色' fallback created no value, upload skipped" in log
    assert not any(line.startswith("spec_preview") for line in log)


@pytest.mark.parametrize("knobs, lines", [
    # The popup closes as if the value were made, but the form did not add it.
    pytest.param({"specs": [{"name": "颜色", "values": [], "kind": "cascader"}], "popup_entry": {"ignore": [2]}},
                 ["spec '蓝色' DOM not confirmed (inputs unchanged: 1), retry"], id="creation not confirmed"),
    pytest.param({"specs": [{"name": "颜色", "values": [], "kind": "text"}], "text_entry": {"ignore": [2, 3, 4]}},
                 [*(f"spec '蓝色' creation failed (round {n}/3)" for n in (1, 2, 3)),
                  "spec '蓝色' failed after 3 retries, trying dropdown fallback", "spec '蓝色' fallback upload OK"],
                 id="made by the fallback"),
])
def test_a_value_made_late_gets_its_own_preview(uploader, open_vexlo_form, product, knobs, lines):
    page = open_vexlo_form(spec_images="on", **knobs)
    uploader._step_handle_specs(product(SKU_FILES[:2]), {"smart_sku": True})

    assert specs_of(page)[0]["values"] == ["红色", "蓝色"]
    assert specs_of(page)[0]["images"] == ["1-红色_sq.jpg", "2-蓝色_sq.JPG"]
    assert sim_state(page)["files"]["spec_preview"] == ["1-红色_sq.jpg", "2-蓝色_sq.JPG"]
    assert sim_state(page)["spec_deleted"] == []
    assert [line for line in uploader.log_lines if line.startswith("spec '")] == lines


def test_the_users_skip_ends_the_image(uploader, open_vexlo_form, product):
    page = open_vexlo_form(specs=[{"name": "颜色", "values": [], "kind": "cascader"}], spec_images="on",
                           slot_dropdown="old")
    asked = []
    uploader._ask_category_continue = lambda name, reason: asked.append((name, reason)) or True
    uploader._step_handle_specs(product(["1-红色.jpg", "2-紫色.jpg"]), {"smart_sku": True})

    assert asked == [("紫色", "未找到匹配")]
    assert specs_of(page)[0]["values"] == ["红色"] and specs_of(page)[0]["images"] == ["1-红色_sq.jpg"]
    state = sim_state(page)
    assert state["files"]["spec_preview"] == ["1-红色_sq.jpg"] and state["spec_deleted"] == []
    assert lines_from(uploader.log_lines, "用户选择继续，跳过此规格") == [
        "用户选择继续，跳过此规格", "spec '紫色' skipped by user"]


def test_the_user_stops_after_an_image(uploader, open_vexlo_form, product):
    page = open_vexlo_form(specs=[{"name": "颜色", "values": [], "kind": "text"}], spec_images="on")
    asks = []
    uploader._should_stop = lambda: asks.append(1) or len(asks) == 2
    uploader._step_handle_specs(product(), {"smart_sku": True})
    assert specs_of(page)[0]["values"] == ["红色", "蓝色"]
    assert uploader.log_lines[-1] == "spec loop: user stopped"


# ---- whole runs -------------------------------------------------------------------------------

SMART_COLOUR = "spec = 颜色\nsmart_sku = true\n"
COLOUR_TYPE = {"name": "颜色", "values": [], "kind": "text"}


@pytest.fixture
def publish(vexlo_module, fetcher, backoffice, templates, tmp_path, pad_root):
    """Publishes, through publish_product, the product `name` whose SKU folder holds `files`,
    with the spec template `template`, on a form with the given knobs; answers the result and
    the uploader (`up` when given, else a new instance of `host`, a subclass of the uploader,
    when given; it keeps the form's state as the publish step starts). `stop(uploader)`, when
    given, answers the run's stop question."""

    def _publish(files, template=SMART_COLOUR, settings=None, ask=None, host=None, stop=None, up=None,
                 name="连衣裙", **knobs):
        templates.attr("HX-1", "category = 女装>上衣>衬衫\n")
        templates.spec("HX-1", template)
        folder = product_folder(tmp_path, name=name, main=("1.jpg",))
        for file_name in files:
            image(os.path.join(folder, "SKU", file_name), (300, 200))
        backoffice.set("vexlo", categories=["女装>上衣>衬衫"], **knobs)
        if up is None:
            up = keeping_form_state(host or vexlo_module.VexloUploader)(fetcher)
        product = Product(folder, display_name=name, property_library="HX-1")
        should_stop = (lambda: stop(up)) if stop else None
        return up.publish_product(product, settings or {}, should_stop=should_stop, ask_category_continue=ask), up

    return _publish


def page_specs(up):
    """The spec types the form held as the publish step started, or holds now when the run
    ended before it."""
    return (up.form_state or sim_state(up.page))["specs"]


FAILED_11 = (False, 11, "步骤 11 '商品规格' 失败")


def colour(*values):
    """The first spec type with the given values of SKU_FILES, each with its preview."""
    return {"name": "颜色", "values": list(values), "notes": [""] * len(values),
            "images": [squared(f) for v in values for f in SKU_FILES if v in f]}


@pytest.mark.parametrize("files, knobs, result, failures, specs", [
    pytest.param(SKU_FILES[:2], {"add_type": "absent"}, FAILED_11,
                 ["RuntimeError: 规格类型 '颜色' 创建失败，规格值未创建: ['红色', '蓝色']"] * 3, [],
                 id="no spec type can be added"),
    pytest.param(SKU_FILES, {"specs": [COLOUR_TYPE], "text_entry": {"refuse": ["蓝色"]}}, FAILED_11,
                 ["RuntimeError: 规格值未创建: ['蓝色']"] * 3, [colour("红色", "黑色")],
                 id="a value the form refuses"),
    pytest.param(SKU_FILES[:2], {"specs": [COLOUR_TYPE], "text_entry": {"ignore": [2, 3, 4, 5]}}, (True, 0, ""),
                 ["RuntimeError: 规格值未创建: ['蓝色']"], [colour("红色", "蓝色")],
                 id="the retry brings the value"),
    # A value's preview box takes no image through its three attempts and the fallback upload
    # (4 x 7 tries).
    pytest.param(SKU_FILES[:1], {"specs": [COLOUR_TYPE], "preview_upload": "never"}, FAILED_11,
                 ["RuntimeError: 规格图片未上传: ['1-红色.jpg']"] * 3,
                 [{"name": "颜色", "values": ["红色"], "notes": [""], "images": [None]}],
                 id="an image that never shows"),
    pytest.param(SKU_FILES[:2], {"specs": [COLOUR_TYPE], "preview_upload": 28}, (True, 0, ""),
                 ["RuntimeError: 规格图片未上传: ['1-红色.jpg']"], [colour("红色", "蓝色")],
                 id="the retry brings the image"),
    pytest.param(SKU_FILES[:2], {"preview_upload": 28}, (True, 0, ""),
                 ["RuntimeError: 规格图片未上传: ['1-红色.jpg']"], [colour("红色", "蓝色")],
                 id="the retry brings the image into the spec type the run added"),
    # The value comes from the fallback, whose upload takes no image (7 tries).
    pytest.param(SKU_FILES[:2], {"specs": [COLOUR_TYPE], "text_entry": {"ignore": [1, 2, 3]}, "preview_upload": 7},
                 (True, 0, ""), ["RuntimeError: 规格图片未上传: ['1-红色.jpg']"], [colour("红色", "蓝色")],
                 id="the retry brings the fallback value's image"),
    pytest.param(SKU_FILES, {"specs": [COLOUR_TYPE], "text_entry": {"refuse": ["蓝色"]}, "preview_upload": 28},
                 FAILED_11, ["RuntimeError: 规格值未创建: ['蓝色']；规格图片未上传: ['1-红色.jpg']",
                             *["RuntimeError: 规格值未创建: ['蓝色']"] * 2],
                 [colour("红色", "黑色")], id="a value and an image missing"),
])
def test_a_product_does_not_go_out_without_its_sku_values(publish, files, knobs, result, failures, specs):
    outcome, up = publish(files, spec_images="on", **knobs)

    assert outcome == result
    assert [line.split("次失败: ", 1)[1] for line in up.log_lines if line.startswith("[重试] 商品规格 ")] == failures
    assert ("[步骤11.5/20] 填入规格" in up.log_lines) is result[0]  # no step after a failed step 11
    assert page_specs(up) == specs


class FailsAfterSpecValues:
    """A host whose own step 11 fails after the module's (so the step retry runs it again)."""

    def _step_handle_specs(self, product, settings=None):
        super()._step_handle_specs(product, settings)
        raise RuntimeError("host check failed")


@pytest.mark.parametrize("host_override", [False, True])
def test_the_users_stop_ends_the_run(vexlo_module, publish, host_override):
    asked = []
    host = type("Host", (FailsAfterSpecValues, vexlo_module.VexloUploader), {}) if host_override else None
    result, up = publish(["1-红色.jpg", "2-紫色.jpg", "3-黑色.jpg"], ask=lambda *a: asked.append(a) or False,
                         host=host, specs=[{"name": "颜色", "values": [], "kind": "cascader"}], spec_images="on",
                         slot_dropdown="old")

    assert result == (False, 11, "用户停止任务：规格值 '紫色' 未找到匹配")
    assert asked == [("紫色", "未找到匹配")]
    log = up.log_lines
    assert lines_from(log, "用户选择停止：规格无法匹配")[:2] == ["用户选择停止：规格无法匹配", "spec loop: user stopped"]
    assert "[步骤11.5/20] 填入规格" not in log
    assert page_specs(up)[0]["values"] == ["红色"]
    # The retries of an overriding host's failing step run nothing of the module's.
    assert log.count("[DIAG] has_spec_containers=1, branch=clear+reuse") == 1


def test_settings_smart_sku_rules_every_spec_step(publish):
    # The template's first spec does not ask for smart SKU, and names a value of its own.
    result, up = publish(["1-白色.jpg", "2-浅蓝.jpg"], template="spec = 颜色\nvalues = 黑色\nspec = 尺码\nvalues = S, M\n",
                         settings={"smart_sku": True})

    assert result == (True, 0, "")
    assert [(s["name"], s["values"]) for s in page_specs(up)] == [("颜色", ["白色", "浅蓝"]), ("尺码", ["S", "M"])]
    assert page_specs(up)[0]["images"] == ["1-白色_sq.jpg", "2-浅蓝_sq.jpg"]
    assert "_step_fill_specs: spec[0] smart_sku=true, skip create (handled by step 11)" in up.log_lines
    assert "[比对规格]   smart_sku=true，跳过比对（由智能SKU识别处理）" in up.log_lines


def without_previews(*values):
    """The first spec type with the given values, none with an image."""
    return {"name": "颜色", "values": list(values), "notes": [""] * len(values), "images": [None] * len(values)}


@pytest.mark.parametrize("knobs, specs", [
    pytest.param({"spec_images": "absent"}, without_previews("红色", "蓝色"), id="spec images cannot be switched on"),
    pytest.param({"specs": [COLOUR_TYPE], "spec_images": "off"}, without_previews("红色", "蓝色"),
                 id="a spec type whose spec images are off"),
    pytest.param({"specs": [COLOUR_TYPE], "spec_images": "on", "text_entry": {"no_preview": list(range(1, 20))}},
                 without_previews("红色", "蓝色"), id="typed values never get a preview box"),
    # The first typed value comes without its box, and the form does not let it be deleted.
    pytest.param({"specs": [COLOUR_TYPE], "spec_images": "on", "text_entry": {"no_preview": [1]}, "delete_works": False},
                 {**colour("红色", "蓝色"), "images": [None, squared(SKU_FILES[1])]},
                 id="a value without its box that stays"),
])
def test_a_value_without_a_preview_box_is_made_once(publish, knobs, specs):
    result, up = publish(SKU_FILES[:2], **knobs)

    assert result == (True, 0, "")
    assert page_specs(up) == [specs]
    assert not any(line.startswith("[重试] 商品规格 ") for line in up.log_lines)
    # A value without a box gets no upload.
    uploaded = [line for line in up.log_lines if line.startswith("spec_preview:") and line.endswith(" uploaded OK")]
    assert uploaded == [f"spec_preview: {f} uploaded OK" for f, image in zip(SKU_FILES, specs["images"]) if image]


def stop_once_after(file_name):
    """A stop question that answers true once, the first time it is asked after the preview of
    `file_name` went in, and false before and after."""
    answered = []

    def stop(up):
        if answered or f"spec_preview: {file_name} uploaded OK" not in up.log_lines:
            return False
        answered.append(True)
        return True

    return stop


@pytest.mark.parametrize("after, values", [
    pytest.param("1-红色.jpg", ["红色"], id="values still to make"),
    pytest.param("10-黑色.png", COLOURS, id="after the last value"),
])
def test_a_stop_during_step_11_ends_the_run(publish, after, values):
    result, up = publish(SKU_FILES, stop=stop_once_after(after), specs=[COLOUR_TYPE], spec_images="on")

    assert result == (False, 11.5, "用户停止任务")
    log = up.log_lines
    assert lines_from(log, f"spec_preview: {after} uploaded OK")[-1] == "spec loop: user stopped"
    assert "[步骤11.5/20] 填入规格" not in log
    assert page_specs(up) == [colour(*values)]


@pytest.mark.parametrize("first_run", ["stop answer on a value", "stop request"])
def test_the_next_product_after_a_stopped_run_gets_its_values(publish, first_run):
    knobs = {"specs": [{"name": "颜色", "values": [], "kind": "cascader"}], "spec_images": "on",
             "slot_dropdown": "old"}
    if first_run == "stop request":
        result, up = publish(SKU_FILES[:2], stop=stop_once_after("1-红色.jpg"), **knobs)
        assert result == (False, 11.5, "用户停止任务")
    else:
        result, up = publish(["1-红色.jpg", "2-紫色.jpg"], ask=lambda *a: False, **knobs)
        assert result == (False, 11, "用户停止任务：规格值 '紫色' 未找到匹配")

    # The next product on the same uploader makes its values (a value without a match would stop it).
    result, up = publish(["1-红色.jpg", "10-黑色.png"], up=up, name="衬衫", ask=lambda *a: False, **knobs)

    assert result == (True, 0, "")
    assert page_specs(up) == [colour("红色", "黑色")]


# ---- emptying the first spec type ----------------------------------------------------------

@pytest.mark.parametrize("count", [3, 30])
def test_clearing_the_first_type(uploader, open_vexlo_form, count):
    values = [f"值{i}" for i in range(count)]
    page = open_vexlo_form(specs=[{"name": "颜色", "values": values}, SIZES])
    uploader._clear_first_spec_type()
    assert specs_of(page)[0]["values"] == [] and specs_of(page)[1]["values"] == ["S", "M"]
    log = uploader.log_lines
    assert log[0] == f"_clear[0]: spec='颜色' firstBtns={count} global={count + 2}"
    assert log[-2:] == [f"_clear[{count}]: spec='颜色' firstBtns=0 global=2", "_clear: 第一个规格类型已清空"]
    assert log.count("_clear JS click: True") == count


@pytest.mark.parametrize("knobs", [
    {"specs": [{"name": "颜色", "values": [f"值{i}" for i in range(31)]}]},
    {"specs": [{"name": "颜色", "values": ["值"]}], "delete_works": False},
])
def test_a_first_type_that_stays_filled_fails_the_step(uploader, open_vexlo_form, knobs):
    open_vexlo_form(**knobs)
    with pytest.raises(RuntimeError, match="^Failed to clear first spec type after 30 rounds$"):
        uploader._clear_first_spec_type()


def test_clearing_without_a_spec_type(uploader, open_vexlo_form):
    open_vexlo_form()
    uploader._clear_first_spec_type()
    assert uploader.log_lines == ["_clear[0]: spec='' firstBtns=0 global=0", "_clear: 未找到规格类型容器"]


# ---- spec types and the image switch -------------------------------------------------------

@pytest.mark.parametrize("knobs, ok, line", [
    ({}, True, "_create_spec_type_vx: clicked confirm"),
    ({"type_name_input": "class_only"}, True, "_create_spec_type_vx: clicked confirm"),
    ({"add_type": "hidden"}, False, "_create_spec_type_vx: add-button not found"),
    ({"add_type": "absent"}, False, "_create_spec_type_vx: add-button not found"),
    ({"add_type": "inert"}, False, "_create_spec_type_vx: select dropdown not found"),
    ({"type_link": False}, False, "_create_spec_type_vx: create-link not found"),  # waits out its 5 s look
])
def test_creating_a_spec_type(uploader, open_vexlo_form, knobs, ok, line):
    page = open_vexlo_form(specs=[SIZES], **knobs)
    assert uploader._create_spec_type_vexlo("颜色") is ok
    assert uploader.log_lines[-1] == line
    assert [s["name"] for s in specs_of(page)] == (["尺码", "颜色"] if ok else ["尺码"])


def test_the_last_unnamed_row_takes_the_name(uploader, open_vexlo_form):
    page = open_vexlo_form()
    page.locator("button:has-text('添加规格类型')").dispatch_event("click")
    assert uploader._create_spec_type_vexlo("颜色") is True
    assert page.locator(".style_skuNameBox__mC883 .ecom-g-select").count() == 1  # the first row stays unnamed
    assert [s["name"] for s in specs_of(page)] == ["颜色"]
    with pytest.raises(TypeError):
        uploader._create_spec_type_vexlo(None)


@pytest.mark.parametrize("mode, ok, lines, clicks", [
    ("off", True, ["aria-checked=false", "clicked to enable"], 1),
    ("on", True, ["aria-checked=true", "already enabled"], 0),
    ("no_attr", True, ["aria-checked=None", "already enabled"], 0),
    ("absent", False, ["switch not found"], 0),
])
def test_spec_image_switch(uploader, open_vexlo_form, mode, ok, lines, clicks):
    page = open_vexlo_form(spec_images=mode)
    assert uploader._enable_spec_image_vexlo() is ok
    assert uploader.log_lines == ["_enable_spec_image_vx: " + x for x in lines]
    assert sim_state(page)["clicks"].get("spec_image_switch", 0) == clicks


# ---- preview upload --------------------------------------------------------------------------

@pytest.fixture
def one_value(uploader, open_vexlo_form, product):
    """A form whose first spec type holds one value without a preview; answers (page, image)."""

    def _open(**knobs):
        page = open_vexlo_form(specs=[{"name": "颜色", "values": ["红色"]}], spec_images="on", **knobs)
        p = product(["1-红色.jpg"])
        return page, os.path.join(p.folder_path, "SKU", "1-红色.jpg")

    return _open


@pytest.mark.parametrize("retries, tries", [((), 7), ((2**63 - 1,), 2**63), ((10**30,), 10**30 + 1)])
def test_preview_uploaded_and_verified(uploader, one_value, retries, tries):
    page, path = one_value()
    assert uploader._upload_spec_preview(path, *retries) is True
    assert uploader.log_lines == [
        f"spec_preview: 1 file inputs found, attempt 1/{tries}", "spec_preview: pre-upload img count = 0",
        "spec_preview verify: boxes=1 imgs=1 (pre=0) dist=[box0:1]", "spec_preview: 1-红色.jpg uploaded OK"]
    assert specs_of(page)[0]["images"] == ["1-红色_sq.jpg"]
    assert (500, 1000) not in uploader.sleeps


@pytest.mark.parametrize("max_retries, tries", [(0, 1), (2.9, 3), (-1, 0)])
def test_preview_that_never_shows(uploader, one_value, max_retries, tries):
    _, path = one_value(preview_upload="never")
    assert uploader._upload_spec_preview(path, max_retries) is False
    failed = [x for x in uploader.log_lines if " verify failed " in x]
    assert failed == [f"spec_preview: 1-红色.jpg verify failed (total=0, pre=0), retry {i}/{tries}"
                      for i in range(1, tries + 1)]
    assert uploader.log_lines[-1] == f"spec_preview: 1-红色.jpg MAY have failed after {tries} attempts"
    assert uploader.sleeps.count((500, 1000)) == tries


@pytest.mark.parametrize("args", [(None,), ("a.jpg", "6"), ("a.jpg", None)])
def test_preview_argument_types(uploader, args):
    with pytest.raises(TypeError):
        uploader._upload_spec_preview(*args)
    assert uploader.log_lines == []
