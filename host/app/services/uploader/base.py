"""Stand-in for the host application's uploader base module.

Only what the uploaders rely on: logging, human-like pauses, step retries, the current
page, clearing an upload field, SKU-name extraction and the fallback spec filler. Tests and
the demo use it in place of the real host.
"""
from __future__ import annotations

import os
import random
import re
import time
import traceback
from typing import Any, Callable


class _Placeholder:
    """Marks a selector-table entry for an element a platform's form does not have."""

    _instance = None

    def __new__(cls):
        if cls._instance is None:
            cls._instance = super().__new__(cls)
        return cls._instance

    def __repr__(self) -> str:
        return "PLACEHOLDER"


PLACEHOLDER = _Placeholder()

_NUM = re.compile(r"(\d+)")


def _natural_sort_key(name: str):
    """Natural order: digit runs compare as numbers ("2.txt" before "10.txt")."""
    parts = _NUM.split(str(name).lower())
    return [(0, int(p), p) if p.isdigit() else (1, 0, p) for p in parts]


def _pause_scale_from_env() -> float:
    try:
        return float(os.environ.get("UPLOADER_PAUSE_SCALE", "1"))
    except ValueError:
        return 1.0


class BaseUploader:
    """The host's uploader base class (stand-in)."""

    MAX_STEP_RETRIES = 2

    def __init__(self, fetcher=None, *, pause_scale: float | None = None, echo: bool | None = None):
        self._fetcher = fetcher
        self._page = None
        self.log_lines: list[str] = []
        self.sleeps: list[tuple[int, int]] = []
        self.pause_scale = _pause_scale_from_env() if pause_scale is None else pause_scale
        self.echo = bool(os.environ.get("UPLOADER_ECHO")) if echo is None else echo

    # ---- current page -------------------------------------------------------------
    @property
    def page(self):
        if self._page is not None:
            return self._page
        return getattr(self._fetcher, "_page", None)

    # ---- logging ------------------------------------------------------------------
    def _log(self, message: str) -> None:
        self.log_lines.append(message)
        if self.echo:
            print(message, flush=True)

    def _log_page_state(self, label: str) -> None:
        page = self.page
        try:
            url = page.url if page is not None else None
        except Exception as e:  # a closed page
            url = f"<{e}>"
        self._log(f"[page] {label}: {url}")

    # ---- pauses and retries -------------------------------------------------------
    def sleep_random(self, min_ms: int, max_ms: int) -> None:
        self.sleeps.append((min_ms, max_ms))
        if self.pause_scale > 0:
            time.sleep(random.uniform(min_ms, max_ms) / 1000.0 * self.pause_scale)

    def retry_step(self, action: Callable[[], Any], name: str, max_retries: int | None = None) -> bool:
        attempts = 1 + (self.MAX_STEP_RETRIES if max_retries is None else int(max_retries))
        for attempt in range(1, attempts + 1):
            try:
                action()
                return True
            except Exception as e:  # noqa: BLE001 - the host logs and retries any step failure
                self._log(f"[重试] {name} 第{attempt}/{attempts}次失败: {type(e).__name__}: {e}")
                if os.environ.get("UPLOADER_TRACEBACK"):
                    self._log(traceback.format_exc())
        return False

    # ---- upload fields ------------------------------------------------------------
    def _clear_existing(self, area_selector: str, delete_selector: str, hover_selector: str | None = None) -> None:
        """Remove every item an upload field shows, hovering `hover_selector` first."""
        page = self.page
        for _ in range(50):
            # Hover first: some fields show their delete action only while an item is hovered.
            if hover_selector and page.locator(hover_selector).count() > 0:
                try:
                    page.locator(hover_selector).first.hover(timeout=2000)
                except Exception:
                    pass
            delete = page.locator(delete_selector)
            if delete.count() == 0:
                return
            delete.first.click(force=True, timeout=2000)
            self.sleep_random(200, 400)

    # ---- specs --------------------------------------------------------------------
    @staticmethod
    def _extract_sku_name(filename: str) -> str:
        """SKU value name of an image file: its stem without a leading order number."""
        stem = os.path.splitext(os.path.basename(filename))[0]
        return re.sub(r"^\d+[\s._\-、]*", "", stem).strip() or stem

    def _fill_spec_notes_py(self, specs: list) -> None:
        """Fallback spec filler (stand-in): records what it was asked to fill."""
        self.spec_notes_filled = list(specs or [])
        self._log(f"[host] _fill_spec_notes_py: {len(self.spec_notes_filled)} specs")
