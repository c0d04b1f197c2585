"""Product folders and host templates on disk, as the host prepares them for a listing."""
from __future__ import annotations

import os
import shutil
import subprocess
from dataclasses import dataclass

from PIL import Image


def image(path, size=(400, 400), color=(200, 40, 40), mode="RGB") -> str:
    """Writes a one-colour image (format from the extension) and answers its path."""
    path = str(path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    img = Image.new(mode, size, color if mode != "L" else 128)
    if path.lower().endswith((".jpg", ".jpeg")) and img.mode != "RGB":
        img = img.convert("RGB")
    img.save(path)
    return path


_VIDEO: bytes | None = None


def video_bytes() -> bytes:
    """A tiny real MP4 (made once per session with ffmpeg)."""
    global _VIDEO
    if _VIDEO is None:
        out = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"vexlo-test-{os.getpid()}.mp4")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "color=c=red:s=90x160:d=0.2", "-pix_fmt", "yuv420p", out],
                       check=True, timeout=60)
        with open(out, "rb") as f:
            _VIDEO = f.read()
        os.remove(out)
    return _VIDEO


_VIDEOS: dict[tuple, bytes] = {}


def make_video(size=(90, 160), *, fmt="mp4", audio_first=False, faststart=False) -> bytes:
    """A short real video of the given picture size made with ffmpeg (cached per session):
    MP4 or MOV, optionally with its audio track before the video track, and with the movie
    box moved to the front (faststart) instead of after the media data."""
    key = (tuple(size), fmt, audio_first, faststart)
    if key not in _VIDEOS:
        out = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"korvo-test-{os.getpid()}.{fmt}")
        w, h = size
        cmd = ["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
               f"color=c=blue:s={w}x{h}:d=0.1:r=10"]
        if audio_first:
            cmd += ["-f", "lavfi", "-i", "sine=d=0.1", "-map", "1:a", "-map", "0:v", "-c:a", "aac"]
        cmd += ["-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"]
        if faststart:
            cmd += ["-movflags", "+faststart"]
        subprocess.run(cmd + ["-f", fmt, out], check=True, timeout=60)
        with open(out, "rb") as f:
            _VIDEOS[key] = f.read()
        os.remove(out)
    return _VIDEOS[key]


def write_file(path, data: bytes) -> str:
    path = str(path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    return path


def product_folder(root, name="春季新款纯棉T恤", *, main=("1.jpg", "2.jpg", "3.jpg"),
                   main_dir="主图", main_size=(400, 400), titles=("春季新款纯棉短袖T恤女宽松百搭",),
                   details=(), video=None, white_bg=None, extra=()) -> str:
    """A product folder: main images (square unless `main_size` says otherwise), the title
    file, detail images, a video file and a white-background image at the relative paths
    given, and any `extra` files (empty)."""
    folder = os.path.join(str(root), name)
    os.makedirs(folder, exist_ok=True)
    for i, n in enumerate(main):
        image(os.path.join(folder, main_dir, n), main_size, (40 * i % 255, 120, 200))
    if titles:
        with open(os.path.join(folder, "标题.txt"), "w", encoding="utf-8") as f:
            f.write("\n".join(titles) + "\n")
    for n in details:
        image(os.path.join(folder, "详情图", n), (300, 600))
    if video:
        path = os.path.join(folder, video)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(video_bytes())
    if white_bg:
        image(os.path.join(folder, white_bg), (500, 500), (255, 255, 255))
    for rel in extra:
        path = os.path.join(folder, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        open(path, "wb").close()
    return folder


@dataclass
class Templates:
    """The host's template folders for one test (template_io points at them)."""

    attr_dir: str
    spec_dir: str
    hang_tag_dir: str

    @staticmethod
    def _write(folder: str, name: str, text: str) -> str:
        path = os.path.join(folder, name + ".txt")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def attr(self, name: str, text: str) -> str:
        return self._write(self.attr_dir, name, text)

    def spec(self, name: str, text: str) -> str:
        return self._write(self.spec_dir, name, text)

    def hang_tag(self, name: str) -> str:
        return image(os.path.join(self.hang_tag_dir, name), (200, 300), (10, 10, 10))

    def clear(self) -> None:
        for d in (self.attr_dir, self.spec_dir, self.hang_tag_dir):
            shutil.rmtree(d, ignore_errors=True)
            os.makedirs(d)


def template_product(root, templates, template_text, *, binding="krv", name="K-1",
                     product_name="春季新款纯棉T恤", item_number="", **folder):
    """A product folder (see product_folder) bound to the attribute template `template_text`,
    written under `name` for the platform `binding` ("krv", "vx")."""
    from helpers import Product

    templates.attr(name, template_text)
    path = product_folder(root, product_name, **folder)
    return Product(path, display_name=product_name, property_library=item_number,
                   template_bindings={binding: name})
