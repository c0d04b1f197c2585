"""publish_product of the second module in Chromium: argument checks, the 21-step table with
its stop / pause / progress / re-focus / scroll / retry protocol, the merchant-code gate, and
the two page helpers the driver calls before each step of the form."""
from __future__ import annotations

import os
import shutil

import pytest

from helpers import SETUP_MS, Product, korvo_spying_host, sim_state, step_lines, submissions
from korvo_sample import sample_product

STEPS = [
    (1, "预发布页填写信息"), (2, "检查类目并确认发布"), (3, "上传主图"), (5, "填写标题"),
    (5.5, "填入属性"), (6, "填写货号"), (8, "主图视频"), (9, "商品详情"), (10, "白底图"),
    (11, "长图"), (12, "商品规格"), (12.5, "填入规格"), (12.51, "比对规格"), (12.6, "停用尺码表"),
    (12.7, "设置参考价"), (13, "价格与库存"), (13.5, "填写商家编码"), (14, "等待视频上传完成"),
    (14.5, "设置满件折扣"), (14.6, "设置发货时间"), (15, "发布商品"),
]


@pytest.fixture
def uploader(korvo_module, fetcher):
    return korvo_spying_host(korvo_module.KorvoUploader)(fetcher)


@pytest.fixture
def sample(tmp_path, templates):
    return sample_product(tmp_path, templates)


@pytest.mark.parametrize("form", ["older", "newer"])
def test_all_steps_succeed(uploader, korvo_module, backoffice, fetcher, sample, form):
    backoffice.set("korvo", form=form)
    settings = {"stock": "50"}
    sample.property_library = "AB-12"
    reported = []

    def never_asked(*args):
        raise AssertionError("ask_category_continue is never used")

    result = uploader.publish_product(sample, settings, 0, reported.append, None, None, never_asked)

    assert result == (True, 0, "")
    log = uploader.log_lines
    assert log[0] == "开始发布商品: 连衣裙 (裂变第1次)"
    assert step_lines(log) == [f"[步骤{n}/21] {name}" for n, name in STEPS]
    assert log[-1] == "商品发布成功: 连衣裙"
    assert reported == [name for _, name in STEPS]
    # Steps 1 and 2 get a single attempt, the rest MAX_STEP_RETRIES.
    assert uploader.retries == [(name, 0 if n <= 2 else 2) for n, name in STEPS]
    # The form is re-focused before every step from 3 on.
    assert sum(line.startswith("_ensure: ") and "tabs" in line for line in log) == 19
    assert uploader.sleeps[-2:] == [(1000, 2000), (1000, 1000)]  # the publish step's own
    assert uploader.called("_step_price_stock") == [(sample, settings)]
    # The media steps run for real: a product without a video has nothing to upload.
    video_lines = log[log.index("[步骤8/21] 主图视频"):log.index("[步骤9/21] 商品详情")]
    assert "未找到任何视频文件，跳过" in video_lines
    assert log[log.index("[步骤14/21] 等待视频上传完成") + 2] == "未上传视频，跳过等待"
    assert uploader.called("_step_fill_merchant_code") == []
    # The form held what the listing steps put in when the later steps were done.
    form_state = uploader.form_state
    assert form_state["values"]["title"] == "春季新款纯棉短袖T恤女宽松百搭"
    assert form_state["values"]["product_code"] == "AB-12"
    assert (form_state["values"]["attr:材质"], form_state["values"]["attr:风格"]) == ("棉", "通勤|简约")
    i = log.index("[步骤3/21] 上传主图")
    skipped = "跳过上传主图（已在预发布页完成）" in log[i:log.index("[步骤5/21] 填写标题")]
    assert skipped is (form == "newer")
    assert form_state["files"].get("main_images") == (None if skipped else ["1.jpg", "2.jpg", "3.jpg"])
    assert fetcher._page.url == korvo_module.KorvoUploader.KORVO_MANAGE_URL
    assert (uploader._settings, uploader._fission_index, uploader._step_callback) == (settings, 0, reported.append)
    assert uploader._video_uploaded is False and uploader._should_stop is None


def test_main_images_do_not_carry_over_to_the_next_product(korvo_module, fetcher, backoffice, tmp_path,
                                                           templates, sample):
    # On the newer form a product without main images uploads none; the long-image step must
    # then find no image list rather than the previous product's.
    backoffice.set("korvo", form="newer")
    seen = []

    class Host(korvo_spying_host(korvo_module.KorvoUploader)):
        def _step_upload_long_image(self, product):
            seen.append(list(self._main_image_paths))

    uploader = Host(fetcher)

    assert uploader.publish_product(sample, {}) == (True, 0, "")
    bare = sample_product(tmp_path / "next", templates)
    shutil.rmtree(os.path.join(bare.folder_path, "主图"))
    assert uploader.publish_product(bare, {}) == (True, 0, "")

    assert [len(paths) for paths in seen] == [3, 0]
    assert "未找到主图文件夹，跳过预发布页图片上传" in uploader.log_lines


@pytest.mark.parametrize("first_run", ["published", "stopped at publish"])
def test_the_next_product_clicks_its_own_form(korvo_module, fetcher, backoffice, tmp_path, templates,
                                              first_run):
    """One uploader, two products: the first run clicked publish (and, in the second case,
    ended on the user's stop request at the SKU errors its click met). Nothing of that reaches
    the second product: its run goes through every step, and its publish step clicks its own
    form at once instead of watching the first product's click."""
    uploader = korvo_module.KorvoUploader(fetcher)
    if first_run == "published":
        assert uploader.publish_product(sample_product(tmp_path / "a", templates), {}) == (True, 0, "")
    else:
        backoffice.set("korvo", sku_errors=[{"where": "node", "text": "请输入库存"}])
        stop = lambda: "[步骤15/21] 发布商品" in uploader.log_lines  # noqa: E731
        result = uploader.publish_product(sample_product(tmp_path / "a", templates), {}, should_stop=stop)
        assert result == (False, 15, "用户停止任务")
        backoffice.set("korvo", sku_errors=[])
    assert "[DIAG] Publish button clicked" in uploader.log_lines
    first = len(uploader.log_lines)

    assert uploader.publish_product(sample_product(tmp_path / "b", templates), {}) == (True, 0, "")
    log = uploader.log_lines[first:]
    assert len(step_lines(log)) == 21
    start = next(i for i, line in enumerate(log) if line.startswith("[DIAG] _step_publish start, "))
    assert log[start + 1] == "[DIAG] Publish button clicked"
    assert log[start + 2] == "[DIAG] poll #1 SUCCESS: 提交成功 text found"
    assert submissions(fetcher._page) == (2 if first_run == "published" else 1)


@pytest.mark.parametrize("kwargs, message", [
    ({"settings": None}, "Argument 'settings' has incorrect type (expected dict, got NoneType)"),
    ({"settings": []}, "Argument 'settings' has incorrect type (expected dict, got list)"),
    ({"settings": type("Sub", (dict,), {})()}, "expected dict, got Sub). Subclasses"),
    ({"settings": None, "fission_index": "1"},
     "Argument 'fission_index' has incorrect type (expected int, got str)"),
    ({"settings": {}, "fission_index": None},
     "Argument 'fission_index' has incorrect type (expected int, got NoneType)"),
])
def test_argument_checks(uploader, kwargs, message):
    with pytest.raises(TypeError) as err:
        uploader.publish_product(Product(), **kwargs)
    assert message in str(err.value)
    assert uploader.log_lines == [] and not hasattr(uploader, "_settings")


@pytest.mark.parametrize("args, kwargs, message", [
    ((Product(), {}), {"settings": {}}, "got multiple values for argument 'settings'"),
    ((Product(), []), {"settings": {}}, "got multiple values for argument 'settings'"),  # binding first
    ((Product(),), {"fission_index": "1"}, "missing 1 required positional argument: 'settings'"),
])
def test_binding_errors_come_first(uploader, args, kwargs, message):
    with pytest.raises(TypeError) as err:
        uploader.publish_product(*args, **kwargs)
    assert str(err.value) == "KorvoUploader.publish_product() " + message
    assert uploader.log_lines == [] and not hasattr(uploader, "_settings")


def test_stop_before_the_first_step(uploader, backoffice):
    result = uploader.publish_product(Product(display_name="帽子"), {}, 2.7, should_stop=lambda: True)
    assert result == (False, 1, "用户停止任务")
    assert uploader.log_lines == ["开始发布商品: 帽子 (裂变第3次)"]
    assert uploader._fission_index == 2 and type(uploader._fission_index) is int
    assert uploader.calls == [] and backoffice.requests == []


def test_stop_while_paused(uploader, fetcher, sample):
    seen = []

    def check_pause():
        seen.append(len(step_lines(uploader.log_lines)))
        return "ignored"

    # The user asks to stop while the pause before step 3 holds the run.
    result = uploader.publish_product(sample, {}, check_pause=check_pause,
                                      should_stop=lambda: len(seen) >= 3)
    assert result == (False, 3, "用户停止任务")
    assert step_lines(uploader.log_lines) == ["[步骤1/21] 预发布页填写信息", "[步骤2/21] 检查类目并确认发布"]
    assert sim_state(fetcher._page)["files"] == {}  # on the form, before its main images


@pytest.mark.parametrize("cause, number, name, attempts", [
    ("no_template", 1, "预发布页填写信息", 1),
    ("no_category_match", 2, "检查类目并确认发布", 1),
    ("no_code_field", 6, "填写货号", 3),
    ("spec_mismatch", 12.51, "比对规格", 3),
    ("_step_price_stock", 13, "价格与库存", 3),
])
def test_a_failed_step_ends_the_run(uploader, backoffice, templates, sample, cause, number, name, attempts):
    sample.property_library = "AB-12"
    if cause == "no_template":
        sample.template_bindings = {"krv": "没有这个模板"}
        sample.display_name = "也没有"
    elif cause == "no_category_match":
        backoffice.set("korvo", dropdown=["女装>上衣"])
    elif cause == "no_code_field":
        backoffice.set("korvo", product_code_label="no_input")
    elif cause == "spec_mismatch":
        # Sizes the form does not offer: the fill reports them, and the comparison fails.
        sample.template_bindings["spec"] = "S-1"
        templates.spec("S-1", "spec = 颜色\nvalues = 红色\nspec = 尺码\nvalues = 均码, 特大\n")
    else:
        uploader.fail[cause] = RuntimeError("坏了")
    result = uploader.publish_product(sample, {})
    assert result == (False, number, f"步骤 {number} '{name}' 失败")
    assert type(result[1]) is type(number)
    failures = [line for line in uploader.log_lines if line.startswith(f"[重试] {name} ")]
    assert len(failures) == attempts
    assert step_lines(uploader.log_lines)[-1] == f"[步骤{number}/21] {name}"


def test_exceptions_of_callbacks_reach_the_caller(uploader, fetcher, sample):
    def callback(name):
        if name == "填写标题":
            raise ValueError("回调失败")

    with pytest.raises(ValueError, match="回调失败"):
        uploader.publish_product(sample, {}, step_callback=callback)
    assert sim_state(fetcher._page)["values"]["title"] == ""


class NoItemNumber:
    display_name = "无货号"
    price = ""
    folder_path = ""
    template_bindings = {"krv": "K-1"}


@pytest.mark.parametrize("settings, item_number, runs", [
    ({}, "A1", False),
    ({"gen_product_code": False}, "A1", False),
    ({"gen_product_code": True}, "A1", True),
    ({"gen_product_code": True}, " \u3000 ", False),
    ({"gen_product_code": True}, None, False),
    ({"gen_product_code": True}, NoItemNumber, False),
])
def test_merchant_code_gate(uploader, sample, settings, item_number, runs):
    if item_number is NoItemNumber:
        product = NoItemNumber()
        product.folder_path = sample.folder_path
    else:
        product = sample
        product.property_library = item_number
    result = uploader.publish_product(product, settings)
    assert result == (True, 0, "")
    assert uploader.called("_step_fill_merchant_code") == ([(product,)] if runs else [])
    # The step is logged and re-focused either way.
    log = uploader.log_lines
    i = log.index("[步骤13.5/21] 填写商家编码")
    assert log[i + 1].startswith("_ensure: ")


# ---- tab re-focus -----------------------------------------------------------------------------

def test_ensure_publish_page_adopts_the_first_form_tab(korvo, fetcher, backoffice):
    ctx = fetcher._context
    fetcher._page.goto(backoffice.url("korvo", "/goods/goods_list?activeKeyNew=key_0"))
    # A page of another host with the same path is no publish form.
    other = ctx.new_page()
    other.goto(backoffice.url("vexlo", "/goods/goods_add"))
    form_a = ctx.new_page()
    form_a.goto(backoffice.url("korvo", "/goods/goods_add?cat_id=1"))
    form_b = ctx.new_page()
    form_b.goto(backoffice.url("korvo", "/goods/goods_add?cat_id=2"))

    korvo._ensure_publish_page()
    assert korvo._page is form_a and fetcher._page is form_a
    assert korvo.log_lines == [
        "_ensure: 3 tabs -> " + repr([ctx.pages[0].url[:80], other.url[:80], form_a.url[:80]]),
        "_ensure: 已重新切换到发布页",
    ]
    korvo._ensure_publish_page()
    assert korvo.log_lines[2:] == [korvo.log_lines[0]]  # already adopted: no switch line


def test_ensure_publish_page_without_a_form_tab(korvo, fetcher, backoffice):
    fetcher._page.goto(backoffice.url("korvo", "/goods/goods_list?activeKeyNew=key_0"))
    korvo._ensure_publish_page()
    assert korvo.log_lines[1:] == ["_ensure: 未找到发布页(无 /create URL)"]
    assert korvo._page is None


# ---- scrolling to a step's section --------------------------------------------------------------

SCROLL_MAP = {
    3: '[id="basic.carousel_gallery"]', 5: 'input[data-tracking-click-viewid="title_input_area"]',
    6: 'label:text-is("商品货号")', 8: "#basic\\.explanation_video", 9: ".decoration-container",
    10: '[data-tracking-impr-viewid="upload_white_bg_img"]',
    11: '[data-tracking-impr-viewid="upload_long_img"]', 12: "#goods-spec-sku",
    13: 'input[data-testid="beast-core-inputNumber-htmlInput"]', 14: "#submit_button",
    14.5: '[data-tracking-viewid="count_discount"]', 14.6: ".RDG_outerWrapper_5-188-0",
    15: "#submit_button",
}

IN_VIEW = """(el) => { const r = el.getBoundingClientRect();
                      return r.bottom > 0 && r.top < window.innerHeight; }"""


def test_scroll_to_each_section(korvo, open_korvo_form):
    page = open_korvo_form()
    for step, selector in SCROLL_MAP.items():
        # Start from whichever end of the form hides the section.
        target = page.locator(selector).first
        page.evaluate("() => window.scrollTo(0, 0)")
        if target.evaluate(IN_VIEW, timeout=SETUP_MS):
            page.evaluate("() => window.scrollTo(0, document.body.scrollHeight)")
        assert not target.evaluate(IN_VIEW, timeout=SETUP_MS), step
        korvo._scroll_to_step(step)
        assert page.locator(selector).first.evaluate(IN_VIEW, timeout=SETUP_MS), step
    for step in (5.5, 12.5, 12.51, 12.6, 12.7, 13.5, 4, 7):
        page.evaluate("() => window.scrollTo(0, 0)")
        korvo._scroll_to_step(step)
        assert page.evaluate("() => window.scrollY") == 0, step
    assert korvo.log_lines == []


def test_scroll_to_a_missing_section_is_logged(korvo, fetcher, backoffice):
    fetcher._page.goto(backoffice.url("korvo", "/goods/category?msfrom=kvb_sidenav"))
    korvo._scroll_to_step(14.5)
    assert korvo.log_lines == [
        '[滚动] 步骤14.5区域未找到 (selector: [data-tracking-viewid="count_discount"])']
