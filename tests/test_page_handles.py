"""Handles the steps obtain from the page (the element a selector wait answers, the value a
script wait answers, a file chooser's input) are released when the step is done with them:
a page the host keeps open for many products does not collect them."""
from __future__ import annotations

import os

import pytest

from helpers import Product, sim_state
from products import image, product_folder


def live_handles(page) -> int:
    """Element and script handles the browser holds for this Playwright connection."""
    objects = list(page._impl_obj._connection._objects.values())
    return sum(o._type in ("ElementHandle", "JSHandle") for o in objects)


def vexlo_title(request, tmp_path):
    page = request.getfixturevalue("open_vexlo_form")()
    up = request.getfixturevalue("vexlo")
    up._settings = {}
    up._step_fill_title(Product(product_folder(tmp_path)), 0)  # waits for the title input
    return page, lambda: sim_state(page)["values"]["title"]


def vexlo_3_4(request, tmp_path):
    page = request.getfixturevalue("open_vexlo_form")()
    up = request.getfixturevalue("vexlo")
    product = Product(product_folder(tmp_path, main_size=(300, 200)))
    up._main_image_paths = up._pad_image_list(
        [os.path.join(product.folder_path, "主图", n) for n in ("1.jpg", "2.jpg")], product)
    up._step_set_main_3_4(product)  # a file chooser, then a wait for the images
    return page, lambda: sim_state(page)["files"]["主图3:4"]


def vexlo_details(request, tmp_path):
    page = request.getfixturevalue("open_vexlo_form")()
    up = request.getfixturevalue("vexlo")
    up._step_upload_details(Product(product_folder(tmp_path, details=("1.jpg", "2.jpg"))))
    return page, lambda: sim_state(page)["files"]["商品详情"]


def vexlo_spec_values(request, tmp_path):
    page = request.getfixturevalue("open_vexlo_form")(specs=[{"name": "颜色", "values": []}], spec_images="on")
    request.getfixturevalue("pad_root")
    up = request.getfixturevalue("vexlo")
    folder = str(tmp_path / "商品")
    image(os.path.join(folder, "SKU", "1-红色.jpg"), (300, 200))
    up._current_product = product = Product(folder)
    up._step_handle_specs(product, {"smart_sku": True})  # a style sheet, a wait for the preview input
    return page, lambda: sim_state(page)["specs"][0]["images"]


def korvo_main_images(request, tmp_path):
    page = request.getfixturevalue("open_korvo_form")()
    up = request.getfixturevalue("korvo")
    up._step_upload_main_images(Product(product_folder(tmp_path)), {}, 0)  # waits for the boxes
    return page, lambda: sim_state(page)["files"]["main_images"]


@pytest.mark.parametrize("step", [vexlo_title, vexlo_3_4, vexlo_details, vexlo_spec_values, korvo_main_images],
                         ids=lambda f: f.__name__)
def test_no_handle_outlives_its_step(request, tmp_path, step):
    page, result = step(request, tmp_path)
    assert result()  # the step did its work
    assert live_handles(page) == 0
