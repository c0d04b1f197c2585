"""Where the first module keeps its prepared images: a root below the system temporary
directory that only this user can enter. A root that is a link, belongs to someone else or is
open to everyone's writing is not used (what was planted there never reaches the page, and
no removal follows a link), and hosts on one machine do not remove each other's copies."""
from __future__ import annotations

import hashlib
import json
import os
import subprocess
import sys
import textwrap

import pytest
from PIL import Image

from conftest import HOST_ROOT, REPO
from helpers import Product, sim_state
from products import product_folder

PLANTED = b"planted, not an image of the product"


@pytest.fixture
def uploader(vexlo):
    vexlo._settings = {}
    vexlo._title_filled_in_pre_publish = False
    return vexlo


def key_of(folder: str) -> str:
    return hashlib.md5(os.fsencode(folder)).hexdigest()[:12]


def plant(root, folder):
    """A file where the product's square copy of 1.jpg would go."""
    target = os.path.join(root, key_of(folder))
    os.makedirs(target, exist_ok=True)
    with open(os.path.join(target, "1_sq.jpg"), "wb") as f:
        f.write(PLANTED)
    return os.path.join(target, "1_sq.jpg")


@pytest.mark.parametrize("root_kind", ["a link", "someone else's", "open to all"])
def test_a_root_that_is_not_ours_alone_is_not_used(uploader, fetcher, pad_root, tmp_path, root_kind):
    folder = product_folder(tmp_path, main=("1.jpg",), main_size=(400, 300))
    product = Product(folder)
    victim = tmp_path / "victim"
    if root_kind == "a link":
        planted = plant(victim, folder)
        (victim / "keep.txt").write_text("mine")
        os.symlink(victim, pad_root)
    else:
        pad_root.mkdir()
        planted = plant(pad_root, folder)
        if root_kind == "someone else's":
            if os.geteuid() != 0:
                pytest.skip("giving a folder to another user needs root")
            os.chown(pad_root, 4242, 4242)
        else:
            os.chmod(pad_root, 0o777)

    uploader._step_pre_publish_fill(product, {}, 0)

    state = sim_state(fetcher._page)
    (copy,) = uploader._main_image_paths
    assert state["files"]["pre_publish"] == ["1_sq.jpg"]
    assert state["sizes"]["pre_publish"] == [os.path.getsize(copy)] != [len(PLANTED)]
    assert Image.open(copy).size == (400, 400)
    assert not os.path.realpath(copy).startswith(os.path.realpath(pad_root) + os.sep)
    # Clean-up leaves the root and what it holds alone, and follows no link.
    uploader._cleanup_pad_temp(product)
    uploader._cleanup_pad_temp()
    assert not os.path.exists(copy)
    with open(planted, "rb") as f:
        assert f.read() == PLANTED
    if root_kind == "a link":
        assert (victim / "keep.txt").read_text() == "mine" and os.path.islink(pad_root)


def test_a_root_this_process_makes_is_ours_alone(uploader, pad_root, tmp_path):
    product = Product(product_folder(tmp_path, main=("1.jpg",), main_size=(400, 300)))
    (copy,) = uploader._pad_image_list([os.path.join(product.folder_path, "主图", "1.jpg")], product)
    assert os.path.dirname(os.path.dirname(copy)) == str(pad_root)
    assert os.stat(pad_root).st_mode & 0o777 == 0o700
    uploader._cleanup_pad_temp()
    assert not pad_root.exists()


# ---- two hosts on one machine -------------------------------------------------------------------

HOST_RUN = """
import json, os, sys, tempfile, time
role, shared, temp = sys.argv[1:4]
tempfile.tempdir = temp
from playwright.sync_api import sync_playwright
from backoffice.sim import BackOffice
from scraper_tool.fetcher import BrowserFetcher, launch_browser
from scraper_tool.utils import template_io
from app.services.uploader import vexlo
from helpers import Product
from products import Templates, product_folder

def signal(name):
    open(os.path.join(shared, name), "w").close()

def wait_for(name):
    deadline = time.monotonic() + 90
    while not os.path.exists(os.path.join(shared, name)):
        if time.monotonic() > deadline:
            raise SystemExit("timed out waiting for " + name)
        time.sleep(0.05)

work = os.path.join(shared, role)
templates = Templates(*(os.path.join(work, d) for d in ("attrs", "specs", "hangtags")))
templates.clear()
template_io.ATTR_DIR = templates.attr_dir
templates.attr("T", "category = 女装>上衣>衬衫\\n")
folder = product_folder(work, name="商品" + role, main=("1.jpg", "2.jpg"), main_size=(600, 400))
product = Product(folder, display_name="商品" + role, property_library="T")

reported = []
def check_pause():
    # Host A holds its run between steps 5 and 7 until host B has started its product.
    if role == "A" and reported and reported[-1] == "填写货号":
        signal("A-holding")
        wait_for("B-started")

def step_callback(name):
    reported.append(name)
    if role == "B" and len(reported) == 1:
        signal("B-started")  # B's product start is behind it

if role == "B":
    wait_for("A-holding")
pw = sync_playwright().start()
origin = vexlo.VexloUploader.VEXLO_MANAGE_URL.split("/ffa/")[0]
office = BackOffice({"vexlo": origin})
office.set("vexlo", categories=["女装>上衣>衬衫"])
fetcher = BrowserFetcher(launch_browser(pw), default_timeout_ms=5000, setup_context=office.install)
host = vexlo.VexloUploader(fetcher)
result = host.publish_product(product, {}, 0, step_callback=step_callback, check_pause=check_pause)
print(json.dumps({"result": result, "errors": [l for l in host.log_lines if "[重试]" in l]},
                 ensure_ascii=False))
"""


def test_two_hosts_on_one_machine_keep_their_copies(tmp_path):
    """Host A prepares its images, then waits while host B starts a product; A's step 7 then
    still finds its prepared copies."""
    temp = tmp_path / "tmp"
    temp.mkdir()
    env = dict(os.environ, UPLOADER_PAUSE_SCALE="0",
               PYTHONPATH=os.pathsep.join([HOST_ROOT, f"{REPO}/host", REPO, f"{REPO}/tests"]))
    script = textwrap.dedent(HOST_RUN)
    hosts = {role: subprocess.Popen([sys.executable, "-c", script, role, str(tmp_path), str(temp)],
                                    env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
             for role in ("A", "B")}
    outputs = {}
    try:
        for role, proc in hosts.items():
            out, err = proc.communicate(timeout=240)
            assert proc.returncode == 0, err
            outputs[role] = json.loads(out.strip().splitlines()[-1])
    finally:
        for proc in hosts.values():
            if proc.poll() is None:
                proc.kill()
                proc.wait()
    assert outputs["A"] == {"result": [True, 0, ""], "errors": []}
    assert outputs["B"] == {"result": [True, 0, ""], "errors": []}
