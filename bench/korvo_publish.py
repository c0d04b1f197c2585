"""How long the second module takes to publish one product on the simulated back office in
headless Chromium, with the host's pauses at zero: the time per product and per step.

Each run publishes a product with SKU images, a spec template, interval price rules and
merchant codes through all 21 steps; the table shows the median time of every step over the
runs (a step's time runs from its progress call to the next one).

    python3 bench/korvo_publish.py [--runs 5]      (after ./scripts/build.sh)
"""
from __future__ import annotations

import argparse
import shutil
import statistics
import sys
import tempfile

from publish_timing import PublishTimes, empty_templates, origin

from app.services.uploader.korvo import KorvoUploader  # noqa: E402
from backoffice.sim import BackOffice  # noqa: E402
from korvo_sample import KNOBS, SETTINGS, priced_product  # noqa: E402
from scraper_tool.fetcher import BrowserFetcher  # noqa: E402


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()

    root = tempfile.mkdtemp(prefix="korvo-bench-")
    product = priced_product(root, empty_templates(root))

    backoffice = BackOffice({"korvo": origin(KorvoUploader.KORVO_MANAGE_URL)})
    backoffice.set("korvo", **KNOBS)
    times = PublishTimes()
    try:
        for _ in range(args.runs):
            fetcher = BrowserFetcher(setup_context=backoffice.install)
            try:
                result = times.publish(KorvoUploader(fetcher), product, dict(SETTINGS))
            finally:
                fetcher.close()
            if result != (True, 0, ""):
                sys.exit(f"publish failed: {result}")
    finally:
        shutil.rmtree(root, ignore_errors=True)

    print(f"KorvoUploader: {args.runs} products, median {statistics.median(times.totals):.2f} s per product")
    print("\n".join(times.step_lines(statistics.median)))


if __name__ == "__main__":
    main()
