"""What both modules take from disk, through whole publish runs on the simulated back office:
the product folder's listings take regular files only (links to files included), so a named
pipe or a folder named like an image or a video is passed over; a spec or attribute template
that is a link in its template folder is followed; a template name the file system cannot encode is simply not
found, and the next name is tried."""
from __future__ import annotations

import os
import shutil
import threading
import time

import pytest

from helpers import Product, keeping_form_state, korvo_spying_host
from korvo_sample import KNOBS, SETTINGS, priced_product
from products import image, product_folder, video_bytes, write_file

SPEC_TEMPLATE = "spec = 颜色\nsmart_sku = true\nspec = 尺码\nvalues = S, M\nnotes = 偏大, \n"


def vexlo_product(tmp_path, templates) -> Product:
    """A product of the first platform with SKU images and a spec template (colours from the
    images, sizes from the template), a video and detail images."""
    templates.attr("HX-1", "category = 女装 > 上衣 > 衬衫\nattr.材质 = 棉\n")
    templates.spec("HX-1", SPEC_TEMPLATE)
    folder = product_folder(tmp_path, "衬衫", main=("1.jpg", "2.jpg"), details=("1.jpg",),
                            video="视频/主图视频.mp4")
    for name in ("1-白色.jpg", "2-浅蓝.png"):
        image(os.path.join(folder, "SKU", name), (500, 400))
    return Product(folder, property_library="HX-1", price="100")


def publish(request, platform, product):
    """A whole run of `platform`'s uploader (a host that keeps the form's state as the
    publish step starts) on `product`; answers the uploader and its result."""
    backoffice = request.getfixturevalue("backoffice")
    fetcher = request.getfixturevalue("fetcher")
    if platform == "vexlo":
        backoffice.set("vexlo", categories=["女装>上衣>衬衫"])
        host = keeping_form_state(request.getfixturevalue("vexlo_module").VexloUploader)(fetcher)
        result = host.publish_product(product, {})
    else:
        backoffice.set("korvo", **KNOBS)
        host = korvo_spying_host(request.getfixturevalue("korvo_module").KorvoUploader)(fetcher)
        result = host.publish_product(product, dict(SETTINGS))
    return host, result


def sample(tmp_path, templates, platform) -> Product:
    return (vexlo_product(tmp_path, templates) if platform == "vexlo"
            else priced_product(tmp_path, templates))


# ---- listings take regular files only -------------------------------------------------------

class PipeWatch:
    """Named pipes nobody writes to: a reader opening one would block for good. While the
    watch runs, a thread opens each pipe for writing whenever a reader waits on it, notes the
    pipe, and closes it again, so the reader sees an empty file instead of hanging the test."""

    def __init__(self, paths):
        self.paths = list(paths)
        self.opened: set[str] = set()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        while not self._stop.is_set():
            for path in self.paths:
                try:
                    fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK)  # fails while no reader waits
                except OSError:
                    continue
                self.opened.add(os.path.basename(path))
                os.close(fd)
            time.sleep(0.02)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()


def odd_entries(folder, platform):
    """Named pipes and folders named like the main, SKU and detail images and like a video
    (where the platform would take it first), and the last main and SKU image turned into a
    link to the file kept elsewhere; answers the pipes."""
    pipes = [os.path.join(folder, "主图", "9.jpg"), os.path.join(folder, "SKU", "3-黑色.jpg"),
             os.path.join(folder, "详情图", "5.jpg"),
             os.path.join(folder, "视频.mp4" if platform == "vexlo" else "Korvo.mp4")]
    for pipe in pipes:
        os.makedirs(os.path.dirname(pipe), exist_ok=True)
        os.mkfifo(pipe)
    for sub in ("主图/8.jpg", "SKU/4-灰色.jpg", "详情图/6.jpg"):
        os.makedirs(os.path.join(folder, sub, "inner"))
    elsewhere = os.path.join(os.path.dirname(folder), "elsewhere")
    for sub in ("主图", "SKU"):
        last = max(n for n in os.listdir(os.path.join(folder, sub))
                   if os.path.isfile(os.path.join(folder, sub, n)))
        kept = os.path.join(elsewhere, sub, last)
        os.makedirs(os.path.dirname(kept), exist_ok=True)
        shutil.move(os.path.join(folder, sub, last), kept)
        os.symlink(kept, os.path.join(folder, sub, last))
    return pipes


@pytest.mark.parametrize("platform", ["vexlo", "korvo"])
def test_pipes_and_folders_named_like_files_are_passed_over(request, tmp_path, templates, platform):
    product = sample(tmp_path, templates, platform)
    if platform == "korvo":
        write_file(os.path.join(product.folder_path, "视频", "a.mp4"), video_bytes())
    pipes = odd_entries(product.folder_path, platform)

    with PipeWatch(pipes) as watch:
        host, result = publish(request, platform, product)

    assert watch.opened == set()
    assert result == (True, 0, "")
    form = host.form_state
    if platform == "vexlo":
        assert form["files"]["主图3:4"] == ["1_34.jpg", "2_34.jpg"]
        assert form["specs"][0]["values"] == ["白色", "浅蓝"]
        assert form["files"]["商品详情"] == ["1.jpg"]
        assert form["files"]["主图视频"] == ["主图视频.mp4"]
    else:
        assert form["files"]["main_images"] == ["1.jpg", "2.jpg", "3.jpg"]
        assert [row["name"] for row in host.spec_state["blocks"][0]["rows"] if row["name"]] == [
            "红色", "蓝色"]
        assert form["files"]["video"] == ["a.mp4"]
        assert form["files"]["details"] == ["1.jpg", "2.jpg"]


@pytest.mark.parametrize("platform", ["vexlo", "korvo"])
def test_the_title_folder_takes_its_files_only(request, tmp_path, platform):
    uploader = request.getfixturevalue(platform)
    uploader._settings = {}
    write_file(tmp_path / "标题" / "2.txt", "春季新款衬衫\n".encode())
    os.makedirs(tmp_path / "标题" / "0.txt")
    os.mkfifo(tmp_path / "标题" / "1.txt")
    with PipeWatch([tmp_path / "标题" / "1.txt"]) as watch:
        title = uploader._get_title_from_file(Product(str(tmp_path)), 0)
    assert watch.opened == set()
    assert title == "春季新款衬衫"


# ---- template links ---------------------------------------------------------------------------

@pytest.mark.parametrize("kind", ["spec", "attr"])
@pytest.mark.parametrize("platform", ["vexlo", "korvo"])
def test_a_template_linked_into_its_folder_is_followed(request, tmp_path, templates, platform, kind):
    """A spec or attribute template kept elsewhere and linked into its folder under its own
    name: the run finds and reads it (the attribute template gives the category that the
    category steps must match)."""
    product = sample(tmp_path, templates, platform)
    bindings = getattr(product, "template_bindings", {})
    name = bindings.get("krv" if kind == "attr" else "spec") or product.property_library
    folder = templates.attr_dir if kind == "attr" else templates.spec_dir
    kept = tmp_path / "shared-templates" / (name + ".txt")
    kept.parent.mkdir()
    shutil.move(os.path.join(folder, name + ".txt"), kept)
    os.symlink(kept, os.path.join(folder, name + ".txt"))

    host, result = publish(request, platform, product)

    assert result == (True, 0, "")
    assert not [line for line in host.log_lines if "未找到匹配的规格模板" in line]
    assert not [line for line in host.log_lines if "未找到匹配的属性模板" in line]
    mark = "?" if platform == "vexlo" else "✓"
    assert f"[比对规格] {mark} 全部规格比对通过" in host.log_lines
    if platform == "vexlo":  # sizes from the template, next to the colours from the SKU images
        assert host.form_state["specs"][1]["values"] == ["S", "M"]


@pytest.mark.parametrize("name", [
    "sub/S-1", "../outside/S-1", "ABSOLUTE",
    pytest.param("sub/S\ud83d-1", id="sub/S-lone-surrogate-1"),  # no file can have that name
])
def test_a_template_name_with_a_folder_part_stays_in_the_folder(korvo, open_korvo_form, templates,
                                                                tmp_path, name):
    """Only a plain name is the folder's own entry whose link is followed; a name with a
    folder part must resolve inside the folder, its links resolved, and one that the file
    system cannot encode names no template (the look-up does not raise)."""
    outside = tmp_path / "outside" / "S-1.txt"
    outside.parent.mkdir()
    outside.write_text("spec = 颜色\nvalues = 红色\n", encoding="utf-8")
    os.makedirs(os.path.join(templates.spec_dir, "sub"))
    os.symlink(outside, os.path.join(templates.spec_dir, "sub", "S-1.txt"))
    os.symlink(outside.parent, os.path.join(os.path.dirname(templates.spec_dir), "outside"))
    binding = str(outside)[:-len(".txt")] if name == "ABSOLUTE" else name
    open_korvo_form()

    korvo._step_fill_specs(Product(str(tmp_path), template_bindings={"spec": binding}))

    assert korvo.log_lines == ["未找到匹配的规格模板，跳过填入规格"]


# ---- names the file system cannot encode ---------------------------------------------------------

@pytest.mark.parametrize("platform, next_step", [("vexlo", 2.5), ("korvo", 3)])
def test_an_item_number_that_cannot_be_encoded_is_no_template(request, tmp_path, templates, platform,
                                                               next_step):
    """The item number holds a lone surrogate: no template can have that name, so the display
    name's template is taken, and the run goes on past the category steps."""
    product = sample(tmp_path, templates, platform)
    if platform == "korvo":
        shutil.copy(os.path.join(templates.attr_dir, "K-1.txt"), os.path.join(templates.attr_dir, "连衣裙.txt"))
        product.template_bindings = {}
    else:
        shutil.copy(os.path.join(templates.attr_dir, "HX-1.txt"), os.path.join(templates.attr_dir, "衬衫.txt"))
        product.display_name = "衬衫"
    product.property_library = "A\ud83dB"
    backoffice = request.getfixturevalue("backoffice")
    fetcher = request.getfixturevalue("fetcher")
    backoffice.set(platform, **({"categories": ["女装>上衣>衬衫"]} if platform == "vexlo" else KNOBS))
    module = request.getfixturevalue(f"{platform}_module")
    uploader = getattr(module, f"{platform.capitalize()}Uploader")(fetcher)
    step_2_done = lambda: any(line.startswith("[步骤2/") for line in uploader.log_lines)  # noqa: E731

    result = uploader.publish_product(product, {}, should_stop=step_2_done)

    assert result == (False, next_step, "用户停止任务")
    assert not [line for line in uploader.log_lines if line.startswith("[重试]")]
