"""The second module as the host imports it: names, selector table with its placeholder
entries, class shape, constructor, import failures; and its two small page helpers (pause
banner, one-folder file search)."""
from __future__ import annotations

import inspect
import os

import pytest

from conftest import HOST_ROOT, REPO
from helpers import run_python

READ_SELECTORS = {
    "PUBLISH_SIMILAR_BTN": 'a[href*="goods_add"]:has-text("发布相似品")',
    "PUBLISH_SIMILAR_FALLBACK": 'a:has-text("发布相似品")',
    "SIMILAR_POPUP": 'div[data-testid="beast-core-modal-innerWrapper"]',
    "SIMILAR_FIRST_OPTION": 'input[type="checkbox"].CBX_input_5-188-0',
    "SIMILAR_CONFIRM_BTN": 'button[data-tracking-viewid="el_release_similar_pop_ups"]',
    "PRE_PUBLISH_SEARCH_INPUT": 'input[data-testid="beast-core-input-htmlInput"]',
    "PRE_PUBLISH_DROPDOWN": "ul.SPP_outerWrapper_5-188-0",
    "PRE_PUBLISH_DROPDOWN_ITEM": "li.SPP_searchItem_5-188-0",
    "PRE_PUBLISH_CONFIRM_BTN": 'button[data-e2e-id="e2e-publish-button"]',
    "PRE_PUBLISH_NEW_CAROUSEL": "#goodsCarouselId",
    "PRE_PUBLISH_THIRD_TAB": '[data-tracking-click-viewid="cate_tree_tab"]',
    "PRE_PUBLISH_NEW_FILE_INPUT": 'input[data-tracking-click-viewid="local_upload"]',
    "PRE_PUBLISH_NEW_TITLE_INPUT": '#goodsNameId input[data-testid="beast-core-input-htmlInput"]',
    "PRE_PUBLISH_NEW_NEXT_BTN": "#bottomSubmitBtnId",
    "PRE_PUBLISH_NEW_CATEGORY_LIST": ".catePredictList_content__2l3w2",
    "PRE_PUBLISH_NEW_CATEGORY_ITEM": ".cateItemCard_chooseCategory__25S_M",
    "PRE_PUBLISH_NEW_MORE_REC_BTN": 'button[data-tracking-viewid="view_more_recommendations"]',
    "PRE_PUBLISH_NEW_MANUAL_CAT_BTN": 'button[data-tracking-viewid="manually_select_product_category"]',
    "PRE_PUBLISH_MANUAL_SEARCH_INPUT": 'input[placeholder="请输入关键词搜索分类"]',
    "PRE_PUBLISH_MANUAL_CONFIRM_BTN": 'button[data-tracking-click-viewid="cate_confirm"]',
    "PRE_PUBLISH_MANUAL_CAT_SELECTED_TEXT": ".cate-select-desc_cateText__1L5V7",
    "TITLE_INPUT": 'input[data-tracking-click-viewid="title_input_area"]',
    "MAIN_IMAGE_AREA": '[id="basic.carousel_gallery"]',
    "MAIN_IMAGE_FILE_INPUT": '[id="basic.carousel_gallery"] input[data-tracking-click-viewid="carousel_img_localfile_upload"]',
    "VIDEO_AREA": "#basic\\.explanation_video",
    "VIDEO_FILE_INPUT": '#basic\\.explanation_video input[data-tracking-click-viewid="intro_video_localfile_upload"]',
    "WHITE_BG_AREA": '[data-tracking-impr-viewid="upload_white_bg_img"]',
    "WHITE_BG_FILE_INPUT": '[data-tracking-impr-viewid="upload_white_bg_img"] input[data-tracking-click-viewid="white_bg_img_localfile_upload"]',
    "LONG_IMAGE_AREA": '[data-tracking-impr-viewid="upload_long_img"]',
    "LONG_IMAGE_FILE_INPUT": '[data-tracking-impr-viewid="upload_long_img"] input[type="file"]',
    "DETAIL_DELETE_BTN": ".decoration-container i.DeleteIcon_v2_delete__kLVDO",
    "DETAIL_FILE_INPUT": '.decoration-container input[data-tracking-click-viewid="detail_img_localfile_upload"]',
    "SPEC_CONTAINERS": ".property-container-v2",
    "SPEC_A_ROWS": ".new-color-standard.show-note",
    "SPEC_A_NAME_INPUT": 'input[placeholder="选择或输入主色"]',
    "SPEC_A_DELETE_LINK": 'a[data-testid="beast-core-button-link"]:has-text("删除")',
    "SPEC_A_FILE_INPUT": 'button:has-text("本地上传") input[type="file"]',
    "SPEC_B_ITEMS": "label.CBX_checkbox_5-188-0",
    "SPEC_B_CUSTOM_CHECKBOX": ".package-item-container.custom > div > label.CBX_checkbox_5-188-0",
    "SPEC_B_CUSTOM_INPUT": 'input[placeholder="自定义尺码"]',
    "SPEC_C_ROWS": ".package-item-container.custom",
    "SPEC_C_INPUT": 'input[data-testid="beast-core-input-htmlInput"]',
    "SPEC_C_DELETE_LINK": 'a[data-testid="beast-core-button-link"]:has-text("删除")',
    "SPEC_C_ADD_BTN": 'a:has-text("添加定制规格")',
    "SPEC_IMAGE_CHECKBOX": '.goods-spec-check label[data-testid="beast-core-checkbox"]',
    "SPEC_ADD_TYPE_BTN_KRV": 'button:has-text("添加规格类型")',
    "STOCK_INPUT": '.batch-set.quantity input[placeholder="库存"]',
    "PRICE_INPUT": '.batch-set.beast-batch-input-price input[placeholder="拼单价"]',
    "SINGLE_PRICE_INPUT": '.batch-set.beast-batch-input-price input[placeholder="单买价"]',
    "BATCH_PRICE_BTN": 'button:has-text("批量设置")',
    "REFERENCE_PRICE_INPUT": 'input[data-tracking-click-viewid="goods_advice_price"]',
    "COUNT_DISCOUNT_INPUT": '[data-tracking-viewid="count_discount"]',
    "PUBLISH_BTN": "#submit_button",
    "VIDEO_CROP_MODAL": 'div[data-testid="beast-core-modal-innerWrapper"]:has-text("裁剪视频")',
    "VIDEO_CROP_CONFIRM": 'button[data-tracking-viewid="make_sure"]',
    "PUBLISH_SUCCESS": ".submit-success-tip .success-title",
    "PUBLISH_NOTIFICATION_CONTINUE": 'button:has-text("继续")',
    "SIZE_CHART_AREA": '[id="sizeTable"]',
    "SIZE_CHART_DISABLE": 'a[data-tracking-click-viewid="disable_size_chart"]',
    "SIZE_CHART_CONFIRM_BTN": 'button.BTN_primary_5-188-0:has-text("确认停用")',
}

PLACEHOLDER_ENTRIES = ["MAIN_IMAGE_DELETE", "MAIN_IMAGE_3_4_BTN", "VIDEO_DELETE", "PUBLISH_CONFIRM_BTN"]

SEL_ORDER = """
SEARCH_INPUT SEARCH_RESULT_LIST SEARCH_FIRST_ITEM SEARCH_EMPTY PUBLISH_SIMILAR_BTN
PUBLISH_SIMILAR_FALLBACK SIMILAR_POPUP SIMILAR_FIRST_OPTION SIMILAR_CONFIRM_BTN
KORVO_PRE_PUBLISH_URL PRE_PUBLISH_SEARCH_INPUT PRE_PUBLISH_DROPDOWN PRE_PUBLISH_DROPDOWN_ITEM
PRE_PUBLISH_CONFIRM_BTN PRE_PUBLISH_NEW_CAROUSEL PRE_PUBLISH_THIRD_TAB PRE_PUBLISH_NEW_FILE_INPUT
PRE_PUBLISH_NEW_TITLE_INPUT PRE_PUBLISH_NEW_NEXT_BTN PRE_PUBLISH_NEW_CATEGORY_LIST
PRE_PUBLISH_NEW_CATEGORY_ITEM PRE_PUBLISH_NEW_MORE_REC_BTN PRE_PUBLISH_NEW_MANUAL_CAT_BTN
PRE_PUBLISH_MANUAL_SEARCH_INPUT PRE_PUBLISH_MANUAL_CAT_ITEM PRE_PUBLISH_MANUAL_CONFIRM_BTN
PRE_PUBLISH_MANUAL_CAT_SELECTED_TEXT PRE_PUBLISH_MAIN_IMAGE_BOX TITLE_INPUT PRODUCT_CODE_INPUT
MAIN_IMAGE_AREA MAIN_IMAGE_DELETE MAIN_IMAGE_UPLOAD_BTN MAIN_IMAGE_FILE_INPUT MAIN_IMAGE_ENTER
MAIN_IMAGE_3_4_BTN VIDEO_AREA VIDEO_DELETE VIDEO_UPLOAD_BTN VIDEO_UPLOAD_ENTER VIDEO_FILE_INPUT
WHITE_BG_AREA WHITE_BG_DELETE WHITE_BG_UPLOAD_BTN WHITE_BG_FILE_INPUT LONG_IMAGE_AREA
LONG_IMAGE_FILE_INPUT DETAIL_IMAGE_AREA DETAIL_DELETE_BTN DETAIL_UPLOAD_BTN DETAIL_FILE_INPUT
SPEC_CONTAINERS SPEC_A_ROWS SPEC_A_NAME_INPUT SPEC_A_NOTE_INPUT SPEC_A_DELETE_LINK
SPEC_A_FILE_INPUT SPEC_B_ITEMS SPEC_B_CUSTOM_CHECKBOX SPEC_B_CUSTOM_INPUT SPEC_C_ROWS SPEC_C_INPUT
SPEC_C_DELETE_LINK SPEC_C_ADD_BTN SPEC_IMAGE_CHECKBOX SPEC_ADD_TYPE_BTN_KRV SPEC_TYPE2_NOTE_INPUT
SPEC_TYPE2_CUSTOM_CONTAINER SPEC_TYPE2_CUSTOM_CHECKBOX SPEC_TYPE2_CUSTOM_INPUT
SPEC_TYPE2_SELECT_ALL STOCK_INPUT PRICE_INPUT SINGLE_PRICE_INPUT BATCH_PRICE_BTN
REFERENCE_PRICE_INPUT COUNT_DISCOUNT_INPUT PUBLISH_BTN VIDEO_CROP_MODAL VIDEO_CROP_CONFIRM
PUBLISH_CONFIRM_BTN PUBLISH_SUCCESS PUBLISH_NOTIFICATION_CONTINUE SIZE_CHART_AREA
SIZE_CHART_DISABLE SIZE_CHART_CONFIRM_POPUP SIZE_CHART_CONFIRM_BTN
""".split()


def test_module_names_are_bound_in_order(korvo_module):
    names = [k for k in vars(korvo_module) if not k.startswith("__")]
    assert names == ["os", "re", "random", "time", "json", "BaseUploader", "PLACEHOLDER",
                     "_natural_sort_key", "_SEL", "KorvoUploader"]
    from app.services.uploader import base

    assert korvo_module.BaseUploader is base.BaseUploader
    assert korvo_module.PLACEHOLDER is base.PLACEHOLDER
    assert korvo_module._natural_sort_key is base._natural_sort_key
    assert korvo_module.__name__ == "app.services.uploader.korvo"


def test_selector_table(korvo_module):
    sel = korvo_module._SEL
    assert sel.__bases__ == (object,)
    attrs = [k for k in vars(sel) if not k.startswith("__")]
    assert attrs == SEL_ORDER and len(attrs) == 87
    assert {k: getattr(sel, k) for k in READ_SELECTORS} == READ_SELECTORS
    for name in PLACEHOLDER_ENTRIES:
        assert getattr(sel, name) is korvo_module.PLACEHOLDER
    texts = [k for k in attrs if k not in PLACEHOLDER_ENTRIES]
    assert all(isinstance(getattr(sel, k), str) and getattr(sel, k) for k in texts)
    assert sel.PRE_PUBLISH_SEARCH_INPUT == sel.SPEC_C_INPUT
    assert sel.SPEC_A_DELETE_LINK == sel.SPEC_C_DELETE_LINK


def test_addresses_share_one_origin(korvo_module):
    cls = korvo_module.KorvoUploader
    origin = cls.KORVO_MANAGE_URL[: -len("/goods/goods_list?activeKeyNew=key_0")]
    assert cls.KORVO_MANAGE_URL == origin + "/goods/goods_list?activeKeyNew=key_0"
    assert korvo_module._SEL.KORVO_PRE_PUBLISH_URL == origin + "/goods/category?msfrom=kvb_sidenav"
    assert origin.startswith("https://") and "/" not in origin[len("https://"):]
    assert cls(None).KORVO_MANAGE_URL == cls.KORVO_MANAGE_URL


def test_uploader_class_shape(korvo_module):
    cls = korvo_module.KorvoUploader
    assert cls.__bases__ == (korvo_module.BaseUploader,)
    assert type(cls) is type(korvo_module.BaseUploader)
    assert cls.__module__ == "app.services.uploader.korvo"
    members = [k for k in vars(cls) if not k.startswith("__") or k == "__init__"]
    assert members[:4] == ["__init__", "KORVO_MANAGE_URL", "_get_title_from_file", "_js_fill_react_input"]
    assert members[-3:] == ["_dump_sku_rows", "_verify_sku_prices_set", "_check_sku_errors"]
    listing = members.index("_step_fill_title")
    assert members[listing - 1:listing + 6] == [
        "_find_file_containing", "_step_fill_title", "_step_pre_publish_fill",
        "_step_pre_publish_category_check", "_step_fill_attrs", "_step_fill_product_code",
        "_step_upload_main_images"]
    assert cls._step_publish.__qualname__ == "KorvoUploader._step_publish"
    signatures = {
        "publish_product": "(self, /, product, settings, fission_index=0, step_callback=None, "
                           "should_stop=None, check_pause=None, ask_category_continue=None)",
        "_scroll_to_step": "(self, /, step_num)",
        "_step_publish": "(self, /, product, settings=None)",
        "_wait_for_publish_success": "(self, /, old_url, timeout=45000)",
        "_wait_for_new_tab": "(self, /, timeout=30000)",
        "_handle_new_tab_page": "(self, /, new_page)",
        "_step_manage_search": "(self, /, product)",
        "_find_file_containing": "(self, /, folder, keyword, exts)",
        "_step_pre_publish_fill": "(self, /, product, settings=None, fission_index=0)",
        "_step_fill_title": "(self, /, product, fission_index=0)",
        "_step_upload_main_images": "(self, /, product, settings, fission_index)",
        "_check_sku_errors": "(self, /)",
    }
    for name, sig in signatures.items():
        assert str(inspect.signature(getattr(cls, name))) == sig, name
    with pytest.raises(TypeError):
        cls.publish_product(object(), None, {})  # self must be an uploader


def test_constructor(korvo_module):
    cls = korvo_module.KorvoUploader
    assert cls()._fetcher is None
    fetcher = object()
    assert cls(fetcher)._fetcher is fetcher
    assert cls(fetcher=fetcher)._fetcher is fetcher

    class Host(cls):
        def __init__(self, fetcher=None):
            super().__init__(fetcher)
            self.made_by_host = True

    assert Host(fetcher)._fetcher is fetcher and Host().made_by_host


IMPORT_PROBE = """
    import sys
    {prelude}
    try:
        import app.services.uploader.korvo as korvo
    except BaseException as e:
        mod = sys.modules.get("app.services.uploader.korvo")
        print(type(e).__name__, "|", e, "|", mod is None)
    else:
        print("imported | - |", korvo._SEL.VIDEO_DELETE is korvo.PLACEHOLDER)
"""


@pytest.mark.parametrize("prelude, path_kind, expect_type, expect_text", [
    # No imaging library is needed.
    ("sys.modules['PIL'] = None", "full", "imported", "-"),
    # The host's base module missing.
    ("", "no_host", "ModuleNotFoundError", "app.services.uploader.base"),
    # A base module without PLACEHOLDER: ImportError naming it.
    ("", "bad_base", "ImportError", "cannot import name 'PLACEHOLDER'"),
])
def test_import(tmp_path, prelude, path_kind, expect_type, expect_text):
    path = [HOST_ROOT, os.path.join(REPO, "host")]
    if path_kind == "no_host":
        path = [HOST_ROOT]
    elif path_kind == "bad_base":
        base = tmp_path / "app" / "services" / "uploader"
        base.mkdir(parents=True)
        (base / "base.py").write_text("class BaseUploader:\n    pass\n\ndef _natural_sort_key(s):\n    return s\n")
        path = [HOST_ROOT, str(tmp_path)]
    out = run_python(IMPORT_PROBE.format(prelude=prelude), path)
    assert out.returncode == 0, out.stderr
    kind, text, last = [p.strip() for p in out.stdout.split("|")]
    assert kind == expect_type
    assert expect_text in text
    assert last == "True"  # failed imports bind no module; a good one binds the placeholders


# ---- pause banner ---------------------------------------------------------------------------

def banners(page):
    return page.evaluate("""() => Array.from(document.querySelectorAll('#__uploader_pause_banner__'),
                                             (b) => [b.textContent, b.style.position, b.style.zIndex])""")


def test_pause_banner_shows_any_message_verbatim_once(korvo, open_korvo_form):
    page = open_korvo_form()
    korvo._show_pause_banner("已暂停")
    message = "it's \\ paused\n第二行 '); alert(1); ('"
    korvo._show_pause_banner(message)
    assert banners(page) == [[message, "fixed", "99999"]]
    assert korvo.log_lines == []
    with pytest.raises(TypeError):
        korvo._show_pause_banner(b"bytes")


def test_pause_banner_failure_is_silent(korvo, fetcher):
    fetcher._page.close()
    korvo._show_pause_banner("已暂停")
    assert korvo.log_lines == []


# ---- file search ----------------------------------------------------------------------------

IMAGE_EXTS = (".jpg", ".jpeg", ".png", ".bmp", ".webp")


@pytest.mark.parametrize("files, dirs, expected", [
    (["白底图10.jpg", "白底图2.jpg"], [], "白底图2.jpg"),            # natural order
    (["白底图.PNG"], [], "白底图.PNG"),                                # extension test ignores case
    (["白底图.gif", "主图1.jpg"], [], ""),                             # wrong kind, no keyword
    ([], ["sub"], ""),                                                  # subfolders are not searched
    (["白底图3.jpg"], ["白底图1.jpg"], "白底图3.jpg"),                # a folder named like an image is skipped
])
def test_find_file_containing(korvo, tmp_path, files, dirs, expected):
    for name in files:
        (tmp_path / name).write_bytes(b"x")
    for name in dirs:
        (tmp_path / name).mkdir()
        (tmp_path / name / "白底图9.jpg").write_bytes(b"x")
    found = korvo._find_file_containing(str(tmp_path), "白底图", IMAGE_EXTS)
    assert found == (os.path.join(str(tmp_path), expected) if expected else "")


def test_find_file_containing_arguments(korvo, tmp_path):
    assert korvo._find_file_containing(str(tmp_path / "missing"), "白底图", IMAGE_EXTS) == ""
    (tmp_path / "f.txt").write_text("x")
    assert korvo._find_file_containing(str(tmp_path / "f.txt"), "白底图", IMAGE_EXTS) == ""
    with pytest.raises(TypeError, match="exts"):
        korvo._find_file_containing(str(tmp_path), "白底图", list(IMAGE_EXTS))
