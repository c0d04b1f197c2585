"""The first module as the host imports it: names, selector table, exception, class shape,
constructor, and what an import failure looks like."""
from __future__ import annotations

import inspect
import os

import pytest

from conftest import HOST_ROOT, REPO
from helpers import run_python

READ_SELECTORS = {
    "REQUIRED_ONLY_SWITCH": 'div.styles_actions__O6PAM button[role="switch"]',
    "MAIN_IMAGE_AREA": '[attr-field-id="主图"]',
    "MAIN_IMAGE_DELETE": '[attr-field-id="主图"] div.index-module_actionAfter__MtUIB:has(use[href="#icon-shanchu"])',
    "MAIN_IMAGE_UPLOAD_BTN": '[attr-field-id="主图"] .index-module_batchImageUpload__JtBRX',
    "MAIN_IMAGE_3_4_AREA": '[attr-field-id="主图3:4"]',
    "MAIN_IMAGE_3_4_DELETE": '[attr-field-id="主图3:4"] div.index-module_actionAfter__MtUIB:has(use[href="#icon-shanchu"])',
    "MAIN_IMAGE_3_4_UPLOAD_BTN": '[attr-field-id="主图3:4"] .index-module_batchImageUpload__JtBRX',
    "VIDEO_AREA": '[attr-field-id="主图视频"]',
    "VIDEO_DELETE": '[attr-field-id="主图视频"] .styles_item-mask__vL0tj .styles_item-mask-item__SSwT2:last-child',
    "VIDEO_FILE_INPUT": '[attr-field-id="主图视频"] input[type="file"]',
    "WHITE_BG_AREA": '[attr-field-id="白底图"]',
    "WHITE_BG_DELETE": '.ecom-g-popover:not(.ecom-g-popover-hidden) .index-module_actionAfter__MtUIB:has(use[href="#icon-shanchu"])',
    "WHITE_BG_FILE_INPUT": '[attr-field-id="白底图"] input[type="file"]',
    "SPEC_DELETE_BTN": '[attr-field-id="商品规格"] span[data-kora="删除规格值"]',
    "SPEC_PREVIEW_UPLOAD": '[class*="style_imgUpload"] input[type="file"]',
    "SPEC_POPUP_CREATE_LINK": ".styles_newSKU__o94gg a",
    "SPEC_POPUP_NAME_INPUT": 'input[placeholder="请输入规格值"]',
    "SPEC_POPUP_CONFIRM": 'span[data-kora="确认"]',
    "SPEC_POPUP_CANCEL": 'span[data-kora="取消"]',
    "SPEC_SWITCH_MANUAL_BTN": '[data-testid="sku-info-smart-assistant"] [class*="style_switchButton"]',
    "SPEC_SMART_ASSISTANT": '[data-testid="sku-info-smart-assistant"]',
    "SPEC_POPUP_OK_BTN": ".styles_popupFooter__O9rRA button.ecom-g-btn-primary",
    "SPEC_PREVIEW_POPUP_CLOSE": '.ecom-g-modal-close, .styles_closeBtn__e8Ed6, [class*="preview"] [class*="close"]',
    "SPEC_INLINE_CREATE_SLOT": "div.style_forCreate__c19CW",
    "SPEC_CASCADER_POPUP": ".ecom-g-cascader-menus.styles_cascaderPopup__fgDlb",
    "SPEC_CASCADER_LEFT_MENU": ".ecom-g-cascader-menus ul.ecom-g-cascader-menu:first-child",
    "SPEC_CASCADER_RIGHT_MENU": ".ecom-g-cascader-menus ul.ecom-g-cascader-menu:last-child",
    "SPEC_CASCADER_LEFT_ITEM": "li.ecom-g-cascader-menu-item-expand",
    "SPEC_CASCADER_RIGHT_ITEM": "li.ecom-g-cascader-menu-item",
    "SPEC_CASCADER_CHECKBOX": "input.ecom-g-checkbox-input",
    "SPEC_ADD_TYPE_BTN": 'button:has-text("添加规格类型")',
    "SPEC_IMAGE_SWITCH": '.style_specPic__FXbfy button[role="switch"]',
    "SPEC_CASCADER_POPUP_V2": ".ecom-g-cascader-menus.styles_popupBlock__vjLB2",
    "SPEC_CASCADER_LEFT_COL_V2": ".styles_leftColumn__Stv38",
    "SPEC_CASCADER_LEFT_ITEM_V2": ".styles_leftItem__pRdkI",
    "SPEC_CASCADER_RIGHT_COL_V2": ".styles_rightColumn__LYhGY",
    "SPEC_CASCADER_RIGHT_ITEM_V2": ".styles_groupItem__l3XDn",
    "STOCK_INPUT": 'input.ecom-g-input-number-input[placeholder="现货库存"]',
    "BATCH_PRICE_BTN": 'button:has-text("批量设置")',
    "PUBLISH_BTN": 'button:has-text("发布商品")',
    "PUBLISH_CONFIRM_BTN": "div.ecom-g-modal-footer button.ecom-g-btn.ecom-g-btn-primary",
    "PUBLISH_SUCCESS": "text=商品提交成功",
    "PUBLISH_NOTIFICATION_CONTINUE": 'div[data-btm="d48384"]',
}

SEL_ORDER = """
SEARCH_INPUT SEARCH_RESULT_LIST SEARCH_FIRST_ITEM SEARCH_EMPTY PRE_PUBLISH_MAIN_IMG_UPLOAD
PRE_PUBLISH_TITLE_INPUT PRE_PUBLISH_NEXT_BTN PRE_PUBLISH_CAT_SELECTOR PRE_PUBLISH_CAT_SELECTED
PRE_PUBLISH_CAT_MORE_BTN PUBLISH_SIMILAR_BTN PUBLISH_SIMILAR_FALLBACK SIMILAR_POPUP
SIMILAR_FIRST_OPTION SIMILAR_CONFIRM_BTN TITLE_INPUT SHORT_TITLE_INPUT PRODUCT_CODE_INPUT
REQUIRED_ONLY_SWITCH MAIN_IMAGE_AREA MAIN_IMAGE_DELETE MAIN_IMAGE_UPLOAD_BTN MAIN_IMAGE_FILE_INPUT
MAIN_IMAGE_3_4_AREA MAIN_IMAGE_3_4_DELETE MAIN_IMAGE_3_4_UPLOAD_BTN VIDEO_AREA VIDEO_DELETE
VIDEO_UPLOAD_BTN VIDEO_FILE_INPUT WHITE_BG_AREA WHITE_BG_DELETE WHITE_BG_UPLOAD_BTN
WHITE_BG_FILE_INPUT DETAIL_IMAGE_AREA DETAIL_DELETE_BTN DETAIL_UPLOAD_BTN DETAIL_FILE_INPUT
SPEC_AREA SPEC_DELETE_BTN SPEC_INPUT SPEC_DROPDOWN SPEC_CREATE_TYPE SPEC_PREVIEW_UPLOAD
SPEC_POPUP_CREATE_LINK SPEC_POPUP_NAME_INPUT SPEC_POPUP_CONFIRM SPEC_POPUP_CANCEL
SPEC_SWITCH_MANUAL_BTN SPEC_SMART_ASSISTANT SPEC_POPUP_OK_BTN SPEC_PREVIEW_POPUP_CLOSE
SPEC_INLINE_CREATE_SLOT SPEC_INLINE_CASCADER SPEC_INLINE_INPUT SPEC_CASCADER_POPUP
SPEC_CASCADER_LEFT_MENU SPEC_CASCADER_RIGHT_MENU SPEC_CASCADER_LEFT_ITEM SPEC_CASCADER_RIGHT_ITEM
SPEC_CASCADER_CHECKBOX SPEC_ADD_TYPE_BTN SPEC_IMAGE_SWITCH SPEC_TEXT_INLINE_INPUT
SPEC_CASCADER_POPUP_V2 SPEC_CASCADER_LEFT_COL_V2 SPEC_CASCADER_LEFT_ITEM_V2
SPEC_CASCADER_RIGHT_COL_V2 SPEC_CASCADER_RIGHT_ITEM_V2 PRICE_INPUT STOCK_INPUT BATCH_PRICE_BTN
STATUS_ONLINE STATUS_OFFLINE PUBLISH_BTN PUBLISH_CONFIRM_BTN PUBLISH_SUCCESS
PUBLISH_NOTIFICATION_CONTINUE
""".split()


def test_module_names_are_bound_in_order(vexlo_module):
    names = [k for k in vars(vexlo_module) if not k.startswith("__")]
    assert names == ["os", "re", "random", "json", "time", "tempfile", "shutil", "Image", "ImageOps",
                     "BaseUploader", "PLACEHOLDER", "_natural_sort_key", "CategoryMatchError", "_SEL",
                     "VexloUploader"]
    import PIL.Image
    import PIL.ImageOps
    from app.services.uploader import base

    assert vexlo_module.Image is PIL.Image and vexlo_module.ImageOps is PIL.ImageOps
    assert vexlo_module.BaseUploader is base.BaseUploader
    assert vexlo_module.PLACEHOLDER is base.PLACEHOLDER
    assert vexlo_module._natural_sort_key is base._natural_sort_key
    assert vexlo_module.__name__ == "app.services.uploader.vexlo"


def test_selector_table(vexlo_module):
    sel = vexlo_module._SEL
    assert sel.__bases__ == (object,)
    attrs = [k for k in vars(sel) if not k.startswith("__")]
    assert attrs == SEL_ORDER and len(attrs) == 78
    assert all(isinstance(getattr(sel, k), str) and getattr(sel, k) for k in attrs)
    assert {k: getattr(sel, k) for k in READ_SELECTORS} == READ_SELECTORS
    assert sel.TITLE_INPUT == sel.PRE_PUBLISH_TITLE_INPUT
    assert sel.SIMILAR_CONFIRM_BTN == sel.PUBLISH_CONFIRM_BTN


def test_category_match_error(vexlo_module):
    err = vexlo_module.CategoryMatchError
    assert err.__bases__ == (Exception,)
    assert err.__doc__ == ("Raised when category auto-match fails in step 2 "
                           "(triggers independent product-level retry).")
    assert str(err("类目不符")) == "类目不符"
    assert err.__module__ == "app.services.uploader.vexlo"


def test_uploader_class_shape(vexlo_module):
    cls = vexlo_module.VexloUploader
    assert cls.__bases__ == (vexlo_module.BaseUploader,)
    assert type(cls) is type(vexlo_module.BaseUploader)
    assert cls.__module__ == "app.services.uploader.vexlo"
    origin = cls.VEXLO_MANAGE_URL[: -len("/ffa/g/list?tab=all")]
    assert cls.VEXLO_MANAGE_URL == origin + "/ffa/g/list?tab=all"
    assert cls.VEXLO_PRE_PUBLISH_URL == origin + "/ffa/g/create"
    assert origin.startswith("https://") and "/" not in origin[len("https://"):]
    assert cls.publish_product.__qualname__ == "VexloUploader.publish_product"
    assert str(inspect.signature(cls.publish_product)) == (
        "(self, /, product, settings, fission_index=0, step_callback=None, should_stop=None, "
        "check_pause=None, ask_category_continue=None)")
    with pytest.raises(TypeError):
        cls.publish_product(object(), None, {})  # self must be an uploader


def test_constructor(vexlo_module):
    cls = vexlo_module.VexloUploader
    assert cls()._fetcher is None
    fetcher = object()
    assert cls(fetcher)._fetcher is fetcher
    assert cls(fetcher=fetcher)._fetcher is fetcher
    with pytest.raises(TypeError):
        cls(fetcher, 2)

    seen = []

    class Host(cls):
        def __init__(self, fetcher=None):
            seen.append("host")
            super().__init__(fetcher)

    assert Host(fetcher)._fetcher is fetcher and seen == ["host"]


def test_static_methods_need_no_instance(vexlo_module, tmp_path):
    from PIL import Image

    cls = vexlo_module.VexloUploader
    src = tmp_path / "a.png"
    Image.new("RGB", (30, 20), (9, 9, 9)).save(src)
    out = tmp_path / "a_sq.png"
    assert cls._pad_to_square(str(src), str(out)) == str(out)
    assert Image.open(out).size == (30, 30)
    assert cls._crop_to_3_4(str(out), str(tmp_path / "c.png")) == str(tmp_path / "c.png")
    assert str(inspect.signature(cls._pad_to_square)) == "(image_path, output_path)"


IMPORT_PROBE = """
    import sys
    {prelude}
    try:
        import app.services.uploader.vexlo
    except BaseException as e:
        mod = sys.modules.get("app.services.uploader.vexlo")
        print(type(e).__name__, "|", e, "|", "base" if "app.services.uploader.base" in sys.modules else "-",
              "|", mod is None)
    else:
        print("imported")
"""


@pytest.mark.parametrize("prelude, path_kind, expect_type, expect_text, base_imported", [
    # Pillow missing: the interpreter's ModuleNotFoundError, the base module never imported.
    ("sys.modules['PIL'] = None", "full", "ModuleNotFoundError", "PIL", "-"),
    # The host's base module missing.
    ("", "no_host", "ModuleNotFoundError", "app.services.uploader.base", "-"),
    # A base module without PLACEHOLDER: ImportError naming it.
    ("", "bad_base", "ImportError", "cannot import name 'PLACEHOLDER'", "base"),
    # A Pillow without ImageOps.
    ("", "bad_pil", "ImportError", "cannot import name 'ImageOps'", "-"),
])
def test_import_failures_reach_the_host_unchanged(tmp_path, prelude, path_kind, expect_type,
                                                   expect_text, base_imported):
    path = [HOST_ROOT, os.path.join(REPO, "host")]
    if path_kind == "no_host":
        path = [HOST_ROOT]
    elif path_kind == "bad_base":
        base = tmp_path / "app" / "services" / "uploader"
        base.mkdir(parents=True)
        (base / "base.py").write_text("class BaseUploader:\n    pass\n\ndef _natural_sort_key(s):\n    return s\n")
        path = [HOST_ROOT, str(tmp_path)]
    elif path_kind == "bad_pil":
        pil = tmp_path / "PIL"
        pil.mkdir()
        (pil / "__init__.py").write_text("")
        (pil / "Image.py").write_text("")
        path = [str(tmp_path), HOST_ROOT, os.path.join(REPO, "host")]
    out = run_python(IMPORT_PROBE.format(prelude=prelude), path)
    assert out.returncode == 0, out.stderr
    kind, text, base_seen, discarded = [p.strip() for p in out.stdout.split("|")]
    assert kind == expect_type
    assert expect_text in text
    assert base_seen == base_imported
    assert discarded == "True"
