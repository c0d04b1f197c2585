"""Products through publish_product on the simulated back office, every one of the first
module's 20 steps its own; and the category restart of the driver with the real steps 1 and
2."""
from __future__ import annotations

import os

import pytest

from helpers import Product, keeping_form_state, lines_from
from products import image, product_folder

TEMPLATE = """\
category = 女装 > 上衣 > 衬衫
hangtag = 吊牌.png
attr.品牌 = 无品牌
attr.材质 = 棉
attr.风格 = 通勤|简约
"""

SPEC_TEMPLATE = "spec = 颜色\nsmart_sku = true\nspec = 尺码\nvalues = S, M\nnotes = 偏大, \n"

STEP_LINES = ["[步骤1/20] 预发布页填写信息", "[步骤2/20] 检查类目并下一步", "[步骤2.5/20] 关闭只看必填",
              "[步骤3/20] 填写标题", "[步骤4/20] 填写短标题", "[步骤4.5/20] 填入属性", "[步骤5/20] 填写货号",
              "[步骤7/20] 设置主图3:4", "[步骤8/20] 主图视频", "[步骤9/20] 白底图", "[步骤10/20] 商品详情",
              "[步骤11/20] 商品规格", "[步骤11.5/20] 填入规格", "[步骤11.6/20] 填入备注", "[步骤11.61/20] 比对规格",
              "[步骤12/20] 价格与库存", "[步骤12.5/20] 填写商家编码", "[步骤13/20] 商品状态",
              "[步骤13.5/20] 设置发货时间", "[步骤14/20] 发布商品"]


@pytest.fixture
def host(vexlo_module, fetcher):
    uploader = keeping_form_state(vexlo_module.VexloUploader)(fetcher)
    yield uploader
    uploader._cleanup_pad_temp()


@pytest.fixture
def sample(tmp_path, templates):
    templates.attr("HX-2024", TEMPLATE)
    templates.hang_tag("吊牌.png")
    templates.spec("HX-2024", SPEC_TEMPLATE)
    folder = product_folder(
        tmp_path, name="春季新款纯棉衬衫",
        main=("1.jpg", "2.jpg", "3.png", "10.jpg"), main_size=(600, 400),
        titles=("春季新款纯棉衬衫女长袖宽松显瘦百搭上衣", "第二个标题"),
        details=("2.jpg", "10.jpg", "1.jpg"), video="视频/主图视频.mp4", white_bg="白底图.png")
    for name in ("1-白色.jpg", "2-浅蓝.png"):
        image(os.path.join(folder, "SKU", name), (500, 400))
    return Product(folder, display_name="春季新款纯棉衬衫", property_library=" HX-2024 ")


def test_the_form_is_filled_and_the_product_is_published(host, backoffice, sample):
    backoffice.set("vexlo", categories=["女装>上衣>T恤", "女装>上衣>衬衫"], preset={"商品详情": 2, "主图3:4": 1})
    sample.price = 39.9
    progress = []
    settings = {"short_title_mode": 1, "fission_mode": "按主图数量裂变", "gen_product_code": True}

    result = host.publish_product(sample, settings, 1, step_callback=progress.append)

    assert result == (True, 0, "")
    assert [x for x in host.log_lines if x.startswith("[步骤")] == STEP_LINES
    assert len(progress) == 20
    assert "标题已在预发布界面填入，跳过步骤3" in host.log_lines

    form = host.form_state  # the publish form just before step 14
    assert form["values"]["category"] == "女装>上衣>衬衫"
    assert form["values"]["title"] == ""  # typed on the pre-publish page, not again here
    assert form["values"]["short_title"] == "春季新款纯棉衬衫女长袖宽"  # first title cut to width 24
    assert form["values"]["product_code"] == "HX-2024"
    assert form["values"]["attr:风格"] == ["通勤", "简约"] and form["values"]["attr:材质"] == "棉"
    assert form["clicks"]["required_only"] == 1
    files = form["files"]
    assert files["吊牌图"] == ["吊牌.png"]
    cover_first = ["2_sq.jpg", "1_sq.jpg", "3_sq.png", "10_sq.jpg"]  # fission copy 2: cover = 2nd image
    assert files["主图3:4"] == [n.replace("_sq", "_sq_34") for n in cover_first]
    assert form["deleted"]["主图3:4"] == ["旧图1.jpg"]
    assert files["主图视频"] == ["主图视频.mp4"]
    assert files["白底图"] == ["白底图.png"]
    assert files["商品详情"] == ["1.jpg", "2.jpg", "10.jpg"]
    assert form["deleted"]["商品详情"] == ["旧图1.jpg", "旧图2.jpg"]
    assert "主图选取 (裂变=True, idx=1): ['2.jpg', '1.jpg', '3.png', '10.jpg']" in host.log_lines
    # Step 11 made the first spec type from the SKU images, step 11.5 the template's second.
    assert form["specs"] == [
        {"name": "颜色", "values": ["白色", "浅蓝"], "notes": ["", ""], "images": ["1-白色_sq.jpg", "2-浅蓝_sq.png"]},
        {"name": "尺码", "values": ["S", "M"], "notes": ["偏大", ""], "images": [None, None]}]
    assert files["spec_preview"] == ["1-白色_sq.jpg", "2-浅蓝_sq.png"]
    assert "[比对规格] ? 全部规格比对通过" in host.log_lines
    # One SKU row per spec combination, each with the product's price, the default stock and
    # its merchant code.
    assert [(r["key"], r["price"], r["stock"], r["code"]) for r in form["sku"]] == [
        (f"{c};{s}", "39.9", "9999", f"HX-2024-{c}-{s}") for c in ("白色", "浅蓝") for s in ("S", "M")]
    assert form["values"]["listing"] == "立即上架" and form["values"]["delivery"] == "48小时"

    assert host.page.url == host.VEXLO_MANAGE_URL  # published, back on the product list
    assert not os.path.exists(host._get_pad_temp_dir(sample))
    assert host.log_lines[-1] == "商品发布成功: 春季新款纯棉衬衫"


def test_prices_codes_and_listing_settings_on_every_sku_row(host, backoffice, sample, templates):
    # The form already holds its spec values; without a spec template the spec steps leave
    # them as they are.
    os.remove(os.path.join(templates.spec_dir, "HX-2024.txt"))
    colours, sizes = ["红色", "蓝色", "白色"], ["S", "M", "L"]
    backoffice.set("vexlo", categories=["女装>上衣>衬衫"],
                   specs=[{"name": "颜色", "values": colours}, {"name": "尺码", "values": sizes}])
    sample.price = "100"
    settings = {"stock": 50, "gen_product_code": True, "listing": "下架", "delivery_time": 0,
                "price_rules": [{"sku1": "白色", "op": "+", "value": 20},
                                {"sku1": "红色，蓝色", "sku2": "L", "op": "x", "value": 90}]}

    assert host.publish_product(sample, settings) == (True, 0, "")

    form = host.form_state
    special = {"白色;S": "120.00", "白色;M": "120.00", "白色;L": "120.00", "红色;L": "90.00", "蓝色;L": "90.00"}
    assert [(r["key"], r["price"], r["stock"], r["code"]) for r in form["sku"]] == [
        (f"{c};{s}", special.get(f"{c};{s}", "100"), "50", f"HX-2024-{c}-{s}") for c in colours for s in sizes]
    assert form["values"]["listing"] == "放入仓库" and form["values"]["delivery"] == "当日发"
    assert "[商家编码] 全部填写完成" in host.log_lines


def test_a_sku_row_without_a_code_input_takes_no_code(host, backoffice, sample, templates):
    os.remove(os.path.join(templates.spec_dir, "HX-2024.txt"))
    backoffice.set("vexlo", categories=["女装>上衣>衬衫"], specs=[{"name": "颜色", "values": ["红", "黑", "白"]}],
                   no_code_input=["黑"])

    assert host.publish_product(sample, {"gen_product_code": True}) == (True, 0, "")

    # Codes go to the code inputs in order: the row without one is passed over, and the
    # combination left without a code is reported.
    assert [(r["key"], r["code"]) for r in host.form_state["sku"]] == [
        ("红", "HX-2024-红"), ("黑", ""), ("白", "HX-2024-黑")]
    codes_log = [x for x in host.log_lines if x.startswith("[商家编码] ")]
    assert codes_log[-2:] == ["[商家编码] 已填 2/3 (本轮+2)", "[商家编码] 警告: 仅填 2/3"]


def test_a_product_with_sku_images_through_all_20_steps(vexlo_module, fetcher, backoffice, templates, tmp_path):
    """Every step the module's own: the spec values come from the SKU images, the SKU rows
    from the spec values, prices, codes and listing settings from the settings."""
    templates.attr("HX-1", "category = 女装 > 上衣 > 衬衫\nattr.材质 = 棉\n")
    templates.spec("HX-1", "spec = 颜色\nsmart_sku = true\nspec = 尺码\nvalues = S, M\nnotes = 偏大, \n")
    folder = product_folder(tmp_path, "衬衫", main=("1.jpg", "2.jpg"), details=("1.jpg",))
    for name in ("1-白色.jpg", "2-浅蓝.png"):
        image(os.path.join(folder, "SKU", name), (500, 400))
    backoffice.set("vexlo", categories=["女装>上衣>衬衫"])
    settings = {"stock": 20, "gen_product_code": True, "delivery_time": 1,
                "price_rules": [{"sku1": "白色", "op": "+", "value": 5},
                                {"sku1": "浅蓝", "sku2": "M", "op": "-", "value": 1}]}
    host = keeping_form_state(vexlo_module.VexloUploader)(fetcher)

    assert host.publish_product(Product(folder, property_library="HX-1", price="100"), settings) == (True, 0, "")

    assert [x for x in host.log_lines if x.startswith("[步骤")] == STEP_LINES
    assert [(r["key"], r["price"], r["stock"], r["code"]) for r in host.form_state["sku"]] == [
        ("白色;S", "105.00", "20", "HX-1-白色-S"), ("白色;M", "105.00", "20", "HX-1-白色-M"),
        ("浅蓝;S", "100", "20", "HX-1-浅蓝-S"), ("浅蓝;M", "99.00", "20", "HX-1-浅蓝-M")]
    assert host.form_state["values"]["listing"] == "立即上架" and host.form_state["values"]["delivery"] == "次日发"


def test_category_mismatch_restarts_the_product_once(host, backoffice, sample):
    backoffice.set("vexlo", categories=["女装>上衣>T恤"],
                   retry={"categories": ["女装>上衣>T恤", "女装>上衣>衬衫"]})

    assert host.publish_product(sample, {}) == (True, 0, "")

    log = host.log_lines
    assert sum(x.startswith("开始发布商品: ") for x in log) == 1
    assert lines_from(log, "「更多推荐」按钮已不可用")[1:4] == [
        "类目匹配失败: 类目不匹配且未在推荐列表中找到 (期望: 女装 > 上衣 > 衬衫, 页面已选: 女装>上衣>T恤)",
        "类目匹配失败，重新开始商品上传 (第1/1次重试)",
        "[步骤1/20] 预发布页填写信息",
    ]
    assert host.form_state["values"]["category"] == "女装>上衣>衬衫"


def test_two_category_mismatches_give_up(host, backoffice, sample):
    backoffice.set("vexlo", categories=["女装>上衣>T恤"])

    assert host.publish_product(sample, {}) == (
        False, 2, "步骤 2 '检查类目并下一步' 失败：类目匹配未成功（已重试1次）")

    log = host.log_lines
    assert log.count("[步骤1/20] 预发布页填写信息") == 2
    assert log[-2:] == [
        "类目匹配失败: 类目不匹配且未在推荐列表中找到 (期望: 女装 > 上衣 > 衬衫, 页面已选: 女装>上衣>T恤)",
        "类目匹配失败（已重试1次），放弃",
    ]
