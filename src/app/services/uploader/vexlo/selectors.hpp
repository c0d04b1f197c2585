// Selectors of the first platform's back-office pages. The module exposes them as the
// class `_SEL` (in this order); the steps use the same constants.
#pragma once

#include <array>
#include <utility>

namespace vexlo::sel {

// product-list search
inline constexpr const char* SEARCH_INPUT = R"(input[placeholder="搜索商品名称/ID"])";
// The result list is the table body itself; SEARCH_FIRST_ITEM narrows it to a row.
inline constexpr const char* SEARCH_RESULT_LIST = R"(.ecom-g-table-tbody)";
// :first-child only matches when the row is the first child element of the body, so any other
// element placed before it leaves nothing matched.
inline constexpr const char* SEARCH_FIRST_ITEM = R"(.ecom-g-table-tbody tr.ecom-g-table-row:first-child)";
// Not scoped to the search table: any empty-state element on the page matches.
inline constexpr const char* SEARCH_EMPTY = R"(.ecom-g-empty)";
// pre-publish page
inline constexpr const char* PRE_PUBLISH_MAIN_IMG_UPLOAD = R"(.index-module_batchImageUpload__JtBRX)";
// Same string as TITLE_INPUT; both are exported under their own names.
inline constexpr const char* PRE_PUBLISH_TITLE_INPUT = R"(#pg-title-input)";
// :not([disabled]) limits the match to enabled primary buttons, anywhere on the page.
inline constexpr const char* PRE_PUBLISH_NEXT_BTN = R"(button.ecom-g-btn.ecom-g-btn-primary:not([disabled]))";
inline constexpr const char* PRE_PUBLISH_CAT_SELECTOR = R"(.styles_categorySelectorV2__JSZAs)";
// Matches the selected item only inside the styles_recommendContainer__aDtWR container.
inline constexpr const char* PRE_PUBLISH_CAT_SELECTED = R"(.styles_recommendContainer__aDtWR .styles_itemSelected__TtKpX)";
// :has-text is a Playwright pseudo-class that matches elements whose text contains the given
// string, ignoring case.
inline constexpr const char* PRE_PUBLISH_CAT_MORE_BTN = R"(button:has-text("更多推荐"))";
// publish-similar dialog
inline constexpr const char* PUBLISH_SIMILAR_BTN = R"(a:has-text("发布相似品"))";
// Same text as PUBLISH_SIMILAR_BTN, matched on a button and not on a link.
inline constexpr const char* PUBLISH_SIMILAR_FALLBACK = R"(button:has-text("发布相似品"))";
inline constexpr const char* SIMILAR_POPUP = R"(div.ecom-g-modal-content)";
// Matches every radio input inside the dialog content; nothing in the selector restricts it to the
// first one.
inline constexpr const char* SIMILAR_FIRST_OPTION = R"(div.ecom-g-modal-content input.ecom-g-radio-input)";
// PUBLISH_CONFIRM_BTN holds the same string, so both match the primary button of whichever dialog
// footer is on the page.
inline constexpr const char* SIMILAR_CONFIRM_BTN = R"(div.ecom-g-modal-footer button.ecom-g-btn.ecom-g-btn-primary)";
// form inputs
inline constexpr const char* TITLE_INPUT = R"(#pg-title-input)";
// *= matches the placeholder as a substring, so a longer placeholder text still matches.
inline constexpr const char* SHORT_TITLE_INPUT = R"(input.ecom-g-input[placeholder*="建议填写简明准确的标题"])";
// Fields are found through their attr-field-id attribute, and the input must sit inside the
// element of that field.
inline constexpr const char* PRODUCT_CODE_INPUT = R"([attr-field-id="货号"] input.ecom-g-input)";
inline constexpr const char* REQUIRED_ONLY_SWITCH = R"(div.styles_actions__O6PAM button[role="switch"])";
// main images
inline constexpr const char* MAIN_IMAGE_AREA = R"([attr-field-id="主图"])";
// :has(use[href=...]) keeps only action containers that hold a reference to the #icon-shanchu
// symbol. MAIN_IMAGE_3_4_DELETE, WHITE_BG_DELETE and DETAIL_DELETE_BTN use the same reference.
inline constexpr const char* MAIN_IMAGE_DELETE = R"([attr-field-id="主图"] div.index-module_actionAfter__MtUIB:has(use[href="#icon-shanchu"]))";
inline constexpr const char* MAIN_IMAGE_UPLOAD_BTN = R"([attr-field-id="主图"] .index-module_batchImageUpload__JtBRX)";
// The file input is scoped to its field, so each upload area has its own; the 3:4 area has no such
// entry.
inline constexpr const char* MAIN_IMAGE_FILE_INPUT = R"([attr-field-id="主图"] input[type="file"])";
// 3:4 main images
inline constexpr const char* MAIN_IMAGE_3_4_AREA = R"([attr-field-id="主图3:4"])";
inline constexpr const char* MAIN_IMAGE_3_4_DELETE = R"([attr-field-id="主图3:4"] div.index-module_actionAfter__MtUIB:has(use[href="#icon-shanchu"]))";
inline constexpr const char* MAIN_IMAGE_3_4_UPLOAD_BTN = R"([attr-field-id="主图3:4"] .index-module_batchImageUpload__JtBRX)";
// video
inline constexpr const char* VIDEO_AREA = R"([attr-field-id="主图视频"])";
// :last-child picks the last item of the mask in the video field.
inline constexpr const char* VIDEO_DELETE = R"([attr-field-id="主图视频"] .styles_item-mask__vL0tj .styles_item-mask-item__SSwT2:last-child)";
inline constexpr const char* VIDEO_UPLOAD_BTN = R"([attr-field-id="主图视频"] .styles_upload__video)";
inline constexpr const char* VIDEO_FILE_INPUT = R"([attr-field-id="主图视频"] input[type="file"])";
// white background
inline constexpr const char* WHITE_BG_AREA = R"([attr-field-id="白底图"])";
// Not scoped by field id. It matches only inside a popover that lacks the hidden class, so it
// finds nothing until a popover is open.
inline constexpr const char* WHITE_BG_DELETE = R"(.ecom-g-popover:not(.ecom-g-popover-hidden) .index-module_actionAfter__MtUIB:has(use[href="#icon-shanchu"]))";
inline constexpr const char* WHITE_BG_UPLOAD_BTN = R"([attr-field-id="白底图"] .index-module_batchImageUpload__JtBRX)";
inline constexpr const char* WHITE_BG_FILE_INPUT = R"([attr-field-id="白底图"] input[type="file"])";
// detail images
inline constexpr const char* DETAIL_IMAGE_AREA = R"([attr-field-id="商品详情"])";
// Matches the use element itself, not a clickable container around it.
inline constexpr const char* DETAIL_DELETE_BTN = R"([attr-field-id="商品详情"] use[href="#icon-shanchu"])";
// The detail upload button and its file input are found page-wide, not under the detail field.
inline constexpr const char* DETAIL_UPLOAD_BTN = R"(.styles_uploadButton__wz5he)";
inline constexpr const char* DETAIL_FILE_INPUT = R"(.styles_uploadButton__wz5he input[type="file"])";
// specs
inline constexpr const char* SPEC_AREA = R"([attr-field-id="商品规格"])";
// Controls here are told apart by the value of their data-kora attribute.
inline constexpr const char* SPEC_DELETE_BTN = R"([attr-field-id="商品规格"] span[data-kora="删除规格值"])";
inline constexpr const char* SPEC_INPUT = R"([attr-field-id="商品规格"] input.ecom-g-input)";
// The :not() part keeps only the dropdowns that are open.
inline constexpr const char* SPEC_DROPDOWN = R"(.ecom-g-select-dropdown:not(.ecom-g-select-dropdown-hidden))";
// SPEC_ADD_TYPE_BTN has the same text but is page-wide; this one must sit inside the spec field.
inline constexpr const char* SPEC_CREATE_TYPE = R"([attr-field-id="商品规格"] button:has-text("添加规格类型"))";
// [class*=...] matches any class attribute containing the substring, so whatever follows it in the
// class name does not matter.
inline constexpr const char* SPEC_PREVIEW_UPLOAD = R"([class*="style_imgUpload"] input[type="file"])";
inline constexpr const char* SPEC_POPUP_CREATE_LINK = R"(.styles_newSKU__o94gg a)";
inline constexpr const char* SPEC_POPUP_NAME_INPUT = R"(input[placeholder="请输入规格值"])";
inline constexpr const char* SPEC_POPUP_CONFIRM = R"(span[data-kora="确认"])";
inline constexpr const char* SPEC_POPUP_CANCEL = R"(span[data-kora="取消"])";
// The switch button is looked for only inside the container matched by SPEC_SMART_ASSISTANT.
inline constexpr const char* SPEC_SWITCH_MANUAL_BTN = R"([data-testid="sku-info-smart-assistant"] [class*="style_switchButton"])";
inline constexpr const char* SPEC_SMART_ASSISTANT = R"([data-testid="sku-info-smart-assistant"])";
inline constexpr const char* SPEC_POPUP_OK_BTN = R"(.styles_popupFooter__O9rRA button.ecom-g-btn-primary)";
// The commas make a list, so an element matching any of the three selectors counts. The last one
// matches any element with a class containing "close" inside an element with a class containing
// "preview".
inline constexpr const char* SPEC_PREVIEW_POPUP_CLOSE = R"(.ecom-g-modal-close, .styles_closeBtn__e8Ed6, [class*="preview"] [class*="close"])";
// SPEC_INLINE_CASCADER, SPEC_INLINE_INPUT and SPEC_TEXT_INLINE_INPUT all look inside this slot.
inline constexpr const char* SPEC_INLINE_CREATE_SLOT = R"(div.style_forCreate__c19CW)";
inline constexpr const char* SPEC_INLINE_CASCADER = R"(div.style_forCreate__c19CW .ecom-g-cascader)";
inline constexpr const char* SPEC_INLINE_INPUT = R"(div.style_forCreate__c19CW input)";
inline constexpr const char* SPEC_CASCADER_POPUP = R"(.ecom-g-cascader-menus.styles_cascaderPopup__fgDlb)";
// The left and right menus are the first and last ul children, so with a single menu both name the
// same element.
inline constexpr const char* SPEC_CASCADER_LEFT_MENU = R"(.ecom-g-cascader-menus ul.ecom-g-cascader-menu:first-child)";
inline constexpr const char* SPEC_CASCADER_RIGHT_MENU = R"(.ecom-g-cascader-menus ul.ecom-g-cascader-menu:last-child)";
inline constexpr const char* SPEC_CASCADER_LEFT_ITEM = R"(li.ecom-g-cascader-menu-item-expand)";
inline constexpr const char* SPEC_CASCADER_RIGHT_ITEM = R"(li.ecom-g-cascader-menu-item)";
// A bare class selector with no container, so it matches checkbox inputs anywhere on the page.
inline constexpr const char* SPEC_CASCADER_CHECKBOX = R"(input.ecom-g-checkbox-input)";
inline constexpr const char* SPEC_ADD_TYPE_BTN = R"(button:has-text("添加规格类型"))";
inline constexpr const char* SPEC_IMAGE_SWITCH = R"(.style_specPic__FXbfy button[role="switch"])";
// Narrower than SPEC_INLINE_INPUT: it matches only text-type inputs in the slot.
inline constexpr const char* SPEC_TEXT_INLINE_INPUT = R"(div.style_forCreate__c19CW input[type="text"])";
// A second cascader popup, told apart from SPEC_CASCADER_POPUP by its styles_popupBlock__vjLB2
// class.
inline constexpr const char* SPEC_CASCADER_POPUP_V2 = R"(.ecom-g-cascader-menus.styles_popupBlock__vjLB2)";
inline constexpr const char* SPEC_CASCADER_LEFT_COL_V2 = R"(.styles_leftColumn__Stv38)";
inline constexpr const char* SPEC_CASCADER_LEFT_ITEM_V2 = R"(.styles_leftItem__pRdkI)";
inline constexpr const char* SPEC_CASCADER_RIGHT_COL_V2 = R"(.styles_rightColumn__LYhGY)";
inline constexpr const char* SPEC_CASCADER_RIGHT_ITEM_V2 = R"(.styles_groupItem__l3XDn)";
// price and stock
inline constexpr const char* PRICE_INPUT = R"(input.ecom-g-input[placeholder="价格"])";
inline constexpr const char* STOCK_INPUT = R"(input.ecom-g-input-number-input[placeholder="现货库存"])";
// Matched by button text alone, so any button on the page whose text contains it matches.
inline constexpr const char* BATCH_PRICE_BTN = R"(button:has-text("批量设置"))";
// listing status
inline constexpr const char* STATUS_ONLINE = R"([attr-field-id="商品状态"] label.ecom-g-radio-wrapper:first-child)";
inline constexpr const char* STATUS_OFFLINE = R"([attr-field-id="商品状态"] label.ecom-g-radio-wrapper:last-child)";
// publish
inline constexpr const char* PUBLISH_BTN = R"(button:has-text("发布商品"))";
inline constexpr const char* PUBLISH_CONFIRM_BTN = R"(div.ecom-g-modal-footer button.ecom-g-btn.ecom-g-btn-primary)";
// text= is the Playwright text selector and matches an element by its visible text.
inline constexpr const char* PUBLISH_SUCCESS = R"(text=商品提交成功)";
// Matched by a data-btm value alone.
inline constexpr const char* PUBLISH_NOTIFICATION_CONTINUE = R"(div[data-btm="d48384"])";

// #name stringizes the argument, so VX_SEL(PRICE_INPUT) becomes {"PRICE_INPUT", PRICE_INPUT},
// pairing each name of a constant with its value.
#define VX_SEL(name) std::pair<const char*, const char*>{#name, name}
// The element type and the size are deduced from the initializer. This order is the attribute
// order of _SEL.
inline constexpr std::array kAll = {
    VX_SEL(SEARCH_INPUT), VX_SEL(SEARCH_RESULT_LIST), VX_SEL(SEARCH_FIRST_ITEM),
    VX_SEL(SEARCH_EMPTY), VX_SEL(PRE_PUBLISH_MAIN_IMG_UPLOAD), VX_SEL(PRE_PUBLISH_TITLE_INPUT),
    VX_SEL(PRE_PUBLISH_NEXT_BTN), VX_SEL(PRE_PUBLISH_CAT_SELECTOR),
    VX_SEL(PRE_PUBLISH_CAT_SELECTED), VX_SEL(PRE_PUBLISH_CAT_MORE_BTN),
    VX_SEL(PUBLISH_SIMILAR_BTN), VX_SEL(PUBLISH_SIMILAR_FALLBACK), VX_SEL(SIMILAR_POPUP),
    VX_SEL(SIMILAR_FIRST_OPTION), VX_SEL(SIMILAR_CONFIRM_BTN), VX_SEL(TITLE_INPUT),
    VX_SEL(SHORT_TITLE_INPUT), VX_SEL(PRODUCT_CODE_INPUT), VX_SEL(REQUIRED_ONLY_SWITCH),
    VX_SEL(MAIN_IMAGE_AREA), VX_SEL(MAIN_IMAGE_DELETE), VX_SEL(MAIN_IMAGE_UPLOAD_BTN),
    VX_SEL(MAIN_IMAGE_FILE_INPUT), VX_SEL(MAIN_IMAGE_3_4_AREA), VX_SEL(MAIN_IMAGE_3_4_DELETE),
    VX_SEL(MAIN_IMAGE_3_4_UPLOAD_BTN), VX_SEL(VIDEO_AREA), VX_SEL(VIDEO_DELETE),
    VX_SEL(VIDEO_UPLOAD_BTN), VX_SEL(VIDEO_FILE_INPUT), VX_SEL(WHITE_BG_AREA),
    VX_SEL(WHITE_BG_DELETE), VX_SEL(WHITE_BG_UPLOAD_BTN), VX_SEL(WHITE_BG_FILE_INPUT),
    VX_SEL(DETAIL_IMAGE_AREA), VX_SEL(DETAIL_DELETE_BTN), VX_SEL(DETAIL_UPLOAD_BTN),
    VX_SEL(DETAIL_FILE_INPUT), VX_SEL(SPEC_AREA), VX_SEL(SPEC_DELETE_BTN), VX_SEL(SPEC_INPUT),
    VX_SEL(SPEC_DROPDOWN), VX_SEL(SPEC_CREATE_TYPE), VX_SEL(SPEC_PREVIEW_UPLOAD),
    VX_SEL(SPEC_POPUP_CREATE_LINK), VX_SEL(SPEC_POPUP_NAME_INPUT), VX_SEL(SPEC_POPUP_CONFIRM),
    VX_SEL(SPEC_POPUP_CANCEL), VX_SEL(SPEC_SWITCH_MANUAL_BTN), VX_SEL(SPEC_SMART_ASSISTANT),
    VX_SEL(SPEC_POPUP_OK_BTN), VX_SEL(SPEC_PREVIEW_POPUP_CLOSE), VX_SEL(SPEC_INLINE_CREATE_SLOT),
    VX_SEL(SPEC_INLINE_CASCADER), VX_SEL(SPEC_INLINE_INPUT), VX_SEL(SPEC_CASCADER_POPUP),
    VX_SEL(SPEC_CASCADER_LEFT_MENU), VX_SEL(SPEC_CASCADER_RIGHT_MENU),
    VX_SEL(SPEC_CASCADER_LEFT_ITEM), VX_SEL(SPEC_CASCADER_RIGHT_ITEM),
    VX_SEL(SPEC_CASCADER_CHECKBOX), VX_SEL(SPEC_ADD_TYPE_BTN), VX_SEL(SPEC_IMAGE_SWITCH),
    VX_SEL(SPEC_TEXT_INLINE_INPUT), VX_SEL(SPEC_CASCADER_POPUP_V2),
    VX_SEL(SPEC_CASCADER_LEFT_COL_V2), VX_SEL(SPEC_CASCADER_LEFT_ITEM_V2),
    VX_SEL(SPEC_CASCADER_RIGHT_COL_V2), VX_SEL(SPEC_CASCADER_RIGHT_ITEM_V2), VX_SEL(PRICE_INPUT),
    VX_SEL(STOCK_INPUT), VX_SEL(BATCH_PRICE_BTN), VX_SEL(STATUS_ONLINE), VX_SEL(STATUS_OFFLINE),
    VX_SEL(PUBLISH_BTN), VX_SEL(PUBLISH_CONFIRM_BTN), VX_SEL(PUBLISH_SUCCESS),
    VX_SEL(PUBLISH_NOTIFICATION_CONTINUE),
};
#undef VX_SEL
// Counts the entries of kAll. A change to the list needs this number changed with it, but a new
// constant left out of kAll is not caught.
static_assert(kAll.size() == 78);

}  // namespace vexlo::sel
