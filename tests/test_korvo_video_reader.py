"""The second module's video aspect-ratio reader on real MP4 and MOV files made by ffmpeg and
on small hand-built files for the broken cases; its logger lines; a fuzz run over truncated
and mutated files in a child process (a crash or a hang fails it)."""
from __future__ import annotations

import json
import os
import pathlib
import struct

import pytest

from conftest import HOST_ROOT, REPO
from helpers import run_python
from products import make_video

PREFIX = "  [视频检测] "


# ---- building box files -------------------------------------------------------------------

def box(kind: bytes, payload: bytes = b"", size: int | None = None) -> bytes:
    return struct.pack(">I", 8 + len(payload) if size is None else size) + kind + payload


def tkhd(width: float, height: float, version: int = 0) -> bytes:
    """A track header whose width and height are given in pixels (16.16 fixed point)."""
    times = struct.pack(">QQIIQ", 0, 0, 1, 0, 0) if version else struct.pack(">IIIII", 0, 0, 1, 0, 0)
    fields = times + bytes(8) + struct.pack(">hhhH", 0, 0, 0, 0) + bytes(36)
    wh = struct.pack(">II", int(width * 65536), int(height * 65536))
    return box(b"tkhd", bytes([version, 0, 0, 7]) + fields + wh)


def trak(header: bytes) -> bytes:
    return box(b"trak", header + box(b"mdia", box(b"mdhd", bytes(24))))


def moov(*tracks: bytes, size: int | None = None) -> bytes:
    payload = box(b"mvhd", bytes(100)) + b"".join(trak(t) for t in tracks)
    return box(b"moov", payload, size)


FTYP = box(b"ftyp", b"isom\x00\x00\x02\x00isomiso2mp41")


def boxes(data: bytes) -> list[tuple[int, int, bytes]]:
    """The top-level boxes (position, size field, type) of a well-formed file."""
    out, pos = [], 0
    while pos + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        out.append((pos, size, kind))
        if size == 1:
            size = struct.unpack(">Q", data[pos + 8:pos + 16])[0]
        pos += size if size else len(data)
    return out


def kinds(data: bytes) -> list[bytes]:
    return [k for _, _, k in boxes(data)]


def mdat_64bit(data: bytes) -> bytes:
    """The ffmpeg file with its 8-byte placeholder box and the mdat header merged into one
    64-bit mdat header (what the muxer does for media data over 4 GiB); offsets unchanged."""
    top = boxes(data)
    i = kinds(data).index(b"mdat")
    pad_pos, pad_size, pad_kind = top[i - 1]
    assert pad_kind in (b"free", b"wide") and pad_size == 8
    mdat_size = top[i][1]
    return data[:pad_pos] + struct.pack(">I4sQ", 1, b"mdat", mdat_size + 8) + data[top[i][0] + 8:]


def moov_64bit(data: bytes) -> bytes:
    """The ffmpeg file (movie box last) with the movie box's size in 64 bits."""
    pos, size, kind = boxes(data)[-1]
    assert kind == b"moov"
    return data[:pos] + struct.pack(">I4sQ", 1, b"moov", size + 8) + data[pos + 8:]


def stray_moov(data: bytes) -> bytes:
    """The ffmpeg file with the bytes of a small "moov" box written into its media data."""
    pos = boxes(data)[kinds(data).index(b"mdat")][0]
    at = pos + 16
    return data[:at] + struct.pack(">I4s", 16, b"moov") + data[at + 8:]


def portrait(**kw) -> bytes:
    return make_video((90, 160), **kw)


# ---- the reader through the class ---------------------------------------------------------

@pytest.fixture(scope="module")
def read(korvo_module):
    from app.utils.logger import records

    def _read(path):
        before = len(records())
        ratio = korvo_module.KorvoUploader._get_video_aspect_ratio(str(path))
        name = os.path.basename(str(path))
        lines = records()[before:]
        assert all(line.startswith(PREFIX + name + ": ") for line in lines), lines
        return ratio, [line[len(PREFIX + name):] for line in lines]

    return _read


def lines_for(width, height, version=0, number=1, raw=None):
    rw, rh = raw or (width << 16, height << 16)
    return [f": tkhd#{number} raw=({rw:#010x},{rh:#010x}) int=({width},{height}) version={version}",
            f": {width}x{height} -> {width / height:.6f}"]


REAL_FILES = [
    pytest.param(lambda: portrait(), 9 / 16, [b"ftyp", b"free", b"mdat", b"moov"], id="mp4-moov-last"),
    pytest.param(lambda: portrait(faststart=True), 9 / 16, [b"ftyp", b"moov", b"free", b"mdat"], id="mp4-faststart"),
    pytest.param(lambda: make_video((160, 90)), 16 / 9, None, id="mp4-landscape"),
    pytest.param(lambda: make_video((136, 240)), 136 / 240, None, id="mp4-nearly-9:16"),
    pytest.param(lambda: portrait(fmt="mov"), 9 / 16, [b"ftyp", b"wide", b"mdat", b"moov"], id="mov-moov-last"),
    pytest.param(lambda: portrait(fmt="mov", faststart=True), 9 / 16, None, id="mov-faststart"),
    pytest.param(lambda: mdat_64bit(portrait()), 9 / 16, [b"ftyp", b"mdat", b"moov"], id="mp4-64bit-mdat"),
    pytest.param(lambda: mdat_64bit(portrait(fmt="mov")), 9 / 16, [b"ftyp", b"mdat", b"moov"], id="mov-64bit-mdat"),
    pytest.param(lambda: moov_64bit(portrait()), 9 / 16, None, id="mp4-64bit-moov"),
    # A stray "moov" inside the media data is not taken for the movie box.
    pytest.param(lambda: stray_moov(portrait()), 9 / 16, None, id="moov-bytes-in-media-data"),
]


@pytest.mark.parametrize("make, ratio, layout", REAL_FILES)
def test_real_files(read, tmp_path, make, ratio, layout):
    data = make()
    if layout:
        assert kinds(data) == layout
    path = tmp_path / "v.mp4"
    path.write_bytes(data)
    got, lines = read(path)
    assert type(got) is float and got == ratio
    assert lines[-1] == f": {lines[-1].split()[1]} -> {ratio:.6f}"


def test_audio_track_first(read, tmp_path):
    path = tmp_path / "Korvo 竖屏.mp4"
    path.write_bytes(make_video((1080, 1920), audio_first=True))
    assert read(path) == (0.5625, [": tkhd#1 raw=(0x00000000,0x00000000) int=(0,0) version=0",
                                   *lines_for(1080, 1920, number=2)])


HAND_BUILT = [
    # (id, bytes, ratio, lines after the name)
    ("no-moov", FTYP + box(b"free", bytes(1234 - len(FTYP) - 8)), 0.0,
     [": 未找到 moov atom (文件大小: 1234B)"]),
    ("no-moov-no-boxes", bytes(1234), 0.0, [": 未找到 moov atom (文件大小: 1234B)"]),
    ("empty", b"", 0.0, [": 未找到 moov atom (文件大小: 0B)"]),
    ("moov-size-0", FTYP + moov(tkhd(720, 1280), size=0), 0.5625, lines_for(720, 1280)),
    ("moov-size-1", FTYP + moov(tkhd(720, 1280), size=1), 0.5625, lines_for(720, 1280)),
    ("moov-size-4", FTYP + moov(tkhd(720, 1280), size=4), 0.5625, lines_for(720, 1280)),
    ("moov-past-the-end", FTYP + moov(tkhd(720, 1280), size=0x7FFFFFFF), 0.5625, lines_for(720, 1280)),
    ("version-1", FTYP + moov(tkhd(720, 1280, version=1)), 0.5625, lines_for(720, 1280, version=1)),
    ("fraction-dropped", FTYP + moov(tkhd(1080.5, 1920)), 0.5625,
     lines_for(1080, 1920, raw=(0x04388000, 0x07800000))),
    ("audio-only", FTYP + moov(tkhd(0, 0), tkhd(0, 0)), 0.0,
     [": tkhd#1 raw=(0x00000000,0x00000000) int=(0,0) version=0",
      ": tkhd#2 raw=(0x00000000,0x00000000) int=(0,0) version=0",
      ": 扫描了 2 个 tkhd，无有效视频尺寸"]),
    ("no-track", FTYP + moov(), 0.0, [": 扫描了 0 个 tkhd，无有效视频尺寸"]),
    # The file ends inside the track header's matrix: its size fields are never read.
    ("truncated-tkhd", (FTYP + moov(tkhd(720, 1280)))[:-60], 0.0,
     [": tkhd#1 越界，跳过", ": 扫描了 1 个 tkhd，无有效视频尺寸"]),
    # Boxes that do not parse: the bytes "moov" are searched for.
    ("junk-before-the-boxes", b"\xff\xfe\x00" + FTYP + moov(tkhd(720, 1280)), 0.5625, lines_for(720, 1280)),
    ("moov-at-byte-2", b"\x00\x00moov" + bytes(40), 0.0, [": 异常 - no size field before the moov at byte 2"]),
    # The searches read 64 KiB at a time: a "moov" or a "tkhd" across the end of the first
    # 64 KiB (bytes 65534 to 65537) is found all the same.
    ("moov-across-64-KiB", b"\xff\xfe\x00\x00" + bytes(65526) + moov(tkhd(720, 1280)), 0.5625,
     lines_for(720, 1280)),
    ("tkhd-across-64-KiB", b"\xff\xfe\x00\x00" + box(b"moov", bytes(65518) + tkhd(720, 1280)), 0.5625,
     lines_for(720, 1280)),
    ("tkhd-in-the-last-bytes", FTYP + box(b"moov", b"\x00\x00\x00\x09xx", size=0) + b"tkhd", 0.0,
     [f": 异常 - no version byte after the tkhd at byte {len(FTYP) + 14}"]),
]


@pytest.mark.parametrize("data, ratio, lines", [pytest.param(*c[1:], id=c[0]) for c in HAND_BUILT])
def test_hand_built_files(read, tmp_path, data, ratio, lines):
    path = tmp_path / "v.mov"
    path.write_bytes(data)
    assert read(path) == (ratio, lines)


def test_files_that_cannot_be_read(read, tmp_path):
    missing = tmp_path / "无.mp4"
    assert read(missing) == (0.0, [f": 异常 - [Errno 2] No such file or directory: {str(missing)!r}"])
    assert read(tmp_path) == (0.0, [f": 异常 - [Errno 21] Is a directory: {str(tmp_path)!r}"])
    fifo = tmp_path / "pipe.mp4"
    os.mkfifo(fifo)  # never waited on
    assert read(fifo) == (0.0, [": 异常 - not a regular file"])
    assert read(str(tmp_path / "a\0.mp4")) == (0.0, [": 异常 - embedded null byte"])


def test_the_reader_is_a_static_method_taking_text(korvo_module, korvo, tmp_path):
    from app.utils.logger import records

    cls = korvo_module.KorvoUploader
    path = tmp_path / "v.mp4"
    path.write_bytes(FTYP + moov(tkhd(9, 16)))
    assert korvo._get_video_aspect_ratio(str(path)) == cls._get_video_aspect_ratio(video_path=str(path)) == 0.5625
    before = len(records())
    for bad, got in [(None, "NoneType"), (str(path).encode(), "bytes"), (path, "PosixPath")]:
        with pytest.raises(TypeError, match=rf"^Argument 'video_path' has incorrect type \(expected str, got {got}\)$"):
            cls._get_video_aspect_ratio(bad)
    with pytest.raises(TypeError):
        cls._get_video_aspect_ratio()
    assert records()[before:] == []
    assert korvo.log_lines == []  # the reader writes to the application's logger only


def test_a_large_file_is_examined_by_reading_kilobytes(read, tmp_path):
    """A 6 GiB video (sparse on disk) with 64-bit media data and the movie box at its end."""
    movie = moov(tkhd(0, 0), tkhd(720, 1280))
    mdat_size = 6 * 2 ** 30
    path = tmp_path / "大.mp4"
    with open(path, "wb") as f:
        f.write(FTYP + struct.pack(">I4sQ", 1, b"mdat", mdat_size))
        f.seek(len(FTYP) + mdat_size)
        f.write(movie)
    with open("/proc/self/io") as io:
        before = int(io.read().split("rchar: ")[1].split()[0])
    assert read(path)[0] == 0.5625
    with open("/proc/self/io") as io:
        read_bytes = int(io.read().split("rchar: ")[1].split()[0]) - before
    assert read_bytes < 256 * 1024


# ---- fuzz: truncated and mutated files ------------------------------------------------------

FUZZ = """
    import json, random, struct
    from app.services.uploader.korvo import KorvoUploader
    seeds = [bytes.fromhex(h) for h in json.load(open({seeds!r}))]
    rnd = random.Random(20240611)
    path = {path!r}
    calls = 0
    bad = []

    def check(data):
        global calls
        with open(path, "wb") as f:
            f.write(data)
        r = KorvoUploader._get_video_aspect_ratio(path)
        calls += 1
        if type(r) is not float or not (r == 0.0 or 0.0 < r < 65536.0):
            bad.append(repr(r))

    for seed in seeds:
        cuts = sorted(set(rnd.randrange(len(seed) + 1) for _ in range(120)) | set(range(0, len(seed), max(1, len(seed) // 60))))
        for n in cuts:
            check(seed[:n])
        for _ in range(250):
            data = bytearray(seed)
            for _ in range(rnd.randint(1, 6)):
                at = rnd.randrange(len(data))
                choice = rnd.random()
                if choice < 0.4:
                    data[at] = rnd.randrange(256)
                elif choice < 0.8:
                    # a size field: zero, one, tiny, huge or random
                    at -= at % 4
                    data[at:at + 4] = struct.pack(">I", rnd.choice([0, 1, 2, 7, 8, 0xFFFFFFFF, rnd.getrandbits(32)]))
                else:
                    data[at:at + 4] = rnd.choice([b"moov", b"tkhd", b"trak", b"mdat"])
            check(bytes(data))
    print(json.dumps({{"calls": calls, "bad": bad[:5]}}))
"""


def test_fuzz_truncated_and_mutated_files(tmp_path):
    seeds = [portrait(), portrait(fmt="mov", faststart=True), make_video((1080, 1920), audio_first=True),
             mdat_64bit(portrait()), FTYP + moov(tkhd(0, 0), tkhd(720, 1280, version=1)),
             FTYP + moov(tkhd(9, 16), size=0)]
    seeds_file = tmp_path / "seeds.json"
    seeds_file.write_text(json.dumps([s.hex() for s in seeds]))
    code = FUZZ.format(seeds=str(seeds_file), path=str(tmp_path / "fuzz.mp4"))
    # A crash ends the child with a signal; a hang runs into the child's time-out.
    out = run_python(code, [HOST_ROOT, os.path.join(REPO, "host")])
    assert out.returncode == 0, out.stderr[-2000:]
    result = json.loads(out.stdout.strip().splitlines()[-1])
    assert result["bad"] == [] and result["calls"] > 2000
