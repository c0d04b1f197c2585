"""How long the first module takes to publish a product through all 20 steps on the simulated
back office, with the host's pauses at zero: the time per product and the mean time per step.

The product has main images, titles, SKU images, detail images, a video, a white-background
image, an attribute template and a spec template: its colours come from the SKU images (smart
SKU) and its sizes from the template, so the SKU table has 3 x 3 rows, more than its virtual
list renders at once. The settings ask for two interval price rules and merchant codes.

    python3 bench/vexlo_publish.py [--products 3]        (after ./scripts/build.sh)
"""
from __future__ import annotations

import argparse
import os
import shutil
import statistics
import tempfile

from publish_timing import PublishTimes, empty_templates, origin

from app.services.uploader.vexlo import VexloUploader  # noqa: E402
from backoffice.sim import BackOffice  # noqa: E402
from helpers import Product  # noqa: E402
from products import Templates, image, product_folder  # noqa: E402
from scraper_tool.fetcher import BrowserFetcher  # noqa: E402

COLOURS, SIZES = ["红色", "蓝色", "白色"], ["S", "M", "L"]
CATEGORY = "女装>上衣>T恤"
SETTINGS = {"stock": "200", "gen_product_code": True, "delivery_time": 1,
            "price_rules": [{"sku1": "白色", "op": "+", "value": 10},
                            {"sku1": "红色 蓝色", "sku2": "L", "op": "x", "value": 90}]}


def sample(root: str, templates: Templates, n: int) -> Product:
    folder = product_folder(root, f"基准商品{n}", main=("1.jpg", "2.jpg", "3.jpg"),
                            details=("1.jpg", "2.jpg"), video="主图视频.mp4", white_bg="白底图.png")
    for colour in COLOURS:
        image(os.path.join(folder, "SKU", f"{colour}.jpg"), (300, 300))
    item = f"BENCH-{n}"
    templates.attr(item, f"category = {CATEGORY}\nattr.材质 = 棉\nattr.风格 = 简约\n")
    templates.spec(item, "spec = 颜色\nsmart_sku = true\nspec = 尺码\nvalues = " + ", ".join(SIZES) + "\n")
    return Product(folder, display_name=f"基准商品{n}", property_library=item, price="59.9")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--products", type=int, default=3)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="vexlo-bench-")
    templates = empty_templates(work)
    backoffice = BackOffice({"vexlo": origin(VexloUploader.VEXLO_MANAGE_URL)})
    backoffice.set("vexlo", categories=[CATEGORY])
    fetcher = BrowserFetcher(default_timeout_ms=5000, setup_context=backoffice.install)
    times = PublishTimes()
    try:
        for n in range(args.products):
            result = times.publish(VexloUploader(fetcher), sample(work, templates, n), SETTINGS)
            print(f"product {n + 1}: {result}  {times.totals[-1]:.2f} s", flush=True)
    finally:
        fetcher.close()
        shutil.rmtree(work, ignore_errors=True)

    print(f"\nmean per product: {statistics.mean(times.totals):.2f} s over {len(times.totals)} products")
    print("mean per step:")
    print("\n".join(times.step_lines(statistics.mean)))


if __name__ == "__main__":
    main()
