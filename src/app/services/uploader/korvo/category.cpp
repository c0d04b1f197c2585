// Steps 1 and 2 on the category page. Step 1 recognises the page's form (tabbed, newer with
// its main-image carousel, older) and gives it the attribute template's category: typed into
// the search input, or on the newer form into the name input after the main images went up
// there. Step 2 picks the offered category that is exactly the template's (a predicted card,
// a dropdown entry, or through the search popup), confirms it and waits for the publish form.
#include <optional>

#include "korvo/korvo.hpp"
#include "korvo/popup_scripts.hpp"

namespace korvo {
namespace {

constexpr const char* kThumbnailCount =
    "() => document.querySelectorAll('#goodsCarouselId .MaterialModalButton_v2_imageBox__1NfrZ').length";
constexpr double kThumbnailWaitS = 10;
// The popup's entry button when the page proposes no categories.
constexpr const char* kChooseCategoryBtn = R"(button[data-tracking-viewid="choose_cate_new"])";
constexpr const char* kPopupResults =
    R"([data-testid="beast-core-input-autoComplete-dropdown"] li.SPP_searchItem_5-188-0)";
constexpr double kPredictWaitS = 10;
constexpr double kDropdownWaitS = 15;
constexpr const char* kFormGlob = "**/goods/goods_add**";

// Whether at least one element matches and the first of them is visible.
bool shown(const Locator& loc) { return loc.count() > 0 && loc.first().is_visible(); }

// ---- step 1 ------------------------------------------------------------------------------

// Older form (and the tabbed one after its tab): the category, without blanks and separators,
// typed into the category search.
void fill_search(const Uploader& u, py::handle category) {
  u.set("_pre_publish_uploaded_images", py::bool_(false));
  py::object search = mod(env().re).attr("sub")(R"([\s/>]+)", "", category);
  u.log("过滤后搜索文本: " + text_of(search));
  Locator input = u.page().locator(sel::PRE_PUBLISH_SEARCH_INPUT).first();
  input.wait_for("visible", 10000);
  input.click();
  u.pause(200, 400);
  input.fill("");
  u.pause(100, 200);
  input.type(text_of(search), 50);
  u.log("已输入类目搜索文本: " + text_of(search));
  u.pause(500, 1000);
}

// Newer form: all chosen main images at once into the carousel, then the first thumbnail.
void upload_to_carousel(const Uploader& u, py::list paths) {
  Locator input = u.page().locator(sel::PRE_PUBLISH_NEW_FILE_INPUT);
  u.log("[DIAG] 预发布页文件上传入口: count=" + std::to_string(input.count()));
  input.set_input_files(paths);
  u.log("[DIAG] 预发布页 set_input_files called, " + std::to_string(paths.size()) + " files");
  const double start = monotonic_s();
  while (monotonic_s() - start < kThumbnailWaitS) {
    const long long thumbs = to_ll(u.page().evaluate(kThumbnailCount));
    if (thumbs > 0) {
      u.log("预发布页图片上传成功，检测到 " + std::to_string(thumbs) + " 个缩略图");
      return;
    }
    u.pause(400, 600);
  }
  u.log("预发布页图片上传失败：10s 内未检测到缩略图（可能是图片尺寸不符合要求）");
  raise_runtime("预发布页图片上传失败，10s 内未出现缩略图");
}

void fill_newer_form(const Uploader& u, py::handle product, py::handle settings,
                     py::handle fission_index, py::handle category) {
  u.log("检测到新版预发布页（带主图上传），使用新版流程");
  u.set("_pre_publish_uploaded_images", py::bool_(true));
  py::object folder = find_main_image_folder(product);
  if (folder.is_none()) {
    u.log("未找到主图文件夹，跳过预发布页图片上传");
  } else if (py::list names = names_with_ext(folder, image_extensions()); names.size() == 0) {
    u.log("主图文件夹为空，跳过预发布页图片上传");
  } else {
    py::list chosen = choose_main_images(names, settings, fission_index);
    u.log("预发布页主图选取: " + repr_of(chosen));
    py::list paths = paths_in(folder, chosen);
    u.set("_main_image_paths", py::list(paths));
    upload_to_carousel(u, paths);
  }

  Locator title = u.page().locator(sel::PRE_PUBLISH_NEW_TITLE_INPUT).first();
  title.wait_for("visible", 10000);
  title.click();
  u.pause(200, 400);
  title.fill(text_of(category));
  u.pause(100, 200);
  u.page().press("Tab");
  u.log("已在标题输入框填入类目: " + text_of(category));
  u.pause(1000, 3000);
}

}  // namespace

py::object step_pre_publish_fill(py::handle self, const Args& a) {
  py::handle product = a[0], settings = a[1];
  py::int_ fission_index = arg_int(a[2], "fission_index");
  Uploader u(self);
  // A product starts without main images: the long-image step must never see the previous
  // product's list when this one uploads none.
  u.set("_main_image_paths", py::list());
  const TemplateReader reader = template_reader();

  u.log(std::string("导航到预发布页: ") + sel::KORVO_PRE_PUBLISH_URL);
  u.page().goto_(sel::KORVO_PRE_PUBLISH_URL);
  u.page().wait_for_load_state("domcontentloaded");
  u.pause(2000, 3000);
  u.call("_log_page_state", pystr("预发布页"));

  py::object tpl = attribute_template(reader, product, kTemplateKind);
  if (tpl.is_none()) {
    u.log("未找到匹配的属性模板，无法获取类目信息");
    raise_runtime("未找到匹配的属性模板");
  }
  py::object category = tpl.attr("get")("category", "");
  if (!truthy(category)) {
    u.log("属性模板中未找到类目信息");
    raise_runtime("属性模板中未找到类目信息");
  }
  u.log("原始类目: " + text_of(category));

  Page page = u.page();
  if (page.locator(sel::PRE_PUBLISH_THIRD_TAB).count() > 0) {
    u.log("检测到第三种预发布页（Tab切换），点击「搜索发品」Tab");
    page.locator(sel::PRE_PUBLISH_THIRD_TAB).first().click();
    u.pause(1000, 1000);
    u.set("_pre_publish_uploaded_images", py::bool_(false));
    fill_search(u, category);
  } else if (page.locator(sel::PRE_PUBLISH_NEW_CAROUSEL).count() > 0) {
    fill_newer_form(u, product, settings, fission_index, category);
  } else {
    fill_search(u, category);
  }
  return py::none();
}

// ---- step 2 ------------------------------------------------------------------------------

namespace {

// How one list of offered categories is read: its log texts and whether header entries (empty,
// or ending in a full-width colon) are passed over.
struct OptionList {
  const char* item_sel;
  const char* line;      // "<line><i>]: <text>"
  const char* failed;    // "<failed><i>]失败: <error>"
  bool skip_headers;
};
constexpr OptionList kCards{sel::PRE_PUBLISH_NEW_CATEGORY_ITEM, "类目选项[", "读取类目选项[", false};
constexpr OptionList kDropdown{sel::PRE_PUBLISH_DROPDOWN_ITEM, "选项[", "读取选项[", true};

// Scans the first `count` entries in page order; answers the index of the first whose
// trimmed text equals the expected category. An entry that cannot be read is logged and
// passed over.
std::optional<long long> scan(const Uploader& u, const OptionList& list, long long count,
                              py::handle expected) {
  for (long long i = 0; i < count; ++i) {
    const std::string idx = std::to_string(i);
    try {
      py::object text = pystr(u.page().locator(list.item_sel).nth(i).inner_text()).attr("strip")();
      const std::string shown_text = text_of(text);
      if (list.skip_headers &&
          (shown_text.empty() || truthy(text.attr("endswith")("：")))) continue;
      u.log(list.line + idx + "]: " + shown_text);
      if (text.equal(expected)) {
        u.log("精确匹配: [" + idx + "] " + shown_text);
        return i;
      }
    } catch (py::error_already_set& e) {
      if (!is_ordinary(e)) throw;
      u.log(list.failed + idx + "]失败: " + error_text(e));
    }
  }
  return std::nullopt;
}

// The newer form's next button, which leads to the publish form; `announce` is logged first
// and the pause follows the click.
void click_next(const Uploader& u, const char* announce, int pause_lo, int pause_hi) {
  u.log(announce);
  Locator next = u.page().locator(sel::PRE_PUBLISH_NEW_NEXT_BTN).first();
  next.wait_for("visible", 15000);
  next.click();
  u.log("已点击「下一步，完善商品信息」");
  u.pause(pause_lo, pause_hi);
}

// Picks the category in the search popup: the page's own component handler first, the
// dropdown entry clicked with mouse events second.
void choose_in_popup(const Uploader& u, py::handle expected, bool list_missing) {
  const std::string want = text_of(expected);
  Page page = u.page();
  if (list_missing) u.log("进入弹窗分类搜索");
  else u.log("仍未能匹配，尝试「手动选择商品分类」");
  Locator entry = page.locator(list_missing ? kChooseCategoryBtn : sel::PRE_PUBLISH_NEW_MANUAL_CAT_BTN);
  if (!shown(entry))
    raise_runtime("类目匹配失败且「手动选择商品分类」按钮不存在 (期望: " + want + ")");
  // When the list stayed away, its entry button was clicked already.
  if (!list_missing) {
    entry.first().click();
    u.log("已点击「手动选择商品分类」，等待弹窗...");
  }
  u.pause(1000, 2000);

  py::object search = expected.attr("replace")(">", " ").attr("replace")("/", " ").attr("strip")();
  Locator input = page.locator(sel::PRE_PUBLISH_MANUAL_SEARCH_INPUT).first();
  input.wait_for("visible", 10000);
  input.click();
  u.pause(200, 400);
  input.fill(text_of(search));
  u.log("已输入分类搜索: " + text_of(search));
  u.pause(1000, 2000);

  try {
    page.locator(kPopupResults).first().wait_for("visible", 8000);
    u.log("弹窗搜索下拉选项已出现");
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    u.log("弹窗搜索下拉选项未出现，继续尝试...");
  }
  u.log("弹窗下拉选项数: " + std::to_string(page.locator(kPopupResults).count()));

  py::object answer = page.evaluate(scripts::kReactSelect, expected);
  const std::string said = text_of(answer);
  u.log("弹窗React直调结果: " + said);
  const bool failed = !truthy(answer) || said == "no_autocomplete" || contains(said, R"("error")") ||
                      contains(said, R"("options_no_match")") ||
                      contains(said, R"("no_handler_after_climb")");
  if (failed) {
    u.log("React直调失败，fallback: 实时查找文本再点击");
    const std::string clicked = text_of(page.evaluate(scripts::kDomClick, expected));
    u.log("弹窗fallback结果: " + clicked);
    if (clicked != "clicked") raise_runtime("弹窗中未找到匹配的类目 (期望: " + want + ")");
  } else {
    u.pause(500, 1000);
  }
  u.pause(500, 1000);

  try {
    Locator chosen = page.locator(sel::PRE_PUBLISH_MANUAL_CAT_SELECTED_TEXT).first();
    chosen.wait_for("visible", 5000);
    u.log("弹窗已选类目文本: " + text_of(pystr(chosen.inner_text()).attr("strip")()));
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    u.log("弹窗已选类目文本等待超时，继续确认...");
  }
  Locator confirm = page.locator(sel::PRE_PUBLISH_MANUAL_CONFIRM_BTN).first();
  confirm.wait_for("visible", 5000);
  confirm.click();
  u.log("已点击弹窗「确认」");
  u.pause(1000, 2000);

  click_next(u, "弹窗关闭，点击「下一步，完善商品信息」...", 2000, 2000);
}

void match_newer_form(const Uploader& u, py::handle expected) {
  Page page = u.page();
  u.log("使用新版预发布页类目匹配流程");
  u.log("等待类目预测列表加载...");
  std::optional<long long> matched;
  const bool list_missing = !poll_until(u, kPredictWaitS, 500, 800, [&] {
    if (page.locator(sel::PRE_PUBLISH_NEW_CATEGORY_LIST).count() == 0) return false;
    const long long cards = page.locator(sel::PRE_PUBLISH_NEW_CATEGORY_ITEM).count();
    if (cards == 0) return false;
    u.log("类目预测列表已加载，共 " + std::to_string(cards) + " 个选项");
    matched = scan(u, kCards, cards, expected);
    return true;
  });

  if (list_missing) {
    u.log("类目预测列表未出现，点击手动选择分类");
    Locator entry = page.locator(kChooseCategoryBtn);
    if (shown(entry)) {
      entry.first().click();
      u.pause(500, 800);
    }
  } else if (!matched) {
    u.log("未在初始选项中匹配到类目，尝试「查看更多推荐」");
    Locator more = page.locator(sel::PRE_PUBLISH_NEW_MORE_REC_BTN);
    if (shown(more)) {
      more.first().click();
      u.log("已点击「查看更多推荐」");
      u.pause(1000, 2000);
      const long long cards = page.locator(sel::PRE_PUBLISH_NEW_CATEGORY_ITEM).count();
      u.log("「查看更多推荐」后共 " + std::to_string(cards) + " 个选项");
      matched = scan(u, kCards, cards, expected);
    }
  }

  if (!matched) {
    choose_in_popup(u, expected, list_missing);
    return;
  }
  page.locator(sel::PRE_PUBLISH_NEW_CATEGORY_ITEM).nth(*matched).click();
  u.log("已点击匹配的类目项");
  u.pause(800, 1200);
  click_next(u, "点击「下一步，完善商品信息」...", 1000, 2000);
}

void match_older_form(const Uploader& u, py::handle expected) {
  Page page = u.page();
  u.log("等待类目下拉框加载...");
  const bool loaded = poll_until(u, kDropdownWaitS, 500, 800, [&] {
    bool shown = false;
    quietly([&] {
      shown = page.locator(sel::PRE_PUBLISH_DROPDOWN).count() > 0 &&
              page.locator(sel::PRE_PUBLISH_DROPDOWN_ITEM).count() > 0;
    });
    return shown;
  });
  if (!loaded) raise_runtime("类目下拉框未出现，超时");
  u.log("类目下拉框已加载");

  const long long count = page.locator(sel::PRE_PUBLISH_DROPDOWN_ITEM).count();
  u.log("下拉框共 " + std::to_string(count) + " 个选项");
  std::optional<long long> matched = scan(u, kDropdown, count, expected);
  if (!matched)
    raise_runtime("类目匹配失败：未找到与模板完全一致的类目选项 (期望: " + text_of(expected) + ")");
  page.locator(sel::PRE_PUBLISH_DROPDOWN_ITEM).nth(*matched).click();
  u.log("已点击匹配的类目项");
  u.pause(800, 1200);
  u.log("等待确认发布按钮...");
  Locator confirm = page.locator(sel::PRE_PUBLISH_CONFIRM_BTN).first();
  confirm.wait_for("visible", 15000);
  confirm.click();
  u.log("已点击确认发布该类商品");
  u.pause(1000, 2000);
}

// The publish form's address; a form that does not open is logged, not raised: the next
// steps look for the form themselves.
void wait_for_publish_form(const Uploader& u) {
  try {
    u.page().wait_for_url(kFormGlob, 20000);
    u.log("已跳转到发布页: " + prefix(u.page().url(), 80));
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    u.log("等待跳转到发布页超时，尝试手动确认...");
    u.pause(2000, 3000);
    u.call("_log_page_state", pystr("发布页(确认后)"));
  }
  u.pause(1000, 2000);
}

}  // namespace

py::object step_pre_publish_category_check(py::handle self, const Args& a) {
  Uploader u(self);
  py::object tpl = attribute_template(template_reader(), a[0], kTemplateKind);
  if (tpl.is_none()) raise_runtime("未找到匹配的属性模板");
  py::object expected = tpl.attr("get")("category", "");
  if (!truthy(expected)) raise_runtime("属性模板中未找到类目信息");
  u.log("期望类目: " + text_of(expected));

  if (truthy(u.get_or("_pre_publish_uploaded_images", py::bool_(false))))
    match_newer_form(u, expected);
  else
    match_older_form(u, expected);
  wait_for_publish_form(u);
  return py::none();
}

}  // namespace korvo
