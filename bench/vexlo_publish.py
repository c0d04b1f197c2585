"""How long the first module takes to publish a product through all 20 steps on the simulated
back office, with the host's pauses at zero: the time per product and the mean time per step.

The product has main images, titles, SKU images, detail images, a video, a white-background
image, an attribute template and a spec template; the settings ask for two interval price
rules and merchant codes on a SKU table of 3 x 3 rows, more than its virtual list renders at
once. A step the module does not have yet is stood in for by a no-op and named in the output.

    python3 bench/vexlo_publish.py [--products 3]        (after ./scripts/build.sh)
"""
from __future__ import annotations

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [os.environ.get("UPLOADER_HOST_ROOT", os.path.join(REPO, "build", "root")),
                os.path.join(REPO, "host"), os.path.join(REPO, "tests"), REPO]
os.environ.setdefault("UPLOADER_PAUSE_SCALE", "0")

from app.services.uploader.vexlo import VexloUploader  # noqa: E402
from backoffice.sim import BackOffice  # noqa: E402
from helpers import Product  # noqa: E402
from products import Templates, image, product_folder  # noqa: E402
from scraper_tool import browser_widget  # noqa: E402
from scraper_tool.fetcher import BrowserFetcher  # noqa: E402
from scraper_tool.utils import template_io  # noqa: E402

COLOURS, SIZES = ["红色", "蓝色", "白色"], ["S", "M", "L"]
CATEGORY = "女装>上衣>T恤"
SPEC_STEPS = ["_step_handle_specs", "_step_fill_specs", "_step_fill_notes", "_verify_filled_specs"]
# Used only while the host has no scrape script of its own: the spec values the form shows.
SCRAPE_FALLBACK = ("window.__scrapeSpecs = () => ({specs: (window.__SIM__.sku_levels || []).map("
                   "(values, i) => ({name: '规格' + i, values, notes: []}))});")


def sample(root: str, templates: Templates, n: int) -> Product:
    folder = product_folder(root, f"基准商品{n}", main=("1.jpg", "2.jpg", "3.jpg"),
                            details=("1.jpg", "2.jpg"), video="主图视频.mp4", white_bg="白底图.png")
    for colour in COLOURS:
        image(os.path.join(folder, "SKU", f"{colour}.jpg"), (300, 300))
    item = f"BENCH-{n}"
    templates.attr(item, f"category = {CATEGORY}\nattr.材质 = 棉\nattr.风格 = 简约\n")
    templates.spec(item, "spec = 颜色\nvalues = " + ", ".join(COLOURS) + "\n")
    return Product(folder, display_name=f"基准商品{n}", property_library=item, price="59.9")


def host_class():
    """The uploader, with a no-op for each step the module does not have yet."""
    missing = [m for m in SPEC_STEPS if not hasattr(VexloUploader, m)]
    return type("BenchHost", (VexloUploader,), {m: (lambda self, *a: None) for m in missing}), missing


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--products", type=int, default=3)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="vexlo-bench-")
    templates = Templates(*(os.path.join(work, d) for d in ("attrs", "specs", "hangtags")))
    templates.clear()
    template_io.ATTR_DIR, template_io.SPEC_DIR = templates.attr_dir, templates.spec_dir
    template_io.HANG_TAG_DIR = templates.hang_tag_dir
    try:
        browser_widget._load_js("specs_vexlo.js")
    except OSError:
        print("(the host has no specs_vexlo.js: a bench script reads the form's spec values)")
        browser_widget._load_js = lambda name: SCRAPE_FALLBACK
    cls, missing = host_class()
    if missing:
        print("(not built yet, stood in by a no-op: " + ", ".join(missing) + ")")

    origin = VexloUploader.VEXLO_MANAGE_URL[: VexloUploader.VEXLO_MANAGE_URL.index("/", len("https://"))]
    backoffice = BackOffice({"vexlo": origin})
    backoffice.set("vexlo", categories=[CATEGORY], sku_levels=[COLOURS, SIZES])
    settings = {"stock": "200", "gen_product_code": True, "delivery_time": 1,
                "price_rules": [{"sku1": "白色", "op": "+", "value": 10},
                                {"sku1": "红色 蓝色", "sku2": "L", "op": "x", "value": 90}]}
    fetcher = BrowserFetcher(default_timeout_ms=5000, setup_context=backoffice.install)
    per_step: dict[str, list[float]] = {}
    totals = []
    try:
        for n in range(args.products):
            uploader = cls(fetcher)
            marks: list[tuple[str, float]] = []
            start = time.perf_counter()
            result = uploader.publish_product(sample(work, templates, n), settings, 0,
                                              step_callback=lambda name: marks.append((name, time.perf_counter())))
            end = time.perf_counter()
            totals.append(end - start)
            for (name, t), (_, t_next) in zip(marks, marks[1:] + [("", end)]):
                per_step.setdefault(name, []).append(t_next - t)
            print(f"product {n + 1}: {result}  {end - start:.2f} s", flush=True)
    finally:
        fetcher.close()
        shutil.rmtree(work, ignore_errors=True)

    print(f"\nmean per product: {statistics.mean(totals):.2f} s over {len(totals)} products")
    print("mean per step:")
    for name, times in per_step.items():
        print(f"  {statistics.mean(times) * 1000:8.1f} ms  {name}")


if __name__ == "__main__":
    main()
