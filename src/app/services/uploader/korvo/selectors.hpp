// Selectors of the second platform's back-office pages. The module exposes them as the class
// `_SEL` (in this order); the steps use the same constants. An entry of nullptr marks an
// element this back office does not have: `_SEL` holds the host's PLACEHOLDER there.
#pragma once

#include <array>
#include <utility>

namespace korvo::sel {

// product-list search
inline constexpr const char* SEARCH_INPUT = R"(input[data-testid="beast-core-input-htmlInput"][placeholder*="商品"])";
// SEARCH_FIRST_ITEM repeats this tbody selector with tr:first-child added, so a change to the
// table's test id has to be made in both.
inline constexpr const char* SEARCH_RESULT_LIST = R"(tbody[data-testid="beast-core-table-middle-tbody"])";
inline constexpr const char* SEARCH_FIRST_ITEM = R"(tbody[data-testid="beast-core-table-middle-tbody"] tr:first-child)";
// This is the table's empty-state element; a search step can tell "no match" from "still loading"
// by which of this or the first row appears.
inline constexpr const char* SEARCH_EMPTY = R"([data-testid="beast-core-table-empty"])";
// publish-similar dialog
inline constexpr const char* PUBLISH_SIMILAR_BTN = R"(a[href*="goods_add"]:has-text("发布相似品"))";
// Drops the href condition of PUBLISH_SIMILAR_BTN, so it matches any link carrying the same text.
inline constexpr const char* PUBLISH_SIMILAR_FALLBACK = R"(a:has-text("发布相似品"))";
// VIDEO_CROP_MODAL uses the same wrapper test id narrowed by its text; with both dialogs open,
// this selector matches either.
inline constexpr const char* SIMILAR_POPUP = R"(div[data-testid="beast-core-modal-innerWrapper"])";
// The entries using CBX_, SPP_ or BTN_ class names match the exact class string, unlike the
// test-id and tracking-id entries. A class rename on the page stops them matching.
inline constexpr const char* SIMILAR_FIRST_OPTION = R"(input[type="checkbox"].CBX_input_5-188-0)";
inline constexpr const char* SIMILAR_CONFIRM_BTN = R"(button[data-tracking-viewid="el_release_similar_pop_ups"])";
// category page (older form)
inline constexpr const char* KORVO_PRE_PUBLISH_URL = BACKOFFICE_ORIGIN "/goods/category?msfrom=kvb_sidenav";
// Same test id as SEARCH_INPUT without its placeholder filter, so it matches any input of that
// kind on the page. SPEC_C_INPUT is the identical string and relies on being scoped to a row.
inline constexpr const char* PRE_PUBLISH_SEARCH_INPUT = R"(input[data-testid="beast-core-input-htmlInput"])";
inline constexpr const char* PRE_PUBLISH_DROPDOWN = R"(ul.SPP_outerWrapper_5-188-0)";
inline constexpr const char* PRE_PUBLISH_DROPDOWN_ITEM = R"(li.SPP_searchItem_5-188-0)";
inline constexpr const char* PRE_PUBLISH_CONFIRM_BTN = R"(button[data-e2e-id="e2e-publish-button"])";
// category page (newer and tabbed forms)
inline constexpr const char* PRE_PUBLISH_NEW_CAROUSEL = R"(#goodsCarouselId)";
inline constexpr const char* PRE_PUBLISH_THIRD_TAB = R"([data-tracking-click-viewid="cate_tree_tab"])";
inline constexpr const char* PRE_PUBLISH_NEW_FILE_INPUT = R"(input[data-tracking-click-viewid="local_upload"])";
// Scoped under #goodsNameId, so it picks the title input out of the many inputs sharing this test
// id.
inline constexpr const char* PRE_PUBLISH_NEW_TITLE_INPUT = R"(#goodsNameId input[data-testid="beast-core-input-htmlInput"])";
inline constexpr const char* PRE_PUBLISH_NEW_NEXT_BTN = R"(#bottomSubmitBtnId)";
// category cards, manual category dialog, image box of the newer form's carousel
inline constexpr const char* PRE_PUBLISH_NEW_CATEGORY_LIST = R"(.catePredictList_content__2l3w2)";
// The category card and list classes end in generated-looking suffixes. They are matched
// literally, as are DETAIL_DELETE_BTN's and PRE_PUBLISH_MANUAL_CAT_SELECTED_TEXT's.
inline constexpr const char* PRE_PUBLISH_NEW_CATEGORY_ITEM = R"(.cateItemCard_chooseCategory__25S_M)";
inline constexpr const char* PRE_PUBLISH_NEW_MORE_REC_BTN = R"(button[data-tracking-viewid="view_more_recommendations"])";
inline constexpr const char* PRE_PUBLISH_NEW_MANUAL_CAT_BTN = R"(button[data-tracking-viewid="manually_select_product_category"])";
inline constexpr const char* PRE_PUBLISH_MANUAL_SEARCH_INPUT = R"(input[placeholder="请输入关键词搜索分类"])";
inline constexpr const char* PRE_PUBLISH_MANUAL_CAT_ITEM = R"(li[data-tracking-click-viewid="cate_item"])";
inline constexpr const char* PRE_PUBLISH_MANUAL_CONFIRM_BTN = R"(button[data-tracking-click-viewid="cate_confirm"])";
inline constexpr const char* PRE_PUBLISH_MANUAL_CAT_SELECTED_TEXT = R"(.cate-select-desc_cateText__1L5V7)";
// PRE_PUBLISH_NEW_CAROUSEL with a descendant part, so it only matches inside the newer form's
// carousel.
inline constexpr const char* PRE_PUBLISH_MAIN_IMAGE_BOX = R"(#goodsCarouselId .image-box)";
// form inputs
inline constexpr const char* TITLE_INPUT = R"(input[data-tracking-click-viewid="title_input_area"])";
inline constexpr const char* PRODUCT_CODE_INPUT = R"(input[data-tracking-click-viewid="goods_sn_input"])";
// main images
inline constexpr const char* MAIN_IMAGE_AREA = R"([id="basic.carousel_gallery"])";
// Left null but still listed in kAll, so the exposed set keeps every name and the count checked
// below.
inline constexpr const char* MAIN_IMAGE_DELETE = nullptr;
inline constexpr const char* MAIN_IMAGE_UPLOAD_BTN = R"([id="basic.carousel_gallery"] button:has-text("上传图片"))";
inline constexpr const char* MAIN_IMAGE_FILE_INPUT = R"([id="basic.carousel_gallery"] input[data-tracking-click-viewid="carousel_img_localfile_upload"])";
inline constexpr const char* MAIN_IMAGE_ENTER = R"([id="basic.carousel_gallery"] .upload-entry)";
inline constexpr const char* MAIN_IMAGE_3_4_BTN = nullptr;
// main video
inline constexpr const char* VIDEO_AREA = R"(#basic\.explanation_video)";
inline constexpr const char* VIDEO_DELETE = nullptr;
inline constexpr const char* VIDEO_UPLOAD_BTN = R"(#basic\.explanation_video button:has-text("上传视频"))";
inline constexpr const char* VIDEO_UPLOAD_ENTER = R"(#basic\.explanation_video .upload-entry)";
inline constexpr const char* VIDEO_FILE_INPUT = R"(#basic\.explanation_video input[data-tracking-click-viewid="intro_video_localfile_upload"])";
// white-background image
inline constexpr const char* WHITE_BG_AREA = R"([data-tracking-impr-viewid="upload_white_bg_img"])";
// Matches any <i> whose class contains DeleteIcon. DETAIL_DELETE_BTN instead needs one exact
// class.
inline constexpr const char* WHITE_BG_DELETE = R"([data-tracking-impr-viewid="upload_white_bg_img"] i[class*="DeleteIcon"])";
inline constexpr const char* WHITE_BG_UPLOAD_BTN = R"([data-tracking-impr-viewid="upload_white_bg_img"] .upload-entry)";
inline constexpr const char* WHITE_BG_FILE_INPUT = R"([data-tracking-impr-viewid="upload_white_bg_img"] input[data-tracking-click-viewid="white_bg_img_localfile_upload"])";
// long image
inline constexpr const char* LONG_IMAGE_AREA = R"([data-tracking-impr-viewid="upload_long_img"])";
// The one file input entry chosen by type alone; every other upload entry is picked by its
// tracking id.
inline constexpr const char* LONG_IMAGE_FILE_INPUT = R"([data-tracking-impr-viewid="upload_long_img"] input[type="file"])";
// detail images
inline constexpr const char* DETAIL_IMAGE_AREA = R"(.decoration-container)";
inline constexpr const char* DETAIL_DELETE_BTN = R"(.decoration-container i.DeleteIcon_v2_delete__kLVDO)";
inline constexpr const char* DETAIL_UPLOAD_BTN = R"(.decoration-container button:has-text("上传图片"))";
inline constexpr const char* DETAIL_FILE_INPUT = R"(.decoration-container input[data-tracking-click-viewid="detail_img_localfile_upload"])";
// spec blocks
inline constexpr const char* SPEC_CONTAINERS = R"(.property-container-v2)";
// A row needs both classes; SPEC_A_ROWS counting above zero in the first block is what makes that
// block a colour block.
inline constexpr const char* SPEC_A_ROWS = R"(.new-color-standard.show-note)";
// Unscoped, like the other SPEC_A_, SPEC_B_ and SPEC_C_ row parts. They are meant to be looked up
// inside a block or row locator; from the page they would match in every block.
inline constexpr const char* SPEC_A_NAME_INPUT = R"(input[placeholder="选择或输入主色"])";
inline constexpr const char* SPEC_A_NOTE_INPUT = R"(input[placeholder="备注"])";
// The same string as SPEC_C_DELETE_LINK; the block they are searched in keeps them apart.
inline constexpr const char* SPEC_A_DELETE_LINK = R"(a[data-testid="beast-core-button-link"]:has-text("删除"))";
inline constexpr const char* SPEC_A_FILE_INPUT = R"(button:has-text("本地上传") input[type="file"])";
inline constexpr const char* SPEC_B_ITEMS = R"(label.CBX_checkbox_5-188-0)";
// Reaches the custom size box by its parent chain (.custom > div > label), so a change in that
// nesting stops it matching.
inline constexpr const char* SPEC_B_CUSTOM_CHECKBOX = R"(.package-item-container.custom > div > label.CBX_checkbox_5-188-0)";
inline constexpr const char* SPEC_B_CUSTOM_INPUT = R"(input[placeholder="自定义尺码"])";
// Also the class of the custom size container in SPEC_B_CUSTOM_CHECKBOX, so inside a size block
// this selector matches the custom size entry.
inline constexpr const char* SPEC_C_ROWS = R"(.package-item-container.custom)";
inline constexpr const char* SPEC_C_INPUT = R"(input[data-testid="beast-core-input-htmlInput"])";
inline constexpr const char* SPEC_C_DELETE_LINK = R"(a[data-testid="beast-core-button-link"]:has-text("删除"))";
inline constexpr const char* SPEC_C_ADD_BTN = R"(a:has-text("添加定制规格"))";
inline constexpr const char* SPEC_IMAGE_CHECKBOX = R"(.goods-spec-check label[data-testid="beast-core-checkbox"])";
inline constexpr const char* SPEC_ADD_TYPE_BTN_KRV = R"(button:has-text("添加规格类型"))";
inline constexpr const char* SPEC_TYPE2_NOTE_INPUT = R"(input[placeholder="请输入备注"])";
// The SPEC_TYPE2_ entries are prefixed with .property-container-v2, so they can be used from the
// page and still stay inside spec blocks.
inline constexpr const char* SPEC_TYPE2_CUSTOM_CONTAINER = R"(.property-container-v2 .package-item-container.custom)";
inline constexpr const char* SPEC_TYPE2_CUSTOM_CHECKBOX = R"(.property-container-v2 .package-item-container.custom label[data-testid="beast-core-checkbox"])";
inline constexpr const char* SPEC_TYPE2_CUSTOM_INPUT = R"(.property-container-v2 .package-item-container.custom input[data-testid="beast-core-input-htmlInput"])";
inline constexpr const char* SPEC_TYPE2_SELECT_ALL = R"(.property-container-v2 label:has-text("全选"))";
// price and stock (batch-set row above the SKU table)
inline constexpr const char* STOCK_INPUT = R"(.batch-set.quantity input[placeholder="库存"])";
// Both price inputs share the container class and differ only by placeholder text.
inline constexpr const char* PRICE_INPUT = R"(.batch-set.beast-batch-input-price input[placeholder="拼单价"])";
inline constexpr const char* SINGLE_PRICE_INPUT = R"(.batch-set.beast-batch-input-price input[placeholder="单买价"])";
// Matched by button text anywhere on the page.
inline constexpr const char* BATCH_PRICE_BTN = R"(button:has-text("批量设置"))";
inline constexpr const char* REFERENCE_PRICE_INPUT = R"(input[data-tracking-click-viewid="goods_advice_price"])";
inline constexpr const char* COUNT_DISCOUNT_INPUT = R"([data-tracking-viewid="count_discount"])";
// publishing
inline constexpr const char* PUBLISH_BTN = R"(#submit_button)";
// Narrowed by the dialog's text, so a different modal sharing the wrapper test id is not taken for
// the crop dialog.
inline constexpr const char* VIDEO_CROP_MODAL = R"(div[data-testid="beast-core-modal-innerWrapper"]:has-text("裁剪视频"))";
inline constexpr const char* VIDEO_CROP_CONFIRM = R"(button[data-tracking-viewid="make_sure"])";
inline constexpr const char* PUBLISH_CONFIRM_BTN = nullptr;
inline constexpr const char* PUBLISH_SUCCESS = R"(.submit-success-tip .success-title)";
// Any button with this text anywhere on the page matches, not only one inside a notification.
inline constexpr const char* PUBLISH_NOTIFICATION_CONTINUE = R"(button:has-text("继续"))";
// size chart
inline constexpr const char* SIZE_CHART_AREA = R"([id="sizeTable"])";
inline constexpr const char* SIZE_CHART_DISABLE = R"(a[data-tracking-click-viewid="disable_size_chart"])";
// The popover and its button are both found by the same text, so a change to that text breaks both
// entries.
inline constexpr const char* SIZE_CHART_CONFIRM_POPUP = R"(div[data-testid="beast-core-popover"]:has-text("确认停用"))";
inline constexpr const char* SIZE_CHART_CONFIRM_BTN = R"(button.BTN_primary_5-188-0:has-text("确认停用"))";

// #name turns the argument into its spelling, so each pair holds the constant's own name and
// value. KV_SEL(PUBLISH_BTN), for example, gives {"PUBLISH_BTN", "#submit_button"}, and the two
// cannot drift apart.
#define KV_SEL(name) std::pair<const char*, const char*>{#name, name}
// The element type and count are deduced from the initializer. The order follows the declarations
// above, and it is the order the exposed class gets. A new constant has to be added here as well
// as declared. KORVO_PRE_PUBLISH_URL is a page address rather than a selector; it is built by
// literal concatenation, so BACKOFFICE_ORIGIN must be a string-literal macro defined before this
// header is included.
inline constexpr std::array kAll = {
    KV_SEL(SEARCH_INPUT), KV_SEL(SEARCH_RESULT_LIST), KV_SEL(SEARCH_FIRST_ITEM),
    KV_SEL(SEARCH_EMPTY), KV_SEL(PUBLISH_SIMILAR_BTN), KV_SEL(PUBLISH_SIMILAR_FALLBACK),
    KV_SEL(SIMILAR_POPUP), KV_SEL(SIMILAR_FIRST_OPTION), KV_SEL(SIMILAR_CONFIRM_BTN),
    KV_SEL(KORVO_PRE_PUBLISH_URL), KV_SEL(PRE_PUBLISH_SEARCH_INPUT), KV_SEL(PRE_PUBLISH_DROPDOWN),
    KV_SEL(PRE_PUBLISH_DROPDOWN_ITEM), KV_SEL(PRE_PUBLISH_CONFIRM_BTN),
    KV_SEL(PRE_PUBLISH_NEW_CAROUSEL), KV_SEL(PRE_PUBLISH_THIRD_TAB),
    KV_SEL(PRE_PUBLISH_NEW_FILE_INPUT), KV_SEL(PRE_PUBLISH_NEW_TITLE_INPUT),
    KV_SEL(PRE_PUBLISH_NEW_NEXT_BTN), KV_SEL(PRE_PUBLISH_NEW_CATEGORY_LIST),
    KV_SEL(PRE_PUBLISH_NEW_CATEGORY_ITEM), KV_SEL(PRE_PUBLISH_NEW_MORE_REC_BTN),
    KV_SEL(PRE_PUBLISH_NEW_MANUAL_CAT_BTN), KV_SEL(PRE_PUBLISH_MANUAL_SEARCH_INPUT),
    KV_SEL(PRE_PUBLISH_MANUAL_CAT_ITEM), KV_SEL(PRE_PUBLISH_MANUAL_CONFIRM_BTN),
    KV_SEL(PRE_PUBLISH_MANUAL_CAT_SELECTED_TEXT), KV_SEL(PRE_PUBLISH_MAIN_IMAGE_BOX),
    KV_SEL(TITLE_INPUT), KV_SEL(PRODUCT_CODE_INPUT), KV_SEL(MAIN_IMAGE_AREA),
    KV_SEL(MAIN_IMAGE_DELETE), KV_SEL(MAIN_IMAGE_UPLOAD_BTN), KV_SEL(MAIN_IMAGE_FILE_INPUT),
    KV_SEL(MAIN_IMAGE_ENTER), KV_SEL(MAIN_IMAGE_3_4_BTN), KV_SEL(VIDEO_AREA), KV_SEL(VIDEO_DELETE),
    KV_SEL(VIDEO_UPLOAD_BTN), KV_SEL(VIDEO_UPLOAD_ENTER), KV_SEL(VIDEO_FILE_INPUT),
    KV_SEL(WHITE_BG_AREA), KV_SEL(WHITE_BG_DELETE), KV_SEL(WHITE_BG_UPLOAD_BTN),
    KV_SEL(WHITE_BG_FILE_INPUT), KV_SEL(LONG_IMAGE_AREA), KV_SEL(LONG_IMAGE_FILE_INPUT),
    KV_SEL(DETAIL_IMAGE_AREA), KV_SEL(DETAIL_DELETE_BTN), KV_SEL(DETAIL_UPLOAD_BTN),
    KV_SEL(DETAIL_FILE_INPUT), KV_SEL(SPEC_CONTAINERS), KV_SEL(SPEC_A_ROWS),
    KV_SEL(SPEC_A_NAME_INPUT), KV_SEL(SPEC_A_NOTE_INPUT), KV_SEL(SPEC_A_DELETE_LINK),
    KV_SEL(SPEC_A_FILE_INPUT), KV_SEL(SPEC_B_ITEMS), KV_SEL(SPEC_B_CUSTOM_CHECKBOX),
    KV_SEL(SPEC_B_CUSTOM_INPUT), KV_SEL(SPEC_C_ROWS), KV_SEL(SPEC_C_INPUT),
    KV_SEL(SPEC_C_DELETE_LINK), KV_SEL(SPEC_C_ADD_BTN), KV_SEL(SPEC_IMAGE_CHECKBOX),
    KV_SEL(SPEC_ADD_TYPE_BTN_KRV), KV_SEL(SPEC_TYPE2_NOTE_INPUT),
    KV_SEL(SPEC_TYPE2_CUSTOM_CONTAINER), KV_SEL(SPEC_TYPE2_CUSTOM_CHECKBOX),
    KV_SEL(SPEC_TYPE2_CUSTOM_INPUT), KV_SEL(SPEC_TYPE2_SELECT_ALL), KV_SEL(STOCK_INPUT),
    KV_SEL(PRICE_INPUT), KV_SEL(SINGLE_PRICE_INPUT), KV_SEL(BATCH_PRICE_BTN),
    KV_SEL(REFERENCE_PRICE_INPUT), KV_SEL(COUNT_DISCOUNT_INPUT), KV_SEL(PUBLISH_BTN),
    KV_SEL(VIDEO_CROP_MODAL), KV_SEL(VIDEO_CROP_CONFIRM), KV_SEL(PUBLISH_CONFIRM_BTN),
    KV_SEL(PUBLISH_SUCCESS), KV_SEL(PUBLISH_NOTIFICATION_CONTINUE), KV_SEL(SIZE_CHART_AREA),
    KV_SEL(SIZE_CHART_DISABLE), KV_SEL(SIZE_CHART_CONFIRM_POPUP), KV_SEL(SIZE_CHART_CONFIRM_BTN),
};
#undef KV_SEL
// Fails the build when an entry is added to or dropped from kAll without this count being changed.
// It cannot catch a declared constant that kAll omits.
static_assert(kAll.size() == 87);

}  // namespace korvo::sel
