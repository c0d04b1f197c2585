"""Publishes a sample product with each built uploader on its simulated back office in
headless Chromium, printing the step log and the result triple.

    python demo/demo.py [--pause-scale 0.05] [--headed]
"""
from __future__ import annotations

import argparse
import importlib
import os
import shutil
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HOST_ROOT = os.environ.get("UPLOADER_HOST_ROOT", os.path.join(REPO, "build", "root"))
WORK = tempfile.mkdtemp(prefix="uploader-demo-")
os.environ.setdefault("UPLOADER_TEMPLATE_DIR", os.path.join(WORK, "templates"))
for p in (REPO, os.path.join(REPO, "host"), HOST_ROOT):
    sys.path.insert(0, p)

from PIL import Image, ImageDraw  # noqa: E402

from backoffice.sim import BackOffice  # noqa: E402
from scraper_tool.fetcher import BrowserFetcher  # noqa: E402
from scraper_tool.utils import template_io  # noqa: E402

CATEGORY = {"vexlo": "女装>上衣>T恤", "korvo": "女装>上衣>T恤"}


class Product:
    def __init__(self, folder: str):
        self.folder_path = folder
        self.display_name = "演示商品 纯棉短袖T恤"
        self.property_library = "DEMO-001"
        self.template_bindings = {}
        self.price = "59.9"


def _image(path: str, size, colour, label: str) -> None:
    img = Image.new("RGB", size, colour)
    ImageDraw.Draw(img).text((10, 10), label, fill=(255, 255, 255))
    img.save(path, quality=90)


def make_sample_product() -> Product:
    folder = os.path.join(WORK, "演示商品")
    for sub in ("主图", "详情图", "SKU"):
        os.makedirs(os.path.join(folder, sub))
    for i, colour in enumerate([(200, 60, 60), (60, 120, 200), (60, 160, 90)], 1):
        _image(os.path.join(folder, "主图", f"{i}.jpg"), (800, 600 + 100 * i), colour, f"main {i}")
        _image(os.path.join(folder, "详情图", f"{i}.jpg"), (750, 1000), colour, f"detail {i}")
    for name, colour in (("红色", (200, 40, 40)), ("蓝色", (40, 40, 200))):
        _image(os.path.join(folder, "SKU", f"{name}.jpg"), (600, 600), colour, name)
    _image(os.path.join(folder, "白底图.jpg"), (800, 800), (255, 255, 255), "white")
    with open(os.path.join(folder, "标题.txt"), "w", encoding="utf-8") as f:
        f.write("纯棉短袖T恤女夏季宽松百搭上衣\n圆领纯色T恤女2024新款\n")
    video = os.path.join(folder, "主图视频 Korvo.mp4")
    if shutil.which("ffmpeg"):
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "color=c=red:s=180x320:d=1", "-pix_fmt", "yuv420p", video], check=False)
    if not os.path.exists(video):
        with open(video, "wb") as f:
            f.write(b"\x00" * 64)
    return Product(folder)


# Each platform's spec template, bound to the product while that platform's uploader runs.
# The first platform: its colours are the SKU images (smart SKU, with their preview images),
# its sizes the template's values with their notes. The second: the colour rows are refilled
# from the SKU images, then take the template's names and notes; the sizes stay as the form
# has them.
SPEC_TEMPLATES = {
    "vexlo": "spec = 颜色\nsmart_sku = true\nspec = 尺码\nvalues = S, M\nnotes = 偏大, 标准\n",
    "korvo": "spec = 颜色\nvalues = 红色, 蓝色\nnotes = 偏大, 标准\n",
}

SETTINGS = {
    "title_selection_mode": "按顺序选取", "stock": "200", "gen_product_code": True, "delivery_time": 2,
    # Blue rows 5 more, M rows at 90 %: one price per SKU row after the base price.
    "price_rules": [{"sku1": "蓝色", "op": "+", "value": "5"}, {"sku2": "M", "op": "x", "value": "90"}],
    # The second platform's buy-alone price: the group price times 1.1.
    "single_price_op": "乘", "single_price_value": "1.1",
}


def write_templates(product: Product) -> None:
    for d in (template_io.ATTR_DIR, template_io.SPEC_DIR, template_io.HANG_TAG_DIR):
        os.makedirs(d, exist_ok=True)
    with open(os.path.join(template_io.ATTR_DIR, product.property_library + ".txt"), "w", encoding="utf-8") as f:
        f.write(f"category = {CATEGORY['vexlo']}\nattr.材质 = 棉\nattr.风格 = 简约\n")
    for platform, text in SPEC_TEMPLATES.items():
        with open(os.path.join(template_io.SPEC_DIR, f"演示规格-{platform}.txt"), "w", encoding="utf-8") as f:
            f.write(text)


def run(module_name: str, class_name: str, platform: str, product: Product, backoffice: BackOffice,
        args) -> None:
    module = importlib.import_module(module_name)
    print(f"\n=== {class_name} on the simulated {platform} back office ===", flush=True)
    fetcher = BrowserFetcher(default_timeout_ms=5000, setup_context=backoffice.install, headless=not args.headed)
    try:
        uploader = getattr(module, class_name)(fetcher)
        uploader.echo = True
        uploader.pause_scale = args.pause_scale
        uploader.MAX_STEP_RETRIES = 1
        product.template_bindings = {"spec": f"演示规格-{platform}"}
        result = uploader.publish_product(product, dict(SETTINGS), 0,
                                          step_callback=lambda name: print(f"  -> {name}", flush=True))
    except Exception as e:  # an exception the step retry let through reaches the host
        result = f"exception {type(e).__name__}: {e}"
    finally:
        fetcher.close()
    print(f"result: {result}", flush=True)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pause-scale", type=float, default=0.02,
                        help="scale of the human-like pauses (1 = real time)")
    parser.add_argument("--headed", action="store_true", help="show the browser window")
    args = parser.parse_args()

    product = make_sample_product()
    write_templates(product)
    origins = {}
    targets = []
    for module_name, class_name, platform, url_attr in (
            ("app.services.uploader.vexlo", "VexloUploader", "vexlo", "VEXLO_MANAGE_URL"),
            ("app.services.uploader.korvo", "KorvoUploader", "korvo", "KORVO_MANAGE_URL")):
        try:
            cls = getattr(importlib.import_module(module_name), class_name)
        except ModuleNotFoundError:
            print(f"({module_name} is not built; skipped)")
            continue
        url = getattr(cls, url_attr)
        origins[platform] = url[: url.index("/", len("https://"))]
        targets.append((module_name, class_name, platform))
    backoffice = BackOffice(origins)
    # The second platform's SKU table lists the product's colours (its SKU images) by size, and
    # its back office refuses a row left without a price.
    backoffice.set("korvo", sku_levels=[["红色", "蓝色"], ["S", "M"]], validate_sku=True)
    print(f"sample product: {product.folder_path}")
    try:
        for module_name, class_name, platform in targets:
            run(module_name, class_name, platform, product, backoffice, args)
    finally:
        shutil.rmtree(WORK, ignore_errors=True)


if __name__ == "__main__":
    main()
