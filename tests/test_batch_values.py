"""What both modules type into the batch row above the SKU table, through whole publish runs
on the simulated back office: a price the form cannot take (not finite, below zero), whether
the product's own, an interval rule's or the buy-alone price, and a stock setting that is
neither a text nor a finite number fail their step with an error naming the value. The value
is never typed and nothing is batch-set, not even the values that could be taken; on the
second module the stock and the group price are typed into the batch row before the buy-alone
price is judged, and stay unapplied. And the interval rules without rules or without a base
price leave the page alone."""
from __future__ import annotations

import pytest

from helpers import Product, sim_state
from korvo_sample import KNOBS, priced_product
from products import product_folder

LEVELS = [["红色", "蓝色"], ["S", "M"]]
# The pricing steps as the drivers name them in their failure triples.
PRICE_STEP = {"vexlo": (12, "价格与库存"), "korvo": (13, "价格与库存")}
REFERENCE_STEP = (12.7, "设置参考价")  # the second module reads the product's price here first


def publish(request, tmp_path, templates, platform, price, settings):
    """One whole run of `platform`'s uploader on a product priced `price`; answers the
    uploader, its result and the page the run ended on."""
    backoffice = request.getfixturevalue("backoffice")
    fetcher = request.getfixturevalue("fetcher")
    if platform == "vexlo":
        backoffice.set("vexlo", categories=["女装>上衣>衬衫"], sku_levels=LEVELS)
        templates.attr("HX-1", "category = 女装>上衣>衬衫\nattr.材质 = 棉\n")
        folder = product_folder(tmp_path, name="连衣裙", main=("1.jpg", "2.jpg"))
        product = Product(folder, display_name="连衣裙", property_library="HX-1", price=price)
        uploader = request.getfixturevalue("vexlo_module").VexloUploader(fetcher)
    else:
        backoffice.set("korvo", **KNOBS)
        product = priced_product(tmp_path, templates)
        product.price = price
        uploader = request.getfixturevalue("korvo_module").KorvoUploader(fetcher)
    result = uploader.publish_product(product, settings)
    return uploader, result, fetcher._page


def batch_texts(page, platform) -> list[str]:
    """Every text the batch row's inputs hold and every batch setting carried to the rows."""
    state = sim_state(page)
    if platform == "vexlo":
        entries = [(b["price"], b["stock"]) for b in state["batch"]]
        inputs = (state["values"].get("price", ""), state["values"].get("stock", ""))
    else:
        entries = [(b["stock"], b["group"], b["single"]) for b in state["batches"]]
        inputs = tuple(state["values"].get(k, "") for k in
                       ("batch_stock", "batch_group_price", "batch_single_price"))
    return [text for entry in entries + [inputs] for text in entry]


def batch_settings(page, platform) -> list:
    """The batch settings the rows received."""
    return sim_state(page)["batch" if platform == "vexlo" else "batches"]


UNUSABLE = "（价格须为不小于0的有限数）"
RULE_DOWN = [{"sku1": "红色", "op": "-", "value": 150}]


@pytest.mark.parametrize("platform, price, settings, step, error, never", [
    # The product's own price.
    ("vexlo", "nan", {}, None, "RuntimeError: 价格无效: nan" + UNUSABLE, "nan"),
    ("vexlo", float("inf"), {}, None, "RuntimeError: 价格无效: inf" + UNUSABLE, "inf"),
    ("vexlo", "-5", {"stock": "7"}, None, "RuntimeError: 价格无效: -5" + UNUSABLE, "-5"),
    ("korvo", float("nan"), {}, REFERENCE_STEP, "RuntimeError: 价格无效: nan" + UNUSABLE, "nan"),
    ("korvo", "-0.5", {}, REFERENCE_STEP, "RuntimeError: 价格无效: -0.5" + UNUSABLE, "-"),
    # An interval rule's result: the rule and its arithmetic are named.
    ("vexlo", "100", {"price_rules": RULE_DOWN}, None,
     "RuntimeError: 区间价: 规则[0] 价格无效: sku1=红色 sku2= op=- val=150.0 => -50.00" + UNUSABLE,
     "-50.00"),
    ("korvo", "100", {"price_rules": [{"sku1": "", "sku2": ""}, {"sku2": "M", "op": "x", "value": "nan"}]},
     None, "RuntimeError: 区间价: 规则[1] 价格无效: sku1= sku2=M op=x val=nan => nan" + UNUSABLE, "nan"),
    ("korvo", "100", {"price_rules": RULE_DOWN}, None,
     "RuntimeError: 区间价: 规则[0] 价格无效: sku1=红色 sku2= op=- val=150.0 => -50.00" + UNUSABLE,
     "-50.00"),
    # A usable rule before the one that is not: neither reaches the rows.
    ("vexlo", "100", {"price_rules": [{"sku1": "蓝色", "op": "+", "value": 7}] + RULE_DOWN}, None,
     "RuntimeError: 区间价: 规则[1] 价格无效: sku1=红色 sku2= op=- val=150.0 => -50.00" + UNUSABLE,
     "107.00"),
    ("korvo", "100", {"price_rules": [{"sku1": "蓝色", "op": "+", "value": 7}] + RULE_DOWN}, None,
     "RuntimeError: 区间价: 规则[1] 价格无效: sku1=红色 sku2= op=- val=150.0 => -50.00" + UNUSABLE,
     "107.00"),
    # The buy-alone price the second module derives from the group price.
    ("korvo", "10", {"single_price_value": "-20"}, None,
     "RuntimeError: 单买价无效: -10.0" + UNUSABLE, "-10.0"),
    # A stock setting that is no text and no finite number.
    ("vexlo", "10", {"stock": True}, None,
     "TypeError: settings 'stock' has incorrect type (expected str, int or float, got bool)", "True"),
    ("korvo", "10", {"stock": [1]}, None,
     "TypeError: settings 'stock' has incorrect type (expected str, int or float, got list)", "[1]"),
    ("vexlo", "10", {"stock": {"a": 1}}, None,
     "TypeError: settings 'stock' has incorrect type (expected str, int or float, got dict)", "{"),
    ("korvo", "10", {"stock": b"12"}, None,
     "TypeError: settings 'stock' has incorrect type (expected str, int or float, got bytes)", "12"),
    ("vexlo", "10", {"stock": object()}, None,
     "TypeError: settings 'stock' has incorrect type (expected str, int or float, got object)", "object"),
    ("vexlo", "10", {"stock": float("nan")}, None,
     "ValueError: settings 'stock' is not a finite number: nan", "nan"),
    ("korvo", "10", {"stock": float("-inf")}, None,
     "ValueError: settings 'stock' is not a finite number: -inf", "inf"),
])
def test_a_value_the_form_cannot_take_fails_the_step(request, tmp_path, templates, platform, price,
                                                     settings, step, error, never):
    uploader, result, page = publish(request, tmp_path, templates, platform, price, settings)

    number, name = step or PRICE_STEP[platform]
    assert result == (False, number, f"步骤 {number} '{name}' 失败")
    failures = [line for line in uploader.log_lines if line.startswith(f"[重试] {name} ")]
    assert failures == [f"[重试] {name} 第{i}/3次失败: {error}" for i in (1, 2, 3)]
    assert not any(never in text for text in batch_texts(page, platform))
    assert batch_settings(page, platform) == []  # not even the values that could be taken


@pytest.mark.parametrize("settings, line", [
    ({}, "区间价: 无规则，跳过"),
    ({"price_rules": []}, "区间价: 无规则，跳过"),
    ({"price_rules": [{"sku1": "红色", "value": 1}]}, "区间价: 缺少基础价格，跳过"),
])
@pytest.mark.parametrize("platform", ["vexlo", "korvo"])
def test_nothing_to_apply_leaves_the_page_alone(request, platform, settings, line):
    module = request.getfixturevalue(f"{platform}_module")
    uploader = getattr(module, f"{platform.capitalize()}Uploader")(None)  # no page at all
    base = "" if "price_rules" in settings and settings["price_rules"] else "10"
    uploader._apply_price_range(settings, base)
    assert uploader.log_lines == [line]
    assert uploader.sleeps == []
