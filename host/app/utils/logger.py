"""Stand-in for the host application's logger module."""
from __future__ import annotations

import logging

_records: list[str] = []


class _ListHandler(logging.Handler):
    def emit(self, record: logging.LogRecord) -> None:
        _records.append(record.getMessage())


def get_logger(name: str = "app") -> logging.Logger:
    logger = logging.getLogger(name)
    if not any(isinstance(h, _ListHandler) for h in logger.handlers):
        logger.addHandler(_ListHandler())
        logger.setLevel(logging.INFO)
    return logger


def records() -> list[str]:
    """Lines written through any logger of this module (for tests)."""
    return _records
