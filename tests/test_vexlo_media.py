"""Media steps of the first module on the simulated publish form: main images, 3:4 main
images, main video, white-background image, detail images."""
from __future__ import annotations

import os

import pytest

from helpers import Product, sim_state
from products import image, product_folder


@pytest.fixture
def uploader(vexlo):
    yield vexlo
    vexlo._cleanup_pad_temp()


def shown(page, field_id):
    return page.locator(f'[attr-field-id="{field_id}"] img').count()


# ---- main images (not in the step table) ---------------------------------------------------

def test_main_images_replace_the_field_and_are_recorded_for_step7(uploader, open_vexlo_form, tmp_path):
    page = open_vexlo_form(preset={"主图": 2})
    folder = product_folder(tmp_path, main=("1.jpg", "2.jpg", "10.png"), main_dir="轮播图", main_size=(300, 200))
    product = Product(folder)

    uploader._step_upload_main_images(product, {"fission_mode": "按主图数量裂变"}, 4)  # 4 wraps to the second

    state = sim_state(page)
    assert state["deleted"]["主图"] == ["旧图1.jpg", "旧图2.jpg"]
    assert state["files"]["主图"] == ["2_sq.jpg", "1_sq.jpg", "10_sq.png"]
    assert shown(page, "主图") == 3
    pad_dir = uploader._get_pad_temp_dir(product)
    assert uploader._main_image_paths == [os.path.join(pad_dir, n) for n in ("2_sq.jpg", "1_sq.jpg", "10_sq.png")]
    assert uploader.log_lines == ["主图文件夹: 使用 轮播图（包含关键词‘轮播图’）", "主图选取: ['2.jpg', '1.jpg', '10.png']"]


def test_main_images_need_a_folder_with_images(uploader, open_vexlo_form, tmp_path):
    page = open_vexlo_form(preset={"主图": 1})
    with pytest.raises(RuntimeError, match="^主图文件夹中没有图片$"):
        uploader._step_upload_main_images(Product(product_folder(tmp_path, main=("a.gif",))), {}, 0)
    with pytest.raises(RuntimeError, match="^商品主图文件夹不存在$"):
        uploader._step_upload_main_images(Product(product_folder(tmp_path / "b", main=())), {}, 0)
    assert shown(page, "主图") == 1  # nothing cleared before the images were found


# ---- step 7 ------------------------------------------------------------------------------

def test_3_4_without_main_images_skips(uploader, open_vexlo_form, tmp_path):
    page = open_vexlo_form(preset={"主图3:4": 2})
    product = Product(str(tmp_path / "p"))
    os.makedirs(uploader._get_pad_temp_dir(product))
    uploader._step_set_main_3_4(product)
    assert uploader.log_lines == ["设置主图3:4: 没有步骤6的图片路径，跳过"]
    assert shown(page, "主图3:4") == 2
    assert os.path.isdir(uploader._get_pad_temp_dir(product))


def test_3_4_crops_replace_the_field_then_the_copies_go(uploader, open_vexlo_form, tmp_path):
    page = open_vexlo_form(preset={"主图3:4": 2})
    product = Product(str(tmp_path / "p"))
    sources = [image(tmp_path / "src" / f"{i}.jpg", (400, 400)) for i in range(1, 7)]
    sources.append(image(tmp_path / "src" / "竖图.png", (300, 400)))  # 3:4 already
    uploader._main_image_paths = sources

    uploader._step_set_main_3_4(product)

    state = sim_state(page)
    assert state["deleted"]["主图3:4"] == ["旧图1.jpg", "旧图2.jpg"]
    assert state["files"]["主图3:4"] == [f"{i}_34.jpg" for i in range(1, 7)] + ["竖图.png"]
    assert shown(page, "主图3:4") == 7
    assert not os.path.exists(uploader._get_pad_temp_dir(product))
    assert uploader.log_lines == ["设置主图3:4: 共 7 张图片，裁剪为3:4并上传...", "设置主图3:4: 已上传 7 张3:4主图"]


# ---- steps 8 and 9 -------------------------------------------------------------------------

@pytest.mark.parametrize("files, uploaded", [
    pytest.param({"video": "素材/主图视频.MP4"}, "主图视频.MP4", id="upper-case-extension-in-a-subfolder"),
    pytest.param({"extra": ("视频.mkv", "视频说明.txt")}, None, id="no-video-kind"),
    pytest.param({}, None, id="none"),
])
def test_main_video(uploader, open_vexlo_form, tmp_path, files, uploaded):
    page = open_vexlo_form(preset={"主图视频": 1})
    uploader._step_upload_main_video(Product(product_folder(tmp_path, **files)))
    state = sim_state(page)
    assert state["deleted"]["主图视频"] == ["旧视频.mp4"]  # removed even without a new video
    assert state["files"].get("主图视频") == ([uploaded] if uploaded else None)
    assert uploader.log_lines == ([f"已上传主图视频: {uploaded}"] if uploaded else ["未找到主图视频，跳过"])


@pytest.mark.parametrize("white_bg, uploaded", [
    pytest.param("白底图.webp", "白底图.webp", id="webp"),
    pytest.param("图片/商品白底图.JPG", "商品白底图.JPG", id="in-a-subfolder"),
    pytest.param(None, None, id="none"),
])
def test_white_background(uploader, open_vexlo_form, tmp_path, white_bg, uploaded):
    page = open_vexlo_form(preset={"白底图": 1})
    uploader._step_upload_white_bg(Product(product_folder(tmp_path, white_bg=white_bg)))
    state = sim_state(page)
    assert state["deleted"]["白底图"] == ["旧图1.jpg"]  # through the hover popover
    assert state["files"].get("白底图") == ([uploaded] if uploaded else None)
    assert uploader.log_lines == ([f"已上传白底图: {uploaded}"] if uploaded else ["未找到白底图，跳过"])


# ---- step 10 -----------------------------------------------------------------------------

def test_details_replace_the_field_in_natural_order(uploader, open_vexlo_form, tmp_path):
    page = open_vexlo_form(preset={"商品详情": 3})
    folder = product_folder(tmp_path, details=("10.jpg", "2.jpg", "详情1.PNG"), extra=("详情图/说明.txt",))
    uploader._step_upload_details(Product(folder))
    state = sim_state(page)
    assert state["deleted"]["商品详情"] == ["旧图1.jpg", "旧图2.jpg", "旧图3.jpg"]
    assert state["files"]["商品详情"] == ["2.jpg", "10.jpg", "详情1.PNG"]
    assert uploader.log_lines == ["上传 3 张详情图"]
    assert uploader.sleeps[-2:] == [(1000, 2000), (3000, 5000)]


@pytest.mark.parametrize("extra, line, deleted", [
    pytest.param((), "详情图文件夹不存在，跳过", None, id="no-folder"),
    pytest.param(("详情图/说明.txt",), "详情图文件夹为空，跳过", ["旧图1.jpg", "旧图2.jpg"], id="no-image"),
])
def test_details_skips(uploader, open_vexlo_form, tmp_path, extra, line, deleted):
    page = open_vexlo_form(preset={"商品详情": 2})
    uploader._step_upload_details(Product(product_folder(tmp_path, extra=extra)))
    state = sim_state(page)
    assert state["deleted"].get("商品详情") == deleted
    assert "商品详情" not in state["files"]
    assert uploader.log_lines == [line]


@pytest.mark.parametrize("images, pauses, left", [
    (0, 0, 0),
    (3, 3, 0),
    (19, 19, 0),
    (20, 20, 0),  # the 20th pass removes the last one: the field is empty
    (21, 20, 1),
])
def test_clearing_detail_images(uploader, open_vexlo_form, images, pauses, left):
    page = open_vexlo_form(preset={"商品详情": images})
    if left:
        with pytest.raises(RuntimeError, match="^Failed to clear detail images after 20 rounds$"):
            uploader._clear_detail_existing()
    else:
        assert uploader._clear_detail_existing() is None
    assert uploader.sleeps == [(500, 900)] * pauses
    assert page.locator('[attr-field-id="商品详情"] img').count() == left
    assert "detail delete ignored: not hovered" not in sim_state(page)["log"]
