"""How long the second module takes to publish one product on the simulated back office in
headless Chromium, with the host's pauses at zero: the time per product and per step.

Each run publishes a product with SKU images, a spec template, interval price rules and
merchant codes through all 21 steps; the table shows the median time of every step over the
runs (a step's time runs from its progress call to the next one).

    python3 bench/korvo_publish.py [--runs 5]      (after ./scripts/build.sh)
"""
from __future__ import annotations

import argparse
import os
import statistics
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [os.environ.get("UPLOADER_HOST_ROOT", os.path.join(REPO, "build", "root")),
                os.path.join(REPO, "host"), REPO, os.path.join(REPO, "tests")]
os.environ["UPLOADER_PAUSE_SCALE"] = "0"

from app.services.uploader.korvo import KorvoUploader  # noqa: E402
from backoffice.sim import BackOffice  # noqa: E402
from products import Templates  # noqa: E402
from scraper_tool.fetcher import BrowserFetcher  # noqa: E402
from scraper_tool.utils import template_io  # noqa: E402

from korvo_sample import KNOBS, SETTINGS, priced_product  # noqa: E402


def origin(url: str) -> str:
    return url[: url.index("/", len("https://"))]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()

    root = tempfile.mkdtemp(prefix="korvo-bench-")
    templates = Templates(*(os.path.join(root, d) for d in ("attrs", "specs", "hangtags")))
    templates.clear()
    template_io.ATTR_DIR, template_io.SPEC_DIR = templates.attr_dir, templates.spec_dir
    template_io.HANG_TAG_DIR = templates.hang_tag_dir
    product = priced_product(root, templates)

    backoffice = BackOffice({"korvo": origin(KorvoUploader.KORVO_MANAGE_URL)})
    backoffice.set("korvo", **KNOBS)
    per_step: dict[str, list[float]] = {}
    totals = []
    for _ in range(args.runs):
        fetcher = BrowserFetcher(setup_context=backoffice.install)
        try:
            uploader = KorvoUploader(fetcher)
            marks: list[tuple[str, float]] = []
            start = time.perf_counter()
            result = uploader.publish_product(
                product, dict(SETTINGS), 0, step_callback=lambda name: marks.append((name, time.perf_counter())))
            end = time.perf_counter()
        finally:
            fetcher.close()
        if result != (True, 0, ""):
            sys.exit(f"publish failed: {result}")
        totals.append(end - start)
        for (name, t), (_, t_next) in zip(marks, marks[1:] + [("", end)]):
            per_step.setdefault(name, []).append(t_next - t)

    print(f"KorvoUploader: {args.runs} products, median {statistics.median(totals):.2f} s per product")
    for name, times in per_step.items():
        print(f"  {statistics.median(times) * 1000:8.1f} ms  {name}")


if __name__ == "__main__":
    main()
