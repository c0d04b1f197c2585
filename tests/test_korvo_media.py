"""Media steps of the second module on the simulated publish form: the main video (choice by
aspect ratio, crop dialog) and the wait for its upload, detail images with the upload
counter, white-background and long images with their hover-only delete icons; and a product
folder going through them in a run of publish_product."""
from __future__ import annotations

import os
import re

import pytest

from helpers import SETUP_MS, Product, sim_state
from korvo_sample import sample_product
from products import image, make_video, product_folder, write_file

PORTRAIT, LANDSCAPE, NEARLY = (90, 160), (160, 90), (136, 240)


def video_folder(root, files: dict) -> str:
    """A product folder holding the given files: a picture size makes a real video, bytes
    are written as they are."""
    folder = product_folder(root, main=(), titles=())
    for rel, content in files.items():
        write_file(os.path.join(folder, rel), content if isinstance(content, bytes) else make_video(content))
    return folder


def timeless(lines):
    """The log lines with their elapsed seconds replaced by N."""
    return [re.sub(r"\d+\.\ds", "Ns", line) for line in lines]


# ---- step 8: main video ------------------------------------------------------------------------

@pytest.mark.parametrize("crop", [False, True])
def test_main_video_prefers_the_platform_named_portrait_video(korvo, open_korvo_form, tmp_path, crop):
    page = open_korvo_form(video_crop=crop)
    folder = video_folder(tmp_path, {"a.mp4": PORTRAIT, "素材/Korvo推广.mp4": PORTRAIT})

    korvo._step_upload_main_video(Product(folder))

    assert korvo.log_lines == [
        f"扫描视频文件: {folder} (含子文件夹)",
        "  发现视频: a.mp4",
        "  发现视频: 素材/Korvo推广.mp4",
        "共找到 2 个视频文件",
        "目标宽高比: 9:16 = 0.562500",
        "文件名含'Korvo'的视频: 1 个",
        "  Korvo推广.mp4 → 宽高比: 0.562500 (目标: 0.562500)",
        "  ✓ 选用Korvo视频: Korvo推广.mp4",
        "触发视频本地上传: Korvo推广.mp4",
        *(["检测到视频裁剪弹窗，点击确认"] if crop else []),
        "已上传主图视频: Korvo推广.mp4",
    ]
    state = sim_state(page)
    assert state["files"]["video"] == ["Korvo推广.mp4"]
    assert state["clicks"].get("video_crop_confirm") == (1 if crop else None)
    assert korvo.sleeps == [(1000, 2000)] + [(1000, 2000)] * crop + [(2000, 3000)]
    assert korvo._video_uploaded is True


@pytest.mark.parametrize("files, lines, uploaded", [
    pytest.param({"Korvo横屏.mp4": LANDSCAPE, "b.mp4": PORTRAIT}, [
        "  发现视频: Korvo横屏.mp4", "  发现视频: b.mp4", "共找到 2 个视频文件", "目标宽高比: 9:16 = 0.562500",
        "文件名含'Korvo'的视频: 1 个",
        "  Korvo横屏.mp4 → 宽高比: 1.777778 (目标: 0.562500)", "  ✗ 比例不匹配，跳过",
        "Korvo视频比例均不符合9:16，检查其他视频", "其他视频: 1 个",
        "  b.mp4 → 宽高比: 0.562500 (目标: 0.562500)", "  ✓ 选用视频: b.mp4",
        "触发视频本地上传: b.mp4", "已上传主图视频: b.mp4"], "b.mp4", id="platform-video-not-9:16"),
    # Names in plain code-point order; the extension test ignores case; a file that is no
    # video is passed over; the candidates after the chosen one are not read.
    pytest.param({"0坏.mp4": b"not a video", "A.MP4": PORTRAIT, "a.mkv": PORTRAIT, "b.mov": b"never read"}, [
        "  发现视频: 0坏.mp4", "  发现视频: A.MP4", "  发现视频: b.mov", "共找到 3 个视频文件",
        "目标宽高比: 9:16 = 0.562500", "文件名含'Korvo'的视频: 0 个",
        "未找到文件名含'Korvo'的视频，检查其他视频", "其他视频: 3 个",
        "  0坏.mp4 → 宽高比: 0.000000 (目标: 0.562500)", "  ✗ 无法读取尺寸，跳过",
        "  A.MP4 → 宽高比: 0.562500 (目标: 0.562500)", "  ✓ 选用视频: A.MP4",
        "触发视频本地上传: A.MP4", "已上传主图视频: A.MP4"], "A.MP4", id="unreadable-and-upper-case"),
    pytest.param({"b.mp4": NEARLY, "9.mp4": LANDSCAPE, "10.mp4": LANDSCAPE}, [
        "  发现视频: 10.mp4", "  发现视频: 9.mp4", "  发现视频: b.mp4", "共找到 3 个视频文件",
        "目标宽高比: 9:16 = 0.562500", "文件名含'Korvo'的视频: 0 个",
        "未找到文件名含'Korvo'的视频，检查其他视频", "其他视频: 3 个",
        "  10.mp4 → 宽高比: 1.777778 (目标: 0.562500)", "  ✗ 比例不匹配，跳过",
        "  9.mp4 → 宽高比: 1.777778 (目标: 0.562500)", "  ✗ 比例不匹配，跳过",
        "  b.mp4 → 宽高比: 0.566667 (目标: 0.562500)", "  ✗ 比例不匹配，跳过",
        "所有视频比例均不符合9:16，跳过上传"], None, id="none-is-9:16"),
])
def test_main_video_choice(korvo, open_korvo_form, tmp_path, files, lines, uploaded):
    page = open_korvo_form()
    folder = video_folder(tmp_path, files)
    korvo._step_upload_main_video(Product(folder))
    assert korvo.log_lines == [f"扫描视频文件: {folder} (含子文件夹)"] + lines
    assert sim_state(page)["files"].get("video") == ([uploaded] if uploaded else None)
    assert getattr(korvo, "_video_uploaded", False) is bool(uploaded)


@pytest.mark.parametrize("has_folder", [True, False])
def test_main_video_without_video_files(korvo, open_korvo_form, tmp_path, has_folder):
    page = open_korvo_form()
    folder = video_folder(tmp_path, {"视频说明.txt": b"", "素材/a.mkv": b""})
    if not has_folder:
        folder = os.path.join(folder, "无")
    korvo._step_upload_main_video(Product(folder))
    assert korvo.log_lines == [f"扫描视频文件: {folder} (含子文件夹)"] * has_folder + ["未找到任何视频文件，跳过"]
    assert "video" not in sim_state(page)["files"] and korvo.sleeps == []


def test_crop_dialog_failure_is_only_logged(korvo, fetcher):
    fetcher._page.close()
    assert korvo._dismiss_video_crop_modal() is None
    assert len(korvo.log_lines) == 1 and korvo.log_lines[0].startswith("swallowed: ")


# ---- step 14: wait for the video upload --------------------------------------------------------------

WAIT_LINES = [f"等待视频上传完成... ({i}/30)" for i in range(1, 31)]


@pytest.mark.parametrize("knobs, lines", [
    pytest.param({}, ["视频上传已完成"], id="at-once"),
    pytest.param({"video_crop": True}, ["视频上传已完成"], id="after-the-crop-dialog"),
    pytest.param({"video_shows": "cover"}, ["视频上传已完成"], id="cover-picture"),
    pytest.param({"video_shown_after": 2}, WAIT_LINES[:2] + ["视频上传已完成"], id="late"),
    # The field's own icon picture does not count.
    pytest.param({"video_shows": "never"}, WAIT_LINES + ["视频上传等待超时，继续执行"], id="never"),
])
def test_wait_for_the_uploaded_video(korvo, open_korvo_form, tmp_path, knobs, lines):
    open_korvo_form(**knobs)
    korvo._step_upload_main_video(Product(video_folder(tmp_path, {"Korvo.mp4": PORTRAIT})))
    korvo.log_lines.clear()
    korvo.sleeps.clear()
    korvo._step_wait_video_upload()
    assert korvo.log_lines == lines
    assert korvo.sleeps == [(2500, 3500)] * (len(lines) - 1)


@pytest.mark.parametrize("uploaded, knobs, line", [
    (None, {}, "未上传视频，跳过等待"),
    (False, {}, "未上传视频，跳过等待"),
    (True, {"video_field": False}, "视频上传已完成"),  # a form without the field
])
def test_wait_without_an_uploaded_video(korvo, open_korvo_form, uploaded, knobs, line):
    open_korvo_form(**knobs)
    if uploaded is not None:
        korvo._video_uploaded = uploaded
    korvo._step_wait_video_upload()
    assert korvo.log_lines == [line] and korvo.sleeps == []


# ---- step 9: detail images ---------------------------------------------------------------------------

def test_details_replace_the_field_in_natural_order(korvo, open_korvo_form, tmp_path):
    page = open_korvo_form(details_preset=3)
    folder = product_folder(tmp_path, details=("2.jpg", "10.jpg", "1.PNG"), extra=("详情图/说明.txt", "详情图/子/3.jpg"))

    korvo._step_upload_details(Product(folder))

    assert timeless(korvo.log_lines) == [
        "详情图: 共 3 张", "删除详情图，剩余 3 张", "删除详情图，剩余 2 张", "删除详情图，剩余 1 张",
        "详情图已全部删除", "_clear_detail_existing 耗时: Ns", "上传 3 张详情图...", "等待 3 张详情图出现...",
        "详情图上传确认: 计数已达到 3 张", "详情图上传完成: 3 张"]
    state = sim_state(page)
    assert state["deleted"]["details"] == ["旧详情1.jpg", "旧详情2.jpg", "旧详情3.jpg"]
    assert state["files"]["details"] == ["1.PNG", "2.jpg", "10.jpg"]
    assert page.locator('span[class*="quick_decoration_v2_num"]').inner_text(timeout=SETUP_MS) == "3/20"
    assert korvo.sleeps == [(500, 800)] * 3


@pytest.mark.parametrize("extra, line", [
    ((), "详情图文件夹不存在，跳过"),
    (("详情图/说明.txt",), "详情图文件夹为空，跳过"),
])
def test_details_skip(korvo, open_korvo_form, tmp_path, extra, line):
    page = open_korvo_form(details_preset=2)
    korvo._step_upload_details(Product(product_folder(tmp_path, extra=extra)))
    assert korvo.log_lines == [line]
    assert "details" not in sim_state(page)["deleted"]  # the form is left as it is


@pytest.mark.parametrize("knobs, lines, pauses", [
    pytest.param({}, ["详情图已全部删除"], 0, id="empty"),
    pytest.param({"details_preset": 2, "detail_delete": "stuck"},
                 ["删除详情图，剩余 2 张"] * 50 + ["详情图删除达到最大轮数，继续执行"], 50, id="50-passes"),
    pytest.param({"details_preset": 2, "detail_delete": "hidden"},
                 ["删除详情图，剩余 2 张", "删除详情图点击失败: Locator.click: Element is not visible"], 0,
                 id="click-fails"),
])
def test_clearing_detail_images(korvo, open_korvo_form, knobs, lines, pauses):
    open_korvo_form(**knobs)
    assert korvo._clear_detail_existing() is None
    log = [line.splitlines()[0] for line in timeless(korvo.log_lines)]
    assert log == lines + ["_clear_detail_existing 耗时: Ns"]
    assert korvo.sleeps == [(500, 800)] * pauses


def test_detail_counter_short_after_the_wait(korvo, open_korvo_form, tmp_path):
    """Waits out the counter's 8 s."""
    open_korvo_form(detail_drop=1)
    folder = product_folder(tmp_path, details=[f"{i}.jpg" for i in range(1, 9)])
    korvo._step_upload_details(Product(folder))
    assert korvo.log_lines[-3:] == ["等待 8 张详情图出现...", "详情图上传确认(回退): 7/8", "详情图上传完成: 8 张"]


@pytest.mark.parametrize("knobs, lines", [
    ({"detail_drop": 2}, ["详情图上传确认(回退): 1/3"]),
    ({"detail_counter": "garbled"}, ["详情图上传确认: 计数文本格式不匹配，可能上传失败"]),
    ({"detail_counter": "missing"}, ["详情图上传确认: 未找到计数元素，可能上传失败", "  调试: 页面URL={url}"]),
])
def test_detail_counter_fallback(korvo, open_korvo_form, tmp_path, knobs, lines):
    """Each case waits out the counter's real 8 s first."""
    page = open_korvo_form(**knobs)
    korvo._step_upload_details(Product(product_folder(tmp_path, details=("1.jpg", "2.jpg", "3.jpg"))))
    log = korvo.log_lines
    expected = [line.format(url=page.url[:80]) for line in lines]
    assert log[log.index("等待 3 张详情图出现...") + 1:] == expected + ["详情图上传完成: 3 张"]
    assert len(sim_state(page)["files"]["details"]) == 3


# ---- steps 10 and 11: white-background and long images -----------------------------------------------

WHITE_HOVER = '[data-tracking-impr-viewid="upload_white_bg_img"] [class*="imgContainer"]'
LONG_HOVER = '[data-tracking-impr-viewid="upload_long_img"] [class*="imgContainer"]'


def test_white_background_replaces_the_shown_image(korvo, open_korvo_form, tmp_path):
    page = open_korvo_form(white_bg_preset=1)
    korvo._step_upload_white_bg(Product(product_folder(tmp_path, white_bg="白底图10.jpg", extra=("白底图2.JPG",))))
    # 白底图2.JPG is an empty file: the page records the name it was given.
    assert timeless(korvo.log_lines) == [
        "[白底图] 开始, 文件: 白底图2.JPG", "[白底图] 原白底图删除图标数量: 1",
        f"[白底图] hover wrapper: {WHITE_HOVER}", "[白底图] 点击删除图标...", "[白底图] 原白底图已删除 (耗时 Ns)",
        "[白底图] 开始上传... (耗时 Ns)", "[白底图] 上传完成: 白底图2.JPG (总耗时 Ns)"]
    state = sim_state(page)
    assert state["deleted"]["white_bg"] == ["旧white_bg1.jpg"]
    assert state["files"]["white_bg"] == ["白底图2.JPG"]
    assert korvo.sleeps == [(300, 500), (500, 1000), (1000, 2000)]


def test_white_background_into_an_empty_field(korvo, open_korvo_form, tmp_path):
    page = open_korvo_form()
    korvo._step_upload_white_bg(Product(product_folder(tmp_path, white_bg="白底图.png")))
    assert timeless(korvo.log_lines) == [
        "[白底图] 开始, 文件: 白底图.png", "[白底图] 原白底图删除图标数量: 0", "[白底图] 无原白底图，跳过删除",
        "[白底图] 开始上传... (耗时 Ns)", "[白底图] 上传完成: 白底图.png (总耗时 Ns)"]
    assert sim_state(page)["files"]["white_bg"] == ["白底图.png"]
    assert korvo.sleeps == [(1000, 2000)]


def test_no_white_background_image(korvo, open_korvo_form, tmp_path):
    page = open_korvo_form(white_bg_preset=1)
    korvo._step_upload_white_bg(Product(product_folder(tmp_path, extra=("白底图.gif", "图/白底图.jpg"))))
    assert korvo.log_lines == ["未找到白底图，跳过"]
    state = sim_state(page)
    assert "white_bg" not in state["files"] and "white_bg" not in state["deleted"]


def test_white_background_icon_still_shown_after_the_click(korvo, open_korvo_form, tmp_path):
    """The one test that waits out the 5 s wait for the icon to go."""
    page = open_korvo_form(white_bg_preset=1, white_bg_delete="stuck")
    korvo._step_upload_white_bg(Product(product_folder(tmp_path, white_bg="白底图.png")))
    assert timeless(korvo.log_lines)[4:] == [
        "[白底图] 删除后图标仍存在: 1个, 继续", "[白底图] 开始上传... (耗时 Ns)",
        "[白底图] 上传完成: 白底图.png (总耗时 Ns)"]
    assert sim_state(page)["files"]["white_bg"] == ["白底图.png"]


@pytest.fixture
def main_images(tmp_path):
    return [image(tmp_path / "主图" / n, (400, 400)) for n in ("3.jpg", "1.jpg")]


def test_long_image_is_the_first_main_image(korvo, open_korvo_form, main_images):
    page = open_korvo_form(long_image_preset=1)
    korvo._main_image_paths = main_images
    korvo._step_upload_long_image(Product())
    assert timeless(korvo.log_lines) == [
        "[长图] 开始, 用首图作为长图: 3.jpg", "[长图] 原长图删除图标数量: 1", f"[长图] hover wrapper: {LONG_HOVER}",
        "[长图] 点击删除图标...", "[长图] 原长图已删除 (耗时 Ns)", "[长图] 开始上传... (耗时 Ns)",
        "[长图] 上传完成: 3.jpg (总耗时 Ns)"]
    state = sim_state(page)
    assert state["deleted"]["long_image"] == ["旧long_image1.jpg"]
    assert state["files"]["long_image"] == ["3.jpg"]
    assert korvo.sleeps == [(300, 500), (500, 1000), (500, 1000)]


def test_long_image_hover_finds_no_image_container(korvo, open_korvo_form, main_images):
    """The one test that waits out the 3 s hover."""
    page = open_korvo_form(long_image_preset=1, long_image_wrapper=False)
    korvo._main_image_paths = main_images
    korvo._step_upload_long_image(Product())
    log = timeless(korvo.log_lines)
    assert log[3].startswith("[长图] 删除失败: Locator.hover: Timeout 3000ms exceeded.")
    assert log[4:] == ["[长图] 开始上传... (耗时 Ns)", "[长图] 上传完成: 3.jpg (总耗时 Ns)"]
    assert sim_state(page)["files"]["long_image"] == ["3.jpg"]


@pytest.mark.parametrize("paths, knobs, lines", [
    pytest.param("unset", {}, ["[长图] 无主图路径可用，跳过"], id="never-stored"),
    pytest.param([], {}, ["[长图] 无主图路径可用，跳过"], id="empty"),
    pytest.param(["/p/主图/1.jpg"], {"long_image_field": False},
                 ["[长图] 开始, 用首图作为长图: 1.jpg", "[长图] 当前类目无长图区域，跳过"], id="no-field"),
])
def test_long_image_skips(korvo, open_korvo_form, paths, knobs, lines):
    page = open_korvo_form(**knobs)
    if paths != "unset":
        korvo._main_image_paths = paths
    korvo._step_upload_long_image(Product())
    assert korvo.log_lines == lines
    assert "long_image" not in sim_state(page)["files"]


# ---- through publish_product ---------------------------------------------------------------------------

def test_steps_1_to_14_in_a_run(korvo_module, backoffice, fetcher, tmp_path, templates):
    """A product from the category page through the whole run: what the media steps left on
    the form as the publish step starts, and the video-upload wait."""
    product = sample_product(tmp_path, templates)
    folder = product.folder_path
    for name in ("1.jpg", "2.jpg"):
        image(os.path.join(folder, "详情图", name), (300, 600))
    image(os.path.join(folder, "白底图.png"), (500, 500), (255, 255, 255))
    write_file(os.path.join(folder, "视频", "Korvo竖版.mp4"), make_video(PORTRAIT))
    backoffice.set("korvo", video_crop=True, video_shown_after=1, details_preset=2, white_bg_preset=1,
                   long_image_preset=1)
    uploader = korvo_module.KorvoUploader(fetcher)
    form = {}

    def progress(name):
        if name == "发布商品":
            form.update(sim_state(uploader.page))

    assert uploader.publish_product(product, {}, 0, progress) == (True, 0, "")

    assert form["files"] == {"main_images": ["1.jpg", "2.jpg", "3.jpg"], "video": ["Korvo竖版.mp4"],
                             "details": ["1.jpg", "2.jpg"], "white_bg": ["白底图.png"], "long_image": ["1.jpg"]}
    assert form["values"]["title"] == "春季新款纯棉短袖T恤女宽松百搭"
    assert (form["values"]["attr:材质"], form["values"]["attr:风格"]) == ("棉", "通勤|简约")
    assert form["deleted"] == {"details": ["旧详情1.jpg", "旧详情2.jpg"], "white_bg": ["旧white_bg1.jpg"],
                               "long_image": ["旧long_image1.jpg"]}
    assert form["clicks"]["video_crop_confirm"] == 1
    log = uploader.log_lines
    i = log.index("[步骤14/21] 等待视频上传完成")
    assert log[i + 2:i + 4] == ["等待视频上传完成... (1/30)", "视频上传已完成"]
    assert uploader._video_uploaded is True


def test_media_methods_of_the_class(korvo_module):
    import inspect

    cls = korvo_module.KorvoUploader
    names = list(vars(cls))
    i = names.index("_step_upload_main_video")
    assert names[i:i + 8] == [
        "_step_upload_main_video", "_step_upload_white_bg", "_step_upload_long_image", "_step_upload_details",
        "_clear_detail_existing", "_step_wait_video_upload", "_get_video_aspect_ratio", "_dismiss_video_crop_modal"]
    assert isinstance(vars(cls)["_get_video_aspect_ratio"], staticmethod)
    assert str(inspect.signature(cls._get_video_aspect_ratio)) == "(video_path)"
    for name in names[i:i + 4]:
        assert str(inspect.signature(getattr(cls, name))) == "(self, /, product)", name
    assert str(inspect.signature(cls._step_wait_video_upload)) == "(self, /)"
