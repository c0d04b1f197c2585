"""How long the second module's video aspect-ratio reader takes on videos of growing size.

Each video is a sparse file (it takes next to no disk): a file-type box, one media-data box
with a 64-bit size spanning the file, and the movie box at the very end, where a video that
was not prepared for streaming keeps it. The reader walks the box headers, so its time should
not grow with the file: the table shows the median of several calls per size.

    python3 bench/video_reader.py            (after ./scripts/build.sh)
"""
from __future__ import annotations

import os
import statistics
import struct
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [os.environ.get("UPLOADER_HOST_ROOT", os.path.join(REPO, "build", "root")),
                os.path.join(REPO, "host")]

from app.services.uploader.korvo import KorvoUploader  # noqa: E402


def box(kind: bytes, payload: bytes) -> bytes:
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def movie_box() -> bytes:
    fields = bytes(20) + bytes(8) + bytes(8) + bytes(36)
    tkhd = box(b"tkhd", bytes(4) + fields + struct.pack(">II", 720 << 16, 1280 << 16))
    return box(b"moov", box(b"mvhd", bytes(100)) + box(b"trak", tkhd))


def sparse_video(path: str, size: int) -> None:
    ftyp = box(b"ftyp", b"isom\x00\x00\x02\x00isommp41")
    moov = movie_box()
    mdat = size - len(ftyp) - len(moov)
    with open(path, "wb") as f:
        f.write(ftyp + struct.pack(">I4sQ", 1, b"mdat", mdat))
        f.seek(len(ftyp) + mdat)
        f.write(moov)


def main() -> None:
    sizes = [2 ** 20, 2 ** 26, 2 ** 30, 2 ** 34, 2 ** 38]  # 1 MiB .. 256 GiB
    runs = 200
    with tempfile.TemporaryDirectory() as tmp:
        print(f"{'file size':>12}  {'median per call':>16}  {'ratio':>8}")
        for size in sizes:
            path = os.path.join(tmp, f"v{size}.mp4")
            sparse_video(path, size)
            ratio = KorvoUploader._get_video_aspect_ratio(path)
            times = []
            for _ in range(runs):
                t0 = time.perf_counter()
                KorvoUploader._get_video_aspect_ratio(path)
                times.append(time.perf_counter() - t0)
            print(f"{size / 2 ** 30:>10.3f}GiB  {statistics.median(times) * 1e6:>13.1f} µs  {ratio:>8.4f}")
            os.remove(path)


if __name__ == "__main__":
    main()
