"""Step 12 of the second module on the simulated publish form: the SKU folder and its images,
the spec blocks classified by position and refilled (colour rows with their images, custom
rows, the size block left alone), the step's failure when SKU values or images did not reach
the page (rows without an image slot keep their values without failing it), the clearing of
one block, the size matcher, and a new spec type with image rows on a form without blocks: one
per run, which a retried step fills in its own rows box, each row given a bounded time for its
file input."""
from __future__ import annotations

import os
import re
import time

import pytest

from helpers import Product, korvo_spying_host, roomy, sim_state, spec_state, step_lines, submissions
from korvo_sample import sample_product
from products import image, write_file

NAMES = ["黑色", "白色", "红色"]
FILES = ["1-黑色.jpg", "2-白色.jpg", "10-红色.jpg"]  # natural order: 10 after 2


def sku_product(root, files=FILES, folder="SKU", **fields) -> Product:
    """A product folder whose SKU folder (`folder`) holds the given images."""
    path = os.path.join(str(root), "商品")
    os.makedirs(path, exist_ok=True)
    for name in files:
        image(os.path.join(path, folder, name), (60, 60))
    return Product(path, **fields)


def untimed(lines):
    """Log lines with the clearing's elapsed seconds blanked out."""
    return [re.sub(r"\(\d+\.\ds\)$", "(…s)", line) for line in lines]


def errors_blanked(lines):
    """Log lines with the browser's error text after "failed: " or "err: " blanked out."""
    return [re.sub(r"(failed: |err: ).*", r"\1…", line, flags=re.S) for line in lines]


def publishable_product(root, templates) -> Product:
    """A product the whole publish run takes up to its spec step: the sample product with
    FILES as its SKU images, bound to a spec template whose first spec asks for smart SKU."""
    product = sample_product(root, templates)
    for name in FILES:
        image(os.path.join(product.folder_path, "SKU", name), (60, 60))
    templates.spec("S-1", SMART)
    product.template_bindings["spec"] = "S-1"
    return product


def refilled_colour_rows():
    """A colour block's rows after a refill from FILES: one named row with its image per file,
    then the form's trailing empty row."""
    return [{"name": n, "note": "", "files": [f]} for n, f in zip(NAMES, FILES)] + \
        [{"name": "", "note": "", "files": []}]


# ---- step 12: SKU folder and images ------------------------------------------------------------

@pytest.mark.parametrize("folders, used, line", [
    pytest.param(["SKU", "SKU图"], "SKU", None, id="sku-first-without-line"),
    pytest.param(["sku", "SKU图"], "SKU图", "SKU文件夹: 使用 SKU图", id="sku-tu-before-lower-case"),
    pytest.param(["属性图"], "属性图", "SKU文件夹: 使用 属性图", id="attribute-images"),
])
def test_sku_folder(korvo, open_korvo_form, tmp_path, folders, used, line):
    product = Product(str(tmp_path / "商品"))
    for i, folder in enumerate(folders):
        image(tmp_path / "商品" / folder / f"{i + 1}-{folder}.jpg", (60, 60))
    page = open_korvo_form(spec_blocks=["custom"])

    korvo._step_handle_specs(product)

    first = korvo.log_lines[0]
    assert (first == line) if line else first.startswith("检测到")
    rows = spec_state(page)["blocks"][0]["rows"]
    assert [r["name"] for r in rows] == [used]


@pytest.mark.parametrize("files, line", [
    pytest.param(None, "SKU文件夹不存在，跳过规格处理", id="no-folder"),
    pytest.param(["c.gif", "notes.txt", "说明.jpg.txt"], "SKU文件夹为空，跳过", id="no-image"),
])
def test_nothing_to_fill_leaves_the_page_alone(korvo, open_korvo_form, tmp_path, files, line):
    folder = tmp_path / "商品"
    folder.mkdir()
    for name in files or ():
        write_file(folder / "SKU" / name, b"")
    page = open_korvo_form(spec_blocks=[{"kind": "color", "rows": ["旧色"]}])
    before = spec_state(page)

    korvo._step_handle_specs(Product(str(folder)))

    assert korvo.log_lines == [line]
    assert spec_state(page) == before


def test_image_names_by_extension_in_natural_order(korvo, open_korvo_form, tmp_path):
    product = sku_product(tmp_path, ["10-十.jpg", "2-二.png", "A.JPG", "b.webp", "c.bmp", "d.jpeg"])
    for extra in ("c.gif", "notes.txt"):
        open(os.path.join(product.folder_path, "SKU", extra), "wb").close()
    page = open_korvo_form(spec_blocks=["custom"])

    korvo._step_handle_specs(product)

    rows = spec_state(page)["blocks"][0]["rows"]
    assert [r["name"] for r in rows] == ["二", "十", "A", "b", "c", "d"]
    assert "规格容器[0]: mode=c, 共6张SKU图片" in korvo.log_lines


# ---- step 12: blocks by position -----------------------------------------------------------------

def test_colour_and_size_blocks(korvo, open_korvo_form, tmp_path):
    product = sku_product(tmp_path)
    page = open_korvo_form(spec_blocks=[
        {"kind": "color", "rows": ["旧色A", "旧色B"], "notes": ["旧备注", ""], "files": [["old.jpg"], []]},
        {"kind": "size", "sizes": [["S", True], ["M", False], ["L", True]]}])
    size_before = spec_state(page)["blocks"][1]

    korvo._step_handle_specs(product)

    colour, size = spec_state(page)["blocks"]
    assert colour["rows"] == refilled_colour_rows()
    assert size == size_before
    per_image = [
        [f"spec(A): '{n}'", f"spec(A): filled name '{n}' row {i + 1}", f"spec(A): uploading {f}",
         "spec(A): 1 file inputs in row", f"spec(A): {f} done"]
        for i, (n, f) in enumerate(zip(NAMES, FILES))]
    assert untimed(korvo.log_lines) == [
        "检测到 2 个规格容器", "规格容器[0]: mode=a, 共3张SKU图片",
        "_clear_spec(A)[0]: 2 rows remaining", "_clear_spec(A)[1]: 1 rows remaining",
        "_clear_spec(A): all deleted after 2 rounds (…s)",
        *[line for lines in per_image for line in lines],
        "规格容器[1]: mode=b, 共3张SKU图片", "规格容器[1]: 尺码，保留原商品勾选，跳过处理"]
    assert korvo.sleeps == [(500, 800)] * 2 + [(500, 500)] * 9


@pytest.mark.parametrize("layout, modes", [
    pytest.param([{"kind": "custom", "rows": ["旧款"]}], "c", id="custom-only"),
    pytest.param([{"kind": "custom", "rows": ["旧款", ""]}, "size"], "cb", id="custom-first"),
    pytest.param([{"kind": "color", "rows": ["旧色"]}, "size", {"kind": "custom", "rows": ["旧款"]},
                  {"kind": "custom", "rows": ["甲", "乙"]}], "abcc", id="four-blocks"),
])
def test_blocks_are_refilled_by_position(korvo, open_korvo_form, tmp_path, layout, modes):
    product = sku_product(tmp_path)
    page = open_korvo_form(spec_blocks=layout)
    before = spec_state(page)["blocks"]

    korvo._step_handle_specs(product)

    after = spec_state(page)["blocks"]
    assert [line for line in korvo.log_lines if "mode=" in line] == [
        f"规格容器[{i}]: mode={m}, 共3张SKU图片" for i, m in enumerate(modes)]
    for mode, was, now in zip(modes, before, after):
        if mode == "a":
            assert now["rows"] == refilled_colour_rows()
        elif mode == "b":
            assert now == was
        else:
            assert [r["name"] for r in now["rows"]] == NAMES
    cleared = [line for line in korvo.log_lines if re.match(r"_clear_spec\(.\): all deleted", line)]
    assert len(cleared) == len(modes) - modes.count("b")


ALL_NAMES = "['黑色', '白色', '红色']"
ALL_FILES = "['1-黑色.jpg', '2-白色.jpg', '10-红色.jpg']"


@pytest.mark.parametrize("knobs, last_lines, missing", [
    # The type added by the first attempt stays the run's one type: the retries try to name it.
    pytest.param({"spec_blocks": [], "spec_type_options": ["尺码", "款式"]},
                 ["_step_handle_specs: create spec type failed"]
                 + ["_step_handle_specs: naming the spec type failed"] * 2,
                 f"规格类型'颜色' 缺少规格值 {ALL_NAMES}，缺少图片 {ALL_FILES}", id="spec-type-not-created"),
    pytest.param({"spec_blocks": [], "spec_row_box": "never"},
                 ["_step_handle_specs: .goods-spec-row-box did not appear (timeout)"] * 3,
                 f"规格类型'颜色' 缺少规格值 {ALL_NAMES}，缺少图片 {ALL_FILES}", id="rows-box-never-shows"),
    pytest.param({"spec_blocks": [{"kind": "custom", "rows": ["旧款"], "add": False}]},
                 ["spec(C): no add button found, skip"] * 3, f"规格容器[0] 缺少规格值 {ALL_NAMES}",
                 id="custom-block-without-add-link"),
    # Past the size block every block is a custom block, colour rows or not: this one has no
    # custom rows and no add link, so its names have nowhere to go.
    pytest.param({"spec_blocks": ["color", "size", {"kind": "color", "rows": ["旧色"]}]},
                 ["spec(C): no add button found, skip"] * 3, f"规格容器[2] 缺少规格值 {ALL_NAMES}",
                 id="colour-rows-past-the-size-block"),
])
def test_step_12_fails_naming_the_sku_values_not_on_the_page(korvo_module, fetcher, backoffice, tmp_path, templates,
                                                             knobs, last_lines, missing):
    roomy(fetcher)
    backoffice.set("korvo", **knobs)
    uploader = korvo_module.KorvoUploader(fetcher)
    product = publishable_product(tmp_path, templates)

    assert uploader.publish_product(product, {}) == (False, 12, "步骤 12 '商品规格' 失败")

    log = uploader.log_lines
    failed = [i for i, line in enumerate(log) if line.startswith("[重试] 商品规格")]
    assert [log[i] for i in failed] == [
        f"[重试] 商品规格 第{n}/3次失败: RuntimeError: SKU未全部填入: {missing}" for n in (1, 2, 3)]
    # Each attempt went as far as the form let it, and no further.
    assert [log[i - 1] for i in failed] == last_lines
    assert "[步骤12.5/21] 填入规格" not in log
    # A run adds at most one spec type, however often the step runs.
    assert sim_state(uploader.page)["clicks"].get("add_spec_type", 0) == (0 if knobs["spec_blocks"] else 1)


def new_type_rows(files=FILES, names=NAMES, with_images=True):
    """The rows of a spec type filled from `files`: one per image with its value (and its image),
    then the form's trailing empty row."""
    return [{"value": n, "note": "", "files": [f] if with_images else []} for n, f in zip(names, files)] + [
        {"value": "", "note": "", "files": []}]


def step_12_faults_host(korvo_module, at_start=None, away=None):
    """A spying host (korvo_spying_host) whose step 12 meets the faults of a test attempt by
    attempt: as attempt n starts, the page acts on each entry of at_start[n], a hold's name
    (the hold ends: window.__specEnd) or a spec type edit (window.__specTypeEdit); while the
    new type's rows are filled in an attempt listed in away[file], that SKU image is away from
    its folder, so its upload raises."""

    class Host(korvo_spying_host(korvo_module.KorvoUploader)):
        attempt = 0

        def _step_handle_specs(self, product):
            self.attempt += 1
            for act in (at_start or {}).get(self.attempt, ()):
                hook = "__specEnd" if isinstance(act, str) else "__specTypeEdit"
                self.page.evaluate(f"(act) => window.{hook}(act)", act)
            return super()._step_handle_specs(product)

        def _fill_sku_new_row_krv(self, images, sku_dir, spec_name):
            gone = [f for f, attempts in (away or {}).items() if self.attempt in attempts]
            aside = os.path.join(os.path.dirname(sku_dir), "aside")
            os.makedirs(aside, exist_ok=True)
            for f in gone:
                os.rename(os.path.join(sku_dir, f), os.path.join(aside, f))
            try:
                return super()._fill_sku_new_row_krv(images, sku_dir, spec_name)
            finally:
                for f in gone:
                    os.rename(os.path.join(aside, f), os.path.join(sku_dir, f))

    return Host


# Faults of the new type's rows in the first attempts of step 12: (knobs, what the page does
# as an attempt starts, images away while an attempt fills the rows, attempts that fail, how
# often each row of the run's type was typed into by the time of publishing).
FIRST_ATTEMPT_FAULTS = [
    pytest.param({"spec_type_list": "held"}, {2: ["type_list"]}, {}, 1, [1, 1, 1, 0], id="type-select-empty-once"),
    # The values the first attempt typed are on the rows: the retry types none of them again.
    pytest.param({}, {}, {"2-白色.jpg": [1]}, 1, [1, 1, 1, 0], id="an-upload-fails-once"),
    pytest.param({"spec_row_box": "held"}, {2: ["row_box"]}, {}, 1, [1, 1, 1, 0], id="rows-box-late-once"),
    # The type the user left has its rows box from the start: it is not this run's to fill.
    pytest.param({"spec_row_box": "held", "spec_types": [{"name": "款式", "rows": ["旧款"]}]}, {2: ["row_box"]}, {}, 1,
                 [1, 1, 1, 0], id="rows-box-late-once-after-a-users-type"),
    pytest.param({"spec_row_drop": 1}, {}, {}, 1, [1, 2, 1, 0], id="the-form-drops-a-value-once"),
    pytest.param({"spec_row_box": "held"}, {2: ["row_box"]}, {"2-白色.jpg": [2]}, 2, [1, 1, 1, 0], id="two-failures"),
    pytest.param({}, {}, {"10-红色.jpg": [1, 2]}, 2, [1, 1, 1, 0], id="an-upload-fails-twice"),
    # The rows change between the attempts: the rows that now hold another value, or none,
    # take their value and its image again, and a row that still holds its value keeps both.
    pytest.param({}, {2: [{"type": 0, "drop": 0}]}, {"2-白色.jpg": [1]}, 1, [2, 2, 1, 0],
                 id="first-row-deleted-after-a-failed-upload"),
    pytest.param({}, {2: [{"type": 0, "swap": [0, 2]}]}, {"2-白色.jpg": [1]}, 1, [2, 1, 2, 0],
                 id="two-rows-swapped-after-a-failed-upload"),
]


@pytest.mark.parametrize("knobs, at_start, away, failures, typed", FIRST_ATTEMPT_FAULTS)
def test_a_retried_step_12_fills_the_one_spec_type_of_the_run(korvo_module, fetcher, backoffice, tmp_path,
                                                              templates, knobs, at_start, away, failures, typed):
    roomy(fetcher)
    backoffice.set("korvo", spec_blocks=[], **knobs)
    uploader = step_12_faults_host(korvo_module, at_start, away)(fetcher)
    product = publishable_product(tmp_path, templates)

    assert uploader.publish_product(product, {}) == (True, 0, "")

    # The form as one clean attempt leaves it: one type added, one row per SKU image with its
    # value and only its image, any type the user left as it was; submitted once.
    users = [{"name": t["name"], "rows": [{"value": v, "note": "", "files": []} for v in t["rows"] + [""]]}
             for t in knobs.get("spec_types", [])]
    assert uploader.spec_state["types"] == users + [{"name": "颜色", "rows": new_type_rows()}]
    assert uploader.spec_state["typed"] == [[0] * len(t["rows"]) for t in users] + [typed]
    assert submissions(uploader.page) == 1
    log = uploader.log_lines
    assert len([line for line in log if line.startswith("[重试] 商品规格")]) == failures
    assert uploader.form_state["clicks"]["add_spec_type"] == 1
    assert log.count("_step_handle_specs: no containers, spec type '颜色' added by this run") == failures


@pytest.mark.parametrize("away", [
    pytest.param({}, id="clean"),
    pytest.param({"2-白色.jpg": [1]}, id="an-upload-fails-once"),
])
def test_a_second_template_spec_never_lands_on_the_sku_values(korvo_module, fetcher, backoffice, tmp_path,
                                                              templates, away):
    roomy(fetcher)
    backoffice.set("korvo", spec_blocks=[])
    uploader = step_12_faults_host(korvo_module, away=away)(fetcher)
    product = publishable_product(tmp_path, templates)
    templates.spec("S-1", SMART + "spec = 尺码\nvalues = S, M\n")

    # The form without blocks takes the SKU spec only: the second spec has no place on it,
    # with or without a retry of step 12, and the comparison says so.
    assert uploader.publish_product(product, {}) == (False, 12.51, "步骤 12.51 '比对规格' 失败")

    assert spec_state(uploader.page)["types"] == [{"name": "颜色", "rows": new_type_rows()}]
    assert any(line.startswith("规格填入失败: ") and "FAIL 尺码: 页面无第2个规格" in line for line in uploader.log_lines)
    assert submissions(uploader.page) == 0


@pytest.mark.parametrize("knobs, line", [
    pytest.param({"spec_blocks": [{"kind": "color", "file_input": False}, "size"]},
                 f"规格容器[0]: 以下规格值的行无图片位，只填规格值: {ALL_NAMES}", id="colour-rows"),
    pytest.param({"spec_blocks": [], "spec_image": "none"},
                 "_fill_sku_new_row_krv: done, 0/3 uploaded; no image slot: "
                 "row[0] '黑色', row[1] '白色', row[2] '红色'", id="new-type-without-image-switch"),
    pytest.param({"spec_blocks": [], "spec_image": "no_attr"},
                 "_fill_sku_new_row_krv: done, 0/3 uploaded; no image slot: "
                 "row[0] '黑色', row[1] '白色', row[2] '红色'", id="new-type-whose-switch-says-nothing"),
])
def test_rows_without_an_image_slot_keep_their_values(korvo_module, fetcher, backoffice, tmp_path, templates,
                                                      knobs, line):
    roomy(fetcher)
    backoffice.set("korvo", **knobs)
    uploader = korvo_spying_host(korvo_module.KorvoUploader)(fetcher)
    product = publishable_product(tmp_path, templates)

    assert uploader.publish_product(product, {}) == (True, 0, "")

    log = uploader.log_lines
    assert line in log
    assert not [line for line in log if line.startswith("[重试] 商品规格")]
    state = uploader.spec_state
    if knobs["spec_blocks"]:
        assert [(r["name"], r["files"]) for r in state["blocks"][0]["rows"]] == [
            (n, []) for n in NAMES] + [("", [])]
    else:
        assert state["types"] == [{"name": "颜色", "rows": new_type_rows(with_images=False)}]


ROW_WAIT = "_fill_sku_new_row_krv: waiting for the file input of "


def waiting_for(row):
    """The line that starts the wait of row `row` for its file input."""
    return f"{ROW_WAIT}row[{row}]"


def no_input_came(row):
    """The line that ends the wait of row `row` for its file input when none came."""
    return f"_fill_sku_new_row_krv: the file input of row[{row}] did not appear (timeout), later rows get one look"


def row_wait_host(korvo_module, at_start=None, away=None, inputs_at_wait=False, real_waits=False):
    """A step_12_faults_host that notes, per attempt of step 12, its pauses of 200-300 ms in
    `wait_pauses`: those of the rows' waits for their file inputs (the new type's rows box shows
    at once, so waiting for it makes none). With `inputs_at_wait` the file inputs the page holds
    back show at the first pause of a row's wait (window.__specEnd). With `real_waits` those
    pauses take real time, 300 ms each, since the stand-in host scales pauses to nothing in
    tests: a row's wait then lasts as long as a real host's pauses can make it (20 of them)."""

    class Host(step_12_faults_host(korvo_module, at_start, away)):
        in_step_12 = False

        def __init__(self, fetcher=None):
            super().__init__(fetcher)
            self.wait_pauses: list[int] = []

        def _step_handle_specs(self, product):
            before = len(self.sleeps)
            self.in_step_12 = True
            try:
                return super()._step_handle_specs(product)
            finally:
                self.in_step_12 = False
                self.wait_pauses.append(self.sleeps[before:].count((200, 300)))

        def sleep_random(self, min_ms, max_ms):
            if inputs_at_wait and self.log_lines[-1].startswith(ROW_WAIT):
                self.page.evaluate("() => window.__specEnd('file_input')")
            super().sleep_random(min_ms, max_ms)
            if real_waits and self.in_step_12 and (min_ms, max_ms) == (200, 300):
                time.sleep(max_ms / 1000)

    return Host


NO_SLOT_IN_ANY_ROW = "_fill_sku_new_row_krv: done, 0/3 uploaded; no image slot: " \
                     "row[0] '黑色', row[1] '白色', row[2] '红色'"


@pytest.mark.parametrize("knobs, inputs_at_wait, lines, with_images, pauses", [
    # The inputs show while the first row waits for its own (ended at its first pause): the
    # images go in, and the later rows find their inputs at once.
    pytest.param({"spec_row_file_input": "held"}, True, [waiting_for(0), "_fill_sku_new_row_krv: done, 3/3 uploaded"],
                 True, [1], id="late"),
    # They never show: the first row's wait runs out and the later rows get one look each; the
    # rows keep their values, named as rows without an image slot.
    pytest.param({"spec_row_file_input": "held"}, False, [waiting_for(0), no_input_came(0), NO_SLOT_IN_ANY_ROW],
                 False, [20], id="never"),
    # The form drops a value once, so the step runs twice: one wait that runs out per attempt.
    pytest.param({"spec_row_file_input": "held", "spec_row_drop": 1}, False,
                 [waiting_for(0), no_input_came(0), NO_SLOT_IN_ANY_ROW] * 2, False, [20, 20], id="never-with-a-retry"),
    # The switch does not say the images are on: no row waits.
    pytest.param({"spec_image": "no_attr"}, False, [NO_SLOT_IN_ANY_ROW], False, [0], id="images-off"),
])
def test_file_inputs_cost_at_most_one_wait_that_runs_out_an_attempt(korvo_module, fetcher, backoffice, tmp_path,
                                                                    templates, knobs, inputs_at_wait, lines,
                                                                    with_images, pauses):
    roomy(fetcher)
    backoffice.set("korvo", spec_blocks=[], **knobs)
    uploader = row_wait_host(korvo_module, inputs_at_wait=inputs_at_wait)(fetcher)
    product = publishable_product(tmp_path, templates)

    assert uploader.publish_product(product, {}) == (True, 0, "")

    log = uploader.log_lines
    assert [line for line in log if line.startswith((ROW_WAIT, "_fill_sku_new_row_krv: the file input of ",
                                                     "_fill_sku_new_row_krv: done"))] == lines
    assert uploader.wait_pauses == pauses
    assert len([line for line in log if line.startswith("[重试] 商品规格")]) == len(pauses) - 1
    assert uploader.spec_state["types"] == [{"name": "颜色", "rows": new_type_rows(with_images=with_images)}]
    assert uploader.spec_state["images_on"] is ("spec_image" not in knobs)
    assert submissions(uploader.page) == 1


@pytest.mark.parametrize("delay_ms", [150, 600, 1500, 3000])
def test_each_row_is_given_time_for_its_file_input(korvo_module, fetcher, backoffice, tmp_path, templates,
                                                   delay_ms):
    """The form gives each row of the new type its file input `delay_ms` after the row appears,
    the rows the fill makes as it types included: every image goes into its row in one
    attempt. The rows' waits take real time here (row_wait_host with real_waits), as with a real
    host's pauses; the longest delay is half of what a wait can last then."""
    roomy(fetcher)
    backoffice.set("korvo", spec_blocks=[], spec_row_file_input=delay_ms)
    uploader = row_wait_host(korvo_module, real_waits=True)(fetcher)
    product = publishable_product(tmp_path, templates)

    assert uploader.publish_product(product, {}) == (True, 0, "")

    assert uploader.spec_state["types"] == [{"name": "颜色", "rows": new_type_rows()}]
    log = uploader.log_lines
    assert not [line for line in log if line.startswith("[重试] 商品规格")]
    assert not [line for line in log if line.startswith("_fill_sku_new_row_krv: the file input of ")]
    assert submissions(uploader.page) == 1


def test_a_retry_waits_for_the_file_input_of_a_row_that_lost_it(korvo_module, fetcher, backoffice, tmp_path,
                                                                 templates):
    """The first attempt's upload of the second image fails; as the retry starts, every row but
    the first loses its file input, and the inputs come back at the first pause of a row's
    wait. The first row having its input says nothing of the others: the retry waits for the
    second row's input and uploads the image into it."""
    roomy(fetcher)
    backoffice.set("korvo", spec_blocks=[])
    uploader = row_wait_host(korvo_module, at_start={2: [{"type": 0, "unslot": [1, 2, 3]}]},
                             away={"2-白色.jpg": [1]}, inputs_at_wait=True)(fetcher)
    product = publishable_product(tmp_path, templates)

    assert uploader.publish_product(product, {}) == (True, 0, "")

    assert uploader.spec_state["types"] == [{"name": "颜色", "rows": new_type_rows()}]
    log = uploader.log_lines
    assert len([line for line in log if line.startswith("[重试] 商品规格")]) == 1
    assert [line for line in log if line.startswith(ROW_WAIT)] == [waiting_for(1)]
    assert uploader.wait_pauses == [0, 1]
    assert submissions(uploader.page) == 1


def test_an_upload_that_raises_is_not_counted_as_gone_in(korvo_module, fetcher, backoffice, tmp_path, templates):
    roomy(fetcher)
    backoffice.set("korvo", spec_blocks=[])
    uploader = step_12_faults_host(korvo_module, away={"2-白色.jpg": [1, 2, 3]})(fetcher)
    product = publishable_product(tmp_path, templates)

    assert uploader.publish_product(product, {}) == (False, 12, "步骤 12 '商品规格' 失败")

    log = uploader.log_lines
    assert [line for line in log if line.startswith("_fill_sku_new_row_krv: done")] == [
        "_fill_sku_new_row_krv: done, 2/3 uploaded; without image: row[1] '白色'"] * 3
    assert [line for line in log if line.startswith("[重试] 商品规格")] == [
        f"[重试] 商品规格 第{n}/3次失败: RuntimeError: SKU未全部填入: 规格类型'颜色' 缺少图片 ['2-白色.jpg']"
        for n in (1, 2, 3)]
    # The retries upload only the image that is not in yet.
    assert len([line for line in log if "uploaded '2-白色.jpg'" in line or "upload error row[1]" in line]) == 3
    assert [line for line in log if " uploaded '" in line] == [
        "_fill_sku_new_row_krv: row[0] uploaded '1-黑色.jpg'", "_fill_sku_new_row_krv: row[2] uploaded '10-红色.jpg'"]
    rows = spec_state(uploader.page)["types"][0]["rows"]
    assert [r["files"] for r in rows] == [["1-黑色.jpg"], [], ["10-红色.jpg"], []]


def test_the_next_product_adds_its_own_spec_type(korvo_module, fetcher, backoffice, tmp_path, templates):
    roomy(fetcher)
    backoffice.set("korvo", spec_blocks=[])
    uploader = korvo_spying_host(korvo_module.KorvoUploader)(fetcher)
    product = publishable_product(tmp_path, templates)
    assert uploader.publish_product(product, {}) == (True, 0, "")

    # The next product's form shows a type the user left, where the last run's type was: it
    # is not this run's, so the run adds its own after it and leaves the user's alone.
    users = {"name": "颜色", "rows": ["旧色"]}
    backoffice.set("korvo", spec_types=[users])
    assert uploader.publish_product(product, {}) == (True, 0, "")

    assert uploader.spec_state["types"] == [
        {"name": "颜色", "rows": [{"value": "旧色", "note": "", "files": []}, {"value": "", "note": "", "files": []}]},
        {"name": "颜色", "rows": new_type_rows()}]


def test_a_spec_type_gone_from_the_form_is_not_taken_for_the_runs_own(korvo_module, fetcher, backoffice, tmp_path,
                                                                     templates):
    """The run's type is deleted between two attempts while a type the user left (of the
    same name) stays: the retry adds a type of its own again and fills it; the user's type
    keeps its values."""
    roomy(fetcher)
    backoffice.set("korvo", spec_blocks=[], spec_types=[{"name": "颜色", "rows": ["旧色"]}])
    uploader = step_12_faults_host(korvo_module, {2: [{"type": 1, "remove": True}]}, {"2-白色.jpg": [1]})(fetcher)
    product = publishable_product(tmp_path, templates)

    assert uploader.publish_product(product, {}) == (True, 0, "")

    assert uploader.spec_state["types"] == [
        {"name": "颜色", "rows": [{"value": "旧色", "note": "", "files": []}, {"value": "", "note": "", "files": []}]},
        {"name": "颜色", "rows": new_type_rows()}]
    assert uploader.spec_state["typed"] == [[0, 0], [1, 1, 1, 0]]
    assert uploader.form_state["clicks"]["add_spec_type"] == 2
    assert len([line for line in uploader.log_lines if line.startswith("[重试] 商品规格")]) == 1
    assert submissions(uploader.page) == 1


@pytest.mark.parametrize("withdrawn", [False, True], ids=["held", "withdrawn"])
@pytest.mark.parametrize("layout, pauses", [
    pytest.param([{"kind": "color", "rows": ["旧色"]}], [(500, 500)] * 3, id="colour"),
    pytest.param([{"kind": "custom", "rows": ["旧款"]}], [(300, 500)], id="custom"),
    pytest.param([{"kind": "color", "rows": ["旧色"]}, "size",
                  {"kind": "custom", "rows": ["旧款"]}], [(500, 500)] * 3, id="later blocks"),
])
def test_a_stop_during_the_refill_ends_the_run_as_a_stop(korvo_module, fetcher, backoffice, tmp_path, templates,
                                                         layout, pauses, withdrawn):
    """Stopped once the refill has begun, the run ends as a stop before step 12.5, also when the
    stop question answers false again afterwards (a request the user withdrew, a host flag
    read once): no retry of step 12 fills the rest, and no later block is refilled."""
    roomy(fetcher)
    backoffice.set("korvo", spec_blocks=layout)
    uploader = korvo_module.KorvoUploader(fetcher)
    product = publishable_product(tmp_path, templates)
    asked = []

    def should_stop():
        # Stop once the refill has begun; note the pauses the refill had made by then.
        refilling = [line for line in uploader.log_lines if line.startswith(("spec(A): '", "spec(C): '"))]
        if refilling:
            asked.append(uploader.sleeps[len(uploader.sleeps) - len(pauses):])
        return bool(refilling) and not (withdrawn and len(asked) > 1)

    assert uploader.publish_product(product, {}, should_stop=should_stop) == (False, 12.5, "用户停止任务")

    rows = [r["name"] for r in spec_state(uploader.page)["blocks"][0]["rows"]]
    assert rows[0] == "黑色" and "白色" not in rows
    # Asked after the first image's last pause; the image is not a failure of the step.
    assert asked[0] == pauses
    assert not any("白色" in line or line.startswith("[重试]") for line in uploader.log_lines)
    if len(layout) > 1:  # the custom block after the size block keeps what it held
        assert [r["name"] for r in spec_state(uploader.page)["blocks"][2]["rows"]] == ["旧款"]


@pytest.mark.parametrize("withdrawn", [False, True], ids=["held", "withdrawn"])
def test_the_next_product_after_a_stop_in_the_refill_publishes_in_full(korvo_module, fetcher, backoffice, tmp_path,
                                                                      templates, withdrawn):
    """The stop a run met during step 12 is that run's: the next product on the same uploader
    goes through every step."""
    roomy(fetcher)
    backoffice.set("korvo", spec_blocks=[{"kind": "color", "rows": ["旧色"]}, "size"])
    uploader = korvo_spying_host(korvo_module.KorvoUploader)(fetcher)
    product = publishable_product(tmp_path, templates)
    asked = []

    def should_stop():
        if any(line.startswith("spec(A): '") for line in uploader.log_lines):
            asked.append(True)
            return not (withdrawn and len(asked) > 1)
        return False

    assert uploader.publish_product(product, {}, should_stop=should_stop) == (False, 12.5, "用户停止任务")
    uploader.log_lines.clear()

    assert uploader.publish_product(product, {}) == (True, 0, "")

    assert uploader.spec_state["blocks"][0]["rows"] == refilled_colour_rows()
    assert len(step_lines(uploader.log_lines)) == 21
    assert submissions(uploader.page) == 1


def test_a_failed_refill_is_retried_from_the_clearing(korvo_module, fetcher, open_korvo_form, tmp_path):
    failures = [RuntimeError("名字读不出")]

    class Host(korvo_module.KorvoUploader):
        calls = 0

        def _extract_sku_name(self, filename):
            Host.calls += 1
            if Host.calls == 2 and failures:
                raise failures.pop()
            return super()._extract_sku_name(filename)

    uploader = Host(fetcher)
    product = sku_product(tmp_path)
    page = open_korvo_form(spec_blocks=[{"kind": "color", "rows": ["旧色"]}, "size"])

    assert uploader.retry_step(lambda: uploader._step_handle_specs(product), "商品规格") is True

    assert spec_state(page)["blocks"][0]["rows"] == refilled_colour_rows()
    log = uploader.log_lines
    assert "[重试] 商品规格 第1/3次失败: RuntimeError: 名字读不出" in log
    # The second attempt deletes the row the first one had filled.
    second = log[log.index("[重试] 商品规格 第1/3次失败: RuntimeError: 名字读不出"):]
    assert second[3] == "_clear_spec(A)[0]: 1 rows remaining"
    assert sim_state(page)["clicks"]["spec_row_delete"] == 2


# ---- clearing one block -----------------------------------------------------------------------------

@pytest.mark.parametrize("block, mode, lines, clicks", [
    pytest.param({"kind": "color", "rows": []}, "a", ["_clear_spec(A): all deleted after 0 rounds (…s)"], 0,
                 id="empty-colour-block"),
    pytest.param({"kind": "color", "rows": ["甲", "乙", "丙"]}, "a",
                 ["_clear_spec(A)[0]: 3 rows remaining", "_clear_spec(A)[1]: 2 rows remaining",
                  "_clear_spec(A)[2]: 1 rows remaining", "_clear_spec(A): all deleted after 3 rounds (…s)"], 3,
                 id="three-colour-rows"),
    pytest.param({"kind": "custom", "rows": ["甲", ""]}, "c",
                 ["_clear_spec(C)[0]: 2 rows remaining", "_clear_spec(C)[1]: 1 rows remaining",
                  "_clear_spec(C): all deleted after 2 rounds (…s)"], 2, id="custom-rows"),
    pytest.param({"kind": "custom", "rows": ["甲"], "delete": "stuck"}, "c",
                 ["_clear_spec(C)[%d]: 1 rows remaining" % i for i in range(30)]
                 + ["_clear_spec(C): WARNING hit max rounds (…s)"], 30, id="delete-never-takes-effect"),
    pytest.param({"kind": "color", "rows": ["甲"], "delete": "hover"}, "a",
                 [line for i in range(30) for line in (f"_clear_spec(A)[{i}]: 1 rows remaining",
                                                       "_clear_spec(A) click failed: …")]
                 + ["_clear_spec(A): WARNING hit max rounds (…s)"], 0, id="delete-link-out-of-reach"),
    pytest.param({"kind": "custom", "rows": ["甲"]}, "x", [], 0, id="unknown-mode"),
])
def test_clearing_deletes_rows(korvo, open_korvo_form, block, mode, lines, clicks):
    page = open_korvo_form(spec_blocks=[block])
    container = page.locator(".property-container-v2").first

    korvo._clear_spec_container(container, mode)

    assert untimed(errors_blanked(korvo.log_lines)) == lines
    assert sim_state(page)["clicks"].get("spec_row_delete", 0) == clicks
    # One pause a round, whether its click went through or not.
    assert korvo.sleeps == [(500, 800)] * sum("rows remaining" in line for line in lines)
    if mode != "x" and block.get("delete", "ok") == "ok":
        assert all(not r["name"] for r in spec_state(page)["blocks"][0]["rows"])


@pytest.mark.parametrize("untick, sizes, lines, pauses, ticked", [
    pytest.param("ok", [["S", True], ["M", False], ["L", True], ["XL", False]],
                 ["_clear_spec(B)[0]: unchecked 2", "_clear_spec(B): all unchecked (…s)"], 2, [], id="unticked"),
    pytest.param("stuck", [["S", False], ["M", True]], ["_clear_spec(B)[%d]: unchecked 1" % i for i in range(50)]
                 + ["_clear_spec(B): WARNING hit max rounds (…s)"], 50, ["M"], id="tick-that-stays"),
])
def test_clearing_a_size_block_unticks_it(korvo, open_korvo_form, untick, sizes, lines, pauses, ticked):
    page = open_korvo_form(spec_blocks=["color", {"kind": "size", "untick": untick, "sizes": sizes}])
    korvo._clear_spec_container(page.locator(".property-container-v2").nth(1), "b")

    assert untimed(korvo.log_lines) == lines
    assert [s["text"] for s in spec_state(page)["blocks"][1]["sizes"] if s["ticked"]] == ticked
    assert korvo.sleeps == [(300, 500)] * pauses


def test_clearing_needs_a_text_mode(korvo, open_korvo_form):
    page = open_korvo_form()
    with pytest.raises(TypeError, match="'mode'"):
        korvo._clear_spec_container(page.locator(".property-container-v2").first, 1)
    assert korvo.log_lines == []


# ---- refills on their own -------------------------------------------------------------------------

def test_colour_form_that_never_appends_a_row(korvo, open_korvo_form, tmp_path):
    product = sku_product(tmp_path)
    page = open_korvo_form(spec_blocks=[{"kind": "color", "append": False}])
    block = page.locator(".property-container-v2").first

    korvo._handle_spec_type_a(block, FILES, os.path.join(product.folder_path, "SKU"))

    assert spec_state(page)["blocks"][0]["rows"] == [{"name": "红色", "note": "", "files": FILES}]
    assert [line for line in korvo.log_lines if "filled name" in line] == [
        f"spec(A): filled name '{n}' row 1" for n in NAMES]


def test_colour_rows_without_file_input_or_rows(korvo, open_korvo_form, tmp_path):
    product = sku_product(tmp_path)
    page = open_korvo_form(spec_blocks=[{"kind": "color", "file_input": False}, "size", "custom"])
    sku_dir = os.path.join(product.folder_path, "SKU")
    korvo._should_stop = lambda: pytest.fail("asked after a skipped image")

    korvo._handle_spec_type_a(page.locator(".property-container-v2").first, FILES[:1], sku_dir)
    korvo._handle_spec_type_a(page.locator(".property-container-v2").nth(2), FILES[:1], sku_dir)

    assert korvo.log_lines == [
        "spec(A): '黑色'", "spec(A): filled name '黑色' row 1", "spec(A): uploading 1-黑色.jpg",
        "spec(A): 0 file inputs in row", "spec(A): no file input in row, skip",
        "spec(A): '黑色'", "spec(A): no rows, skip"]
    assert spec_state(page)["blocks"][0]["rows"][0] == {"name": "黑色", "note": "", "files": []}
    assert korvo.sleeps == [(500, 500)]


def test_colour_upload_error_keeps_the_name(korvo, open_korvo_form, tmp_path):
    page = open_korvo_form(spec_blocks=["color"])
    korvo._handle_spec_type_a(page.locator(".property-container-v2").first, ["1-黑色.jpg"], str(tmp_path))

    assert korvo.log_lines[-1].startswith("spec(A): upload err: ")
    assert spec_state(page)["blocks"][0]["rows"][0] == {"name": "黑色", "note": "", "files": []}
    assert korvo.sleeps == [(500, 500)] * 2


def test_custom_rows_fill_blanks_then_add(korvo, open_korvo_form):
    page = open_korvo_form(spec_blocks=[{"kind": "custom", "rows": ["甲", "  "]}])

    korvo._handle_spec_type_c(page.locator(".property-container-v2").first, FILES, "/没有这个文件夹")

    assert [r["name"] for r in spec_state(page)["blocks"][0]["rows"]] == ["甲", "黑色", "白色", "红色"]
    assert korvo.log_lines == [
        "spec(C): '黑色'", "spec(C): 2 existing rows", "spec(C): filled row 1 with '黑色'",
        "spec(C): '白色'", "spec(C): 2 existing rows", "spec(C): added new row, filled '白色'",
        "spec(C): '红色'", "spec(C): 3 existing rows", "spec(C): added new row, filled '红色'"]
    assert korvo.sleeps == [(300, 500), (500, 800), (300, 500), (500, 800), (300, 500)]


@pytest.mark.parametrize("add, line", [
    pytest.param(False, "spec(C): no add button found, skip", id="no-add-link"),
    pytest.param("hidden", "spec(C): add row err: …", id="add-link-out-of-reach"),
])
def test_custom_block_that_cannot_add_rows_drops_the_names(korvo, open_korvo_form, add, line):
    page = open_korvo_form(spec_blocks=[{"kind": "custom", "rows": ["甲"], "add": add}])

    korvo._handle_spec_type_c(page.locator(".property-container-v2").first, FILES[:2], "")

    assert [r["name"] for r in spec_state(page)["blocks"][0]["rows"]] == ["甲"]
    assert errors_blanked(korvo.log_lines) == [
        "spec(C): '黑色'", "spec(C): 1 existing rows", line,
        "spec(C): '白色'", "spec(C): 1 existing rows", line]


@pytest.mark.parametrize("method, layout, block, files, pauses", [
    pytest.param("_handle_spec_type_a", ["color"], 0, FILES, [(500, 500)] * 3, id="colour"),
    pytest.param("_handle_spec_type_c", ["custom"], 0, FILES, [(500, 800), (300, 500)], id="custom"),
    pytest.param("_handle_spec_type_b", ["color", "size"], 1, ["1-L.jpg", "2-XL.jpg"], [(300, 500)], id="size"),
])
def test_refills_ask_to_stop_once_an_image_is_done(korvo, open_korvo_form, tmp_path, method, layout, block, files,
                                                   pauses):
    page = open_korvo_form(spec_blocks=layout)
    sku_dir = os.path.join(sku_product(tmp_path, files).folder_path, "SKU")
    asked = []
    korvo._should_stop = lambda: asked.append(list(korvo.sleeps)) or True

    args = (files,) if method == "_handle_spec_type_b" else (files, sku_dir)
    getattr(korvo, method)(page.locator(".property-container-v2").nth(block), *args)

    assert asked == [pauses]  # once, after every pause of the first image
    second = korvo._extract_sku_name(files[1])
    assert not any(f"'{second}'" in line for line in korvo.log_lines)


@pytest.mark.parametrize("method, args, name", [
    ("_handle_spec_type_a", (("1.jpg",), "d"), "images"),
    ("_handle_spec_type_a", (["1.jpg"], None), "sku_dir"),
    ("_handle_spec_type_c", (["1.jpg"], 3), "sku_dir"),
    ("_handle_spec_type_b", ("1.jpg",), "images"),
    ("_fill_sku_new_row_krv", (["1.jpg"], "d", None), "spec_name"),
    ("_create_spec_type_krv", (None,), "spec_name"),
])
def test_argument_types(korvo, open_korvo_form, method, args, name):
    page = open_korvo_form()
    target = () if method in ("_fill_sku_new_row_krv", "_create_spec_type_krv") else (
        page.locator(".property-container-v2").first,)
    with pytest.raises(TypeError, match=f"'{name}'"):
        getattr(korvo, method)(*target, *args)
    assert korvo.log_lines == []


# ---- the size-block matcher ---------------------------------------------------------------------------

SIZES = [["S", False], ["XL", False], ["XXL", False], [" M ", True], ["L", False], ["L", False]]


@pytest.mark.parametrize("name, label, ticked", [
    pytest.param("xl", "XL", ["XL", " M "], id="case-ignored"),
    pytest.param("XXL", "XXL", ["XXL", " M "], id="whole-text-only"),
    pytest.param("M", "M", [" M "], id="label-trimmed-already-ticked"),
    pytest.param("L", "L", [" M ", "L"], id="first-of-equal-labels"),
    pytest.param(" XL", None, [" M "], id="name-not-trimmed"),
    pytest.param("均码", None, [" M "], id="not-standard"),
])
def test_size_matcher(korvo_module, fetcher, open_korvo_form, name, label, ticked):
    class Host(korvo_module.KorvoUploader):
        @staticmethod
        def _extract_sku_name(filename):
            return filename[:-4]

    uploader = Host(fetcher)
    page = open_korvo_form(spec_blocks=["color", {"kind": "size", "sizes": SIZES}])

    uploader._handle_spec_type_b(page.locator(".property-container-v2").nth(1), [name + ".jpg"])

    size = spec_state(page)["blocks"][1]
    assert [s["text"] for s in size["sizes"] if s["ticked"]] == ticked
    log = uploader.log_lines
    assert log[:2] == ["spec(B): 7 items", f"spec(B): matching '{name}'"]
    if label is None:
        assert size["custom_size"] == {"ticked": True, "value": name}
        assert log[2:] == [f"spec(B): '{name}' not standard, using custom", f"spec(B): custom size '{name}'"]
    else:
        assert size["custom_size"] == {"ticked": False, "value": ""}
        assert log[2:] == [f"spec(B): matched '{name}' to '{label}'"]
        assert uploader.sleeps == ([] if name == "M" else [(300, 500)])  # a ticked box is not clicked


def test_size_matcher_types_every_unknown_name_into_the_one_custom_input(korvo, open_korvo_form):
    page = open_korvo_form(spec_blocks=["color", "size"])
    korvo._should_stop = lambda: False

    korvo._handle_spec_type_b(page.locator(".property-container-v2").nth(1), ["1-均码.jpg", "2-加大.jpg"])

    assert spec_state(page)["blocks"][1]["custom_size"] == {"ticked": True, "value": "加大"}
    assert korvo.sleeps == [(300, 500)]  # the custom checkbox is ticked once


# ---- a new spec type on a form without blocks -------------------------------------------------------

SMART = "spec = 颜色\nvalues =\nsmart_sku = true\n"


@pytest.mark.parametrize("binding, templates_on_disk, created", [
    pytest.param("S-1", {"S-1": SMART}, True, id="smart-sku"),
    pytest.param("S-1", {"S-1": "spec = 颜色\nvalues = 红色\n"}, False, id="smart-sku-off"),
    pytest.param("S-1", {"S-1": "spec =\nsmart_sku = true\n"}, False, id="no-name"),
    pytest.param("S-1", {"S-1": "# 空\n", "P-1": SMART}, False, id="first-file-without-specs-ends-search"),
    pytest.param(" ", {"P-1": SMART}, True, id="blank-binding-then-item-number"),
    pytest.param("S-1", {}, False, id="no-template"),
])
def test_no_block_builds_a_spec_type_when_the_template_asks(korvo, open_korvo_form, tmp_path, templates,
                                                             binding, templates_on_disk, created):
    for name, text in templates_on_disk.items():
        templates.spec(name, text)
    product = sku_product(tmp_path, template_bindings={"spec": binding}, property_library="P-1")
    page = open_korvo_form(spec_blocks=[])

    korvo._step_handle_specs(product)

    state = spec_state(page)
    log = korvo.log_lines
    if not created:
        assert log == ["检测到 0 个规格容器", "未找到规格容器，跳过"]
        assert state["types"] == [] and "add_spec_type" not in sim_state(page)["clicks"]
        return
    assert state["types"] == [{"name": "颜色", "rows": [
        {"value": n, "note": "", "files": [f]} for n, f in zip(NAMES, FILES)] + [
        {"value": "", "note": "", "files": []}]}]
    assert state["images_on"] is True
    assert log[:9] == [
        "检测到 0 个规格容器", "_step_handle_specs: no containers + smart_sku, creating '颜色'",
        "_create_spec_type_krv: clicked add-button", "_create_spec_type_krv: clicked select header",
        "_create_spec_type_krv: found 3 options", "_create_spec_type_krv: selected '颜色' for '颜色'",
        "_step_handle_specs: created spec type '颜色'", "_enable_spec_image_krv: data-checked=false",
        "_enable_spec_image_krv: clicked to enable"]
    assert log[-2:] == ["_fill_sku_new_row_krv: done, 3/3 uploaded", "_step_handle_specs: SKU fill on new row complete"]
    # Opening the type, its select, the option and the image switch; then each row's value
    # and its image part.
    assert korvo.sleeps == [(1000, 1500), (800, 1200), (500, 800), (500, 800)] + [(300, 300)] * 6


def test_no_block_with_an_unreadable_template(korvo, open_korvo_form, tmp_path, templates, monkeypatch):
    from scraper_tool.utils import template_io

    def broken(path):
        raise ValueError("模板损坏")

    monkeypatch.setattr(template_io, "parse_spec_template", broken)
    templates.spec("S-1", SMART)
    product = sku_product(tmp_path, template_bindings={"spec": "S-1"})
    open_korvo_form(spec_blocks=[])

    korvo._step_handle_specs(product)

    assert korvo.log_lines == ["检测到 0 个规格容器", "read template failed: 模板损坏", "未找到规格容器，跳过"]


def test_rows_box_that_never_shows(korvo, open_korvo_form, tmp_path, templates):
    templates.spec("S-1", SMART)
    product = sku_product(tmp_path, template_bindings={"spec": "S-1"})
    page = open_korvo_form(spec_blocks=[], spec_row_box="never")

    with pytest.raises(RuntimeError, match="^SKU未全部填入: 规格类型'颜色' 缺少规格值 "):
        korvo._step_handle_specs(product)

    assert korvo.log_lines[-2:] == ["_step_handle_specs: spec image switch handled",
                                    "_step_handle_specs: .goods-spec-row-box did not appear (timeout)"]
    assert korvo.sleeps.count((200, 300)) == 50
    assert spec_state(page)["types"] == [{"name": "颜色", "rows": None}]


@pytest.mark.parametrize("options, spec_name, chosen", [
    pytest.param(["  ", "颜色"], "颜色", 1, id="blank-option-skipped"),
    pytest.param(["尺码", "颜色分类"], "颜色", 1, id="name-inside-option"),
    pytest.param(["尺码", " 颜色 "], "主要颜色", 1, id="option-inside-name"),
    pytest.param(["款式", "颜色", "颜色"], "颜色", 1, id="first-match-wins"),
    pytest.param(["尺码", "款式"], "颜色", None, id="no-match"),
])
def test_spec_type_option_choice(korvo, open_korvo_form, options, spec_name, chosen):
    page = open_korvo_form(spec_blocks=[], spec_type_options=options)

    assert korvo._create_spec_type_krv(spec_name) is (chosen is not None)

    last = korvo.log_lines[-1]
    if chosen is None:
        assert last == f"_create_spec_type_krv: no matching option for '{spec_name}'"
        assert page.locator('li[role="option"]').count() == 0  # Escape closed the list
        assert spec_state(page)["types"][0]["name"] == ""
        return
    assert last == f"_create_spec_type_krv: selected '{options[chosen].strip()}' for '{spec_name}'"
    assert spec_state(page)["types"][0]["name"] == options[chosen]
    assert korvo.sleeps == [(1000, 1500), (800, 1200), (500, 800)]


def test_a_chosen_spec_type_stays_chosen_when_the_pause_after_it_fails(korvo_module, fetcher, backoffice, tmp_path,
                                                                     templates):
    class Host(korvo_spying_host(korvo_module.KorvoUploader)):
        interrupted = False

        def sleep_random(self, min_ms, max_ms):
            if not self.interrupted and self.log_lines[-1].startswith("_create_spec_type_krv: selected"):
                self.interrupted = True
                raise RuntimeError("暂停被打断")
            return super().sleep_random(min_ms, max_ms)

    roomy(fetcher)
    backoffice.set("korvo", spec_blocks=[], spec_image="on")
    uploader = Host(fetcher)
    product = publishable_product(tmp_path, templates)

    assert uploader.publish_product(product, {}) == (True, 0, "")

    assert uploader.spec_state["types"] == [{"name": "颜色", "rows": [
        {"value": n, "note": "", "files": [f]} for n, f in zip(NAMES, FILES)] + [{"value": "", "note": "", "files": []}]}]
    log = uploader.log_lines
    selected = log.index("_create_spec_type_krv: selected '颜色' for '颜色'")
    assert log[selected + 1:selected + 3] == ["_create_spec_type_krv failed: 暂停被打断",
                                              "_step_handle_specs: created spec type '颜色'"]


@pytest.mark.parametrize("knobs, line", [
    pytest.param({}, "add-button not found", id="form-with-blocks"),  # it offers no new spec type
    pytest.param({"spec_blocks": [], "spec_add_type": "inert"}, "no select headers found", id="button-adds-nothing"),
])
def test_spec_type_that_cannot_be_added(korvo, open_korvo_form, knobs, line):
    open_korvo_form(**knobs)
    assert korvo._create_spec_type_krv("颜色") is False
    assert korvo.log_lines[-1] == "_create_spec_type_krv: " + line


@pytest.mark.parametrize("knob, answer, lines, on", [
    ("off", True, ["data-checked=false", "clicked to enable"], True),
    ("on", True, ["data-checked=true", "already enabled"], True),
    ("no_attr", True, ["data-checked=None", "already enabled"], False),
    ("none", False, ["checkbox not found"], None),
    ("hidden", False, ["data-checked=false", "failed: …"], False),
])
def test_spec_image_switch(korvo, open_korvo_form, knob, answer, lines, on):
    page = open_korvo_form(spec_blocks=[], spec_image=knob)
    assert korvo._enable_spec_image_krv() is answer
    assert errors_blanked(korvo.log_lines) == [
        "_enable_spec_image_krv" + (" " if line.startswith("failed") else ": ") + line for line in lines]
    assert spec_state(page)["images_on"] is on


def test_new_rows_without_row_box(korvo, open_korvo_form, tmp_path):
    open_korvo_form(spec_blocks=[])
    sku_dir = os.path.join(sku_product(tmp_path).folder_path, "SKU")
    assert korvo._fill_sku_new_row_krv(FILES, sku_dir, "颜色") == []
    assert korvo.log_lines == ["_fill_sku_new_row_krv: starting, 3 images for '颜色'",
                               "_fill_sku_new_row_krv: no .goods-spec-row-box found"]


@pytest.mark.parametrize("knobs, skipped, values, closing", [
    # The rows keep their values; their images have nowhere to go.
    pytest.param({"spec_image": "none"}, ["no file input in row[0]", "no file input in row[1]"],
                 ["黑色", "白色", ""], "no image slot: row[0] '黑色', row[1] '白色'", id="no-image-input"),
    pytest.param({"spec_row_value": False}, ["no spec-input in row[0]", "row[1] out of range (max 0)"], [None],
                 "without image: row[0] '黑色', row[1] '白色'", id="no-value-input"),
])
def test_new_rows_count_only_the_images_that_went_in(korvo, open_korvo_form, tmp_path, knobs, skipped, values,
                                                     closing):
    page = open_korvo_form(spec_blocks=[], **knobs)
    sku_dir = os.path.join(sku_product(tmp_path).folder_path, "SKU")
    assert korvo._create_spec_type_krv("颜色") is True
    korvo.log_lines.clear()

    assert korvo._fill_sku_new_row_krv(FILES[:2], sku_dir, "颜色") == []

    tag = "_fill_sku_new_row_krv: "
    assert [line for line in korvo.log_lines if line[len(tag):] in skipped] == [tag + line for line in skipped]
    assert korvo.log_lines[-1] == tag + "done, 0/2 uploaded; " + closing
    assert [r["value"] for r in spec_state(page)["types"][0]["rows"]] == values


def test_new_rows_target_their_own_index(korvo_module, fetcher, open_korvo_form, tmp_path):
    # A value the form does not take adds no row, so the next image finds its row missing.
    class Host(korvo_module.KorvoUploader):
        @staticmethod
        def _extract_sku_name(filename):
            return {"b.jpg": " "}.get(filename, filename[:-4])

    uploader = Host(fetcher)
    page = open_korvo_form(spec_blocks=[], spec_image="on")
    sku_dir = os.path.join(sku_product(tmp_path, ["a.jpg", "b.jpg", "c.jpg"]).folder_path, "SKU")
    uploader._create_spec_type_krv("颜色")
    uploader.log_lines.clear()

    assert uploader._fill_sku_new_row_krv(["a.jpg", "b.jpg", "c.jpg"], sku_dir, "颜色") == ["a.jpg", "b.jpg"]

    assert [line for line in uploader.log_lines if "out of range" in line] == [
        "_fill_sku_new_row_krv: row[2] out of range (max 1)"]
    assert uploader.log_lines[-1] == "_fill_sku_new_row_krv: done, 2/3 uploaded; without image: row[2] 'c'"
    assert spec_state(page)["types"][0]["rows"] == [
        {"value": "a", "note": "", "files": ["a.jpg"]}, {"value": " ", "note": "", "files": ["b.jpg"]}]
