"""Sample products of the second module: one whose category the simulated category page
offers in all its forms (for the step and driver tests), and a priced one for the whole
publish run (the 21-step test and the benchmark): SKU images for a colour block, an attribute
and a spec template, a price, interval price rules and merchant codes, with the simulated
form's SKU table of the same colours and sizes."""
from __future__ import annotations

import os

from helpers import Product
from products import image, product_folder, template_product

SAMPLE_TEMPLATE = "category = 女装>上衣>衬衫\nattr.材质 = 棉\nattr.风格 = 通勤|简约\n"


def sample_product(root, templates, **fields):
    """A product folder (three main images, one title) bound to an attribute template whose
    category the simulated category page offers in all its forms."""
    product = template_product(root, templates, SAMPLE_TEMPLATE, product_name="连衣裙")
    for name, value in fields.items():
        setattr(product, name, value)
    return product


# The priced product's form: the spec blocks' colours (refilled from the SKU images) and
# sizes (left as they are), the same values in the SKU table, and a back office that refuses
# unpriced rows.
KNOBS = {"sku_levels": [["红色", "蓝色"], ["S", "M"]], "validate_sku": True}

SETTINGS = {
    "stock": "200",
    "single_price_op": "乘", "single_price_value": "1.1",
    "price_rules": [{"sku1": "蓝色", "op": "+", "value": "5"},
                    {"sku2": "M", "op": "x", "value": "90"}],
    "gen_product_code": True,
    "delivery_time": 1,
}

# What every row holds once the product is published: (stock, group price, buy-alone price,
# merchant code).
EXPECTED_ROWS = {
    "红色-S": ("200", "59.9", "65.89", "A100-红色-S"),
    "红色-M": ("200", "53.91", "65.89", "A100-红色-M"),
    "蓝色-S": ("200", "64.90", "65.89", "A100-蓝色-S"),
    "蓝色-M": ("200", "53.91", "65.89", "A100-蓝色-M"),
}


def priced_product(root, templates) -> Product:
    templates.attr("K-1", "category = 女装>上衣>衬衫\nattr.材质 = 棉\nattr.风格 = 通勤|简约\n")
    templates.spec("S-1", "spec = 颜色\nvalues = 红色, 蓝色\n")
    folder = product_folder(root, "连衣裙", details=("1.jpg", "2.jpg"), white_bg="白底图.jpg")
    for name, colour in (("红色", (200, 40, 40)), ("蓝色", (40, 40, 200))):
        image(os.path.join(folder, "SKU", name + ".jpg"), (300, 300), colour)
    return Product(folder, display_name="连衣裙", property_library="A100",
                   template_bindings={"krv": "K-1", "spec": "S-1"}, price="59.9")
