"""Square padding, 3:4 cropping and the temporary image folders."""
from __future__ import annotations

import hashlib
import os

import pytest
from PIL import Image, UnidentifiedImageError

from helpers import Product

WHITE = (255, 255, 255)


@pytest.fixture
def cls(vexlo_module):
    return vexlo_module.VexloUploader


def save(path, img, **kw):
    path.parent.mkdir(parents=True, exist_ok=True)
    img.save(path, **kw)
    return str(path)


def rotated_photo(path):
    """Stored 400x300, EXIF orientation 6: upright it is 300x400."""
    img = Image.new("RGB", (400, 300), (200, 30, 30))
    exif = Image.Exif()
    exif[0x0112] = 6
    return save(path, img, exif=exif, quality=95)


def test_square_image_is_used_as_it_is(cls, tmp_path):
    src = save(tmp_path / "sq.png", Image.new("RGB", (100, 100), (1, 2, 3)))
    assert cls._pad_to_square(src, str(tmp_path / "out.png")) is None
    assert not (tmp_path / "out.png").exists()


def test_padding_uses_the_upright_size(cls, tmp_path):
    src = rotated_photo(tmp_path / "photo.jpg")
    out = cls._pad_to_square(src, str(tmp_path / "photo_sq.jpg"))
    img = Image.open(out)
    assert img.size == (400, 400) and img.mode == "RGB"
    assert img.getpixel((20, 200)) == WHITE  # white margin left of the photo at x 50..349
    r, g, b = img.getpixel((200, 200))
    assert r > 150 and g < 80


def test_odd_difference_leaves_the_extra_line_right(cls, tmp_path):
    src = save(tmp_path / "a.png", Image.new("RGB", (300, 301), (0, 0, 0)))
    out = Image.open(cls._pad_to_square(src, str(tmp_path / "a_sq.png")))
    assert out.size == (301, 301)
    assert out.getpixel((0, 0)) == (0, 0, 0) and out.getpixel((299, 300)) == (0, 0, 0)
    assert out.getpixel((300, 150)) == WHITE


@pytest.mark.parametrize("make, probe, expect", [
    # transparent parts become white
    (lambda: Image.new("RGBA", (40, 20), (255, 0, 0, 0)), (20, 10), WHITE),
    (lambda: Image.new("LA", (40, 20), (0, 0)), (20, 10), WHITE),
    # a palette image with a transparent index
    (lambda: _palette_with_transparency(), (5, 5), WHITE),
    # grey and CMYK are converted without an underlay
    (lambda: Image.new("L", (40, 20), 100), (20, 10), (100, 100, 100)),
    (lambda: Image.new("CMYK", (40, 20), (0, 0, 0, 0)), (20, 10), WHITE),
    (lambda: Image.new("CMYK", (40, 20), (0, 255, 255, 0)), (20, 10), (255, 0, 0)),
])
def test_flattening_modes(cls, tmp_path, make, probe, expect):
    img = make()
    ext = ".jpg" if img.mode == "CMYK" else ".png"
    src = save(tmp_path / f"src{ext}", img)
    out = Image.open(cls._pad_to_square(src, str(tmp_path / f"out{ext}")))
    assert out.mode == "RGB" and out.size == (40, 40)
    got = out.getpixel((probe[0], probe[1] + 10))  # the image sits 10 rows down
    assert all(abs(a - b) <= 3 for a, b in zip(got, expect))


def _palette_with_transparency():
    img = Image.new("P", (40, 20), 0)
    img.putpalette([0, 0, 0, 255, 0, 0] + [0] * 762)
    img.info["transparency"] = 0
    return img


def test_square_rgba_keeps_its_transparency(cls, tmp_path):
    src = save(tmp_path / "t.png", Image.new("RGBA", (30, 30), (0, 0, 0, 0)))
    assert cls._pad_to_square(src, str(tmp_path / "t_sq.png")) is None


@pytest.mark.parametrize("size, result_size, offset", [
    ((600, 800), None, None),
    ((601, 800), None, None),  # |2404 - 2400| = 4 is within tolerance
    ((602, 800), (600, 800), (1, 0)),
    ((1000, 1000), (750, 1000), (125, 0)),
    ((300, 500), (300, 400), (0, 50)),
])
def test_crop_to_3_4(cls, tmp_path, size, result_size, offset):
    img = Image.new("RGB", size, WHITE)
    img.paste((0, 0, 0), (offset[0], offset[1], offset[0] + 1, offset[1] + 1)) if offset else None
    src = save(tmp_path / "c.png", img)
    out = cls._crop_to_3_4(src, str(tmp_path / "c_34.png"))
    if result_size is None:
        assert out is None and not (tmp_path / "c_34.png").exists()
        return
    cropped = Image.open(out)
    assert cropped.size == result_size
    assert cropped.getpixel((0, 0)) == (0, 0, 0)  # the crop starts at the marked pixel


def test_temp_dir_is_named_by_the_folder_path_digest(cls, pad_root):
    up = cls(None)
    folder = "/数据/商品 A"
    key = hashlib.md5(folder.encode("utf-8")).hexdigest()[:12]
    assert up._get_pad_temp_dir(Product(folder_path=folder)) == os.path.join(str(pad_root), key)
    assert not pad_root.exists()


def test_list_preparation_writes_each_copy_once(cls, pad_root, tmp_path):
    up = cls(None)
    product = Product(folder_path=str(tmp_path / "商品"))
    srcs = [
        save(tmp_path / "主图" / "1.png", Image.new("RGB", (50, 80), (9, 9, 9))),
        save(tmp_path / "主图" / "方图.jpg", Image.new("RGB", (60, 60), (9, 9, 9))),
    ]
    folder = up._get_pad_temp_dir(product)
    first = up._pad_image_list(srcs, product)
    assert first == [os.path.join(folder, "1_sq.png"), srcs[1]]
    stamps = {p: os.stat(p).st_mtime_ns for p in first}
    os.remove(srcs[0])  # an existing copy is taken by name; the source is not read again
    assert up._pad_image_list(srcs, product) == first
    assert {p: os.stat(p).st_mtime_ns for p in first} == stamps

    crops = up._crop_image_list_to_3_4(first, product)
    assert crops == [os.path.join(folder, "1_sq_34.png"), os.path.join(folder, "方图_34.jpg")]
    assert Image.open(crops[1]).size == (45, 60)


def test_empty_list_still_creates_the_folder(cls, pad_root, tmp_path):
    up = cls(None)
    product = Product(folder_path=str(tmp_path))
    assert up._pad_image_list([], product) == []
    assert os.path.isdir(up._get_pad_temp_dir(product))


def test_a_corrupt_image_fails_and_keeps_earlier_copies(cls, pad_root, tmp_path):
    up = cls(None)
    product = Product(folder_path=str(tmp_path))
    good = save(tmp_path / "a.png", Image.new("RGB", (10, 20)))
    bad = tmp_path / "b.png"
    bad.write_bytes(b"not an image")
    with pytest.raises(UnidentifiedImageError):
        up._pad_image_list([good, str(bad)], product)
    assert os.path.exists(os.path.join(up._get_pad_temp_dir(product), "a_sq.png"))


def test_single_image_uses_the_current_product(cls, pad_root, tmp_path):
    up = cls(None)
    src = save(tmp_path / "sku.png", Image.new("RGB", (10, 20)))
    with pytest.raises(AttributeError):
        up._pad_single_image(src)  # no product was ever started
    up._current_product = Product(folder_path=str(tmp_path))
    assert up._pad_single_image(src) == os.path.join(up._get_pad_temp_dir(up._current_product), "sku_sq.png")


def test_cleanup(cls, pad_root, tmp_path):
    up = cls(None)
    up._cleanup_pad_temp()  # nothing there: no error
    a, b = Product(folder_path="/a"), Product(folder_path="/b")
    up._cleanup_pad_temp(a)
    up._pad_image_list([], a)
    up._pad_image_list([], b)
    up._cleanup_pad_temp(a)
    assert not os.path.exists(up._get_pad_temp_dir(a)) and os.path.isdir(up._get_pad_temp_dir(b))
    up._cleanup_pad_temp()
    assert not pad_root.exists()
