"""A product folder whose name is not UTF-8 (a name from an old archive made under another
encoding) is published like any other: the first module keys its prepared copies by the
name's bytes on disk, and the browser of either module receives the files."""
from __future__ import annotations

import hashlib
import os

from helpers import Product, sim_state
from products import image, product_folder

# The name of an old archive's folder, in the bytes another encoding gave it.
OLD_NAME = os.fsdecode(b"\xb2\xfa\xc6\xb7-2015")


def test_first_module_prepares_and_uploads_the_main_images(vexlo, fetcher, tmp_path, pad_root):
    vexlo._settings = {}
    folder = product_folder(tmp_path, name=OLD_NAME, main=("1.jpg", "2.jpg"), main_size=(400, 300))
    product = Product(folder)
    vexlo._step_pre_publish_fill(product, {}, 0)

    key = hashlib.md5(os.fsencode(folder)).hexdigest()[:12]
    assert vexlo._get_pad_temp_dir(product) == os.path.join(str(pad_root), key)
    state = sim_state(fetcher._page)
    assert state["files"]["pre_publish"] == ["1_sq.jpg", "2_sq.jpg"]
    assert state["sizes"]["pre_publish"] == [os.path.getsize(p) for p in vexlo._main_image_paths]
    vexlo._cleanup_pad_temp()


def test_second_module_uploads_the_main_images(korvo, open_korvo_form, tmp_path):
    folder = product_folder(tmp_path, name=OLD_NAME, main=("1.jpg", "2.jpg"))
    # A file whose own name is not UTF-8 reaches the page under the name the browser can show.
    odd = image(os.path.join(folder, "主图", os.fsdecode(b"3-\xc1\xaa.jpg")), (200, 200))
    page = open_korvo_form()
    korvo._step_upload_main_images(Product(folder), {}, 0)

    state = sim_state(page)
    assert state["files"]["main_images"] == ["1.jpg", "2.jpg", "3-\ufffd\ufffd.jpg"]
    sources = [os.path.join(folder, "主图", n) for n in ("1.jpg", "2.jpg")] + [odd]
    assert state["sizes"]["main_images"] == [os.path.getsize(p) for p in sources]
    assert korvo._main_image_paths == sources  # the product's own paths, as the host gave them
