"""What the two publish benchmarks share: the import path of the built modules, the stand-in
host and the simulated back office; empty template folders for the host's template reader;
and the timing of publish runs, per product and per step (a step's time runs from its
progress call to the next one, the last step's to the end of the run).

Imported before anything of the host or the modules: it puts them on the import path and
scales the host's pauses to zero.
"""
from __future__ import annotations

import os
import sys
import time
from typing import Callable

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [os.environ.get("UPLOADER_HOST_ROOT", os.path.join(REPO, "build", "root")),
                os.path.join(REPO, "host"), os.path.join(REPO, "tests"), REPO]
os.environ["UPLOADER_PAUSE_SCALE"] = "0"

from products import Templates  # noqa: E402
from scraper_tool.utils import template_io  # noqa: E402


def origin(url: str) -> str:
    """The scheme and host of a back-office address."""
    return url[: url.index("/", len("https://"))]


def empty_templates(root: str) -> Templates:
    """Empty attribute, spec and hang-tag folders under `root`, where the host's template
    reader looks."""
    templates = Templates(*(os.path.join(root, d) for d in ("attrs", "specs", "hangtags")))
    templates.clear()
    template_io.ATTR_DIR, template_io.SPEC_DIR = templates.attr_dir, templates.spec_dir
    template_io.HANG_TAG_DIR = templates.hang_tag_dir
    return templates


class PublishTimes:
    """The times of the publish runs made through `publish`: `totals` per product, and
    `per_step` {step name: [time per run]} in the order the steps first ran."""

    def __init__(self) -> None:
        self.totals: list[float] = []
        self.per_step: dict[str, list[float]] = {}

    def publish(self, uploader, product, settings: dict):
        """Publishes `product` and records the run's times; answers the result triple."""
        marks: list[tuple[str, float]] = []
        start = time.perf_counter()
        result = uploader.publish_product(product, settings, 0,
                                          step_callback=lambda name: marks.append((name, time.perf_counter())))
        end = time.perf_counter()
        self.totals.append(end - start)
        for (name, t), (_, t_next) in zip(marks, marks[1:] + [("", end)]):
            self.per_step.setdefault(name, []).append(t_next - t)
        return result

    def step_lines(self, statistic: Callable[[list[float]], float]) -> list[str]:
        """One line per step: `statistic` of its times, in milliseconds, and its name."""
        return [f"  {statistic(times) * 1000:8.1f} ms  {name}" for name, times in self.per_step.items()]
