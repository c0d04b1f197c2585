// Steps 1 and 2 on the pre-publish page: main images and title go up, the back office
// proposes a category, which is checked against the attribute template before the publish
// form is opened.
#include "vexlo/vexlo.hpp"

namespace vexlo {
namespace {

// ---- step 1: pre-publish page -----------------------------------------------------------

py::object check_and_switch_ai_to_old(py::handle self, const Args&) {
  // Waits up to 3 s for a "返回旧版" link; the link appears only in the AI publishing view, so a
  // timeout means the page already shows the old view.
  Uploader u(self);
  try {
    Locator back = u.page().locator("text=返回旧版").first();
    try {
      // The inner try separates the expected timeout, which means nothing needs to be done, from
      // errors raised by the click or the load wait, which the outer catch logs.
      back.wait_for("visible", 3000);
    } catch (py::error_already_set& e) {
      if (!is_ordinary(e)) throw;
      u.log("未检测到新版AI界面，保持旧版");
      return py::none();
    }
    u.log("检测到新版AI一键发品界面，正在返回旧版...");
    back.click();
    u.page().wait_for_load_state("domcontentloaded");
    // Pauses 2–3 s after DOM content loads so the old view can finish rendering before the next
    // step.
    u.pause(2000, 3000);
    u.log("已切换到旧版发布界面");
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    u.log("检查AI发品界面时出错 (可能已是旧版): " + error_text(e));
  }
  return py::none();
}

// Opens the pre-publish page, leaves the AI view, uploads the chosen main images, then types and
// blurs the title so the page proposes a category for step 2.
py::object step_pre_publish_fill(py::handle self, const Args& a) {
  py::handle product = a[0], settings = a[1];
  py::int_ fission_index = arg_int(a[2], "fission_index");
  Uploader u(self);

  u.log("导航到预发布页: " + kPrePublishUrl);
  u.page().goto_(kPrePublishUrl);
  u.page().wait_for_load_state("domcontentloaded");
  u.pause(2000, 3000);
  u.call("_check_and_switch_ai_to_old");
  u.call("_log_page_state", pystr("预发布页"));

  // The empty string is the extra text passed to main_images, where media.cpp passes
  // "（包含关键词‘轮播图’）".
  auto [folder, names] = main_images(u, product, "");
  u.log("主图文件夹: " + text_of(folder) + ", 共 " + std::to_string(names.size()) + " 张图片");

  const bool fission = fission_by_main_images(settings);
  // The selection depends on whether the settings fission by main images and on fission_index,
  // limited to kMainImageLimit images.
  py::list chosen = select_main_images(names, fission, fission_index, kMainImageLimit, false);
  u.log(std::string("主图选取 (裂变=") + (fission ? "True" : "False") +
        ", idx=" + text_of(fission_index) + "): " + repr_of(chosen));

  py::list paths = paths_in(folder, chosen);
  py::list prepared(u.call("_pad_image_list", paths, product));
  // The padded paths are stored under _main_image_paths, which _step_set_main_3_4 later reads to
  // make its 3:4 crops.
  u.set("_main_image_paths", prepared);

  upload_through_chooser(u, sel::PRE_PUBLISH_MAIN_IMG_UPLOAD, prepared);
  u.pause(1000, 2000);
  u.log("已上传 " + std::to_string(prepared.size()) + " 张主图");

  py::object title = u.call("_get_title_from_file", product, fission_index);
  // Without a title the step returns before setting _title_filled_in_pre_publish, so
  // _step_fill_title will type the title on the publish form.
  if (!truthy(title)) {
    u.log("未获取到商品标题，跳过标题填入");
    return py::none();
  }
  u.log("填入标题: " + prefix(text_of(title), 30) + "...");
  u.call("_js_fill_react_input", pystr(sel::PRE_PUBLISH_TITLE_INPUT), title, pystr("标题"));
  u.pause(300, 500);
  // Blurring the title input triggers the page's category matching; the 1.5–2 s pause gives that
  // proposal time to appear.
  u.page().evaluate("(sel) => document.querySelector(sel).blur()",
                    pystr(sel::PRE_PUBLISH_TITLE_INPUT));
  u.log("已触发标题输入框失焦，等待页面刷新匹配类目");
  u.pause(1500, 2000);
  u.set("_title_filled_in_pre_publish", py::bool_(true));
  return py::none();
}

// ---- step 2: category check -----------------------------------------------------------

constexpr const char* kCatOthers = ".styles_recommendContainer__aDtWR .styles_normal__Tzstk";
// Fallback used when the Next button does not show up: clicks the first primary button on the page
// and returns 'clicked' or 'not found' for the log.
constexpr const char* kNextFallback = R"JS(() => {
  const btn = document.querySelector('button.ecom-g-btn.ecom-g-btn-primary');
  if (btn) { btn.click(); return 'clicked'; }
  return 'not found';
})JS";
// 30000 ms becomes 30.0 s for poll_until.
constexpr int kProposalWaitMs = 30000;
constexpr int kMoreAttempts = 2;

// Raises category_match_error with the message; the function never returns normally.
[[noreturn]] void category_mismatch(std::string_view msg) { raise(category_match_error(), msg); }

// Categories match when equal once every plain space is removed.
py::object normalised(py::handle text) { return text.attr("replace")(" ", ""); }

// Scans the other recommendations from the first; clicks the first that matches.
bool pick_recommendation(const Uploader& u, py::handle expected, bool after_more) {
  // The count is read once, and each item is then found again with nth(i), so items added to the
  // list after the count are not scanned.
  const long long n = u.page().locator(kCatOthers).count();
  if (after_more) u.log("「更多推荐」后共 " + std::to_string(n) + " 个类目");
  else u.log("初始推荐共 " + std::to_string(n) + " 个类目");
  py::object want = normalised(expected);
  for (long long i = 0; i < n; ++i) {
    bool found = false;
    // Index label for the logs, e.g. "[3]" for the fourth recommendation.
    std::string idx("[");
    idx += std::to_string(i);
    idx += "]";
    try {
      Locator item = u.page().locator(kCatOthers).nth(i);
      py::object text = pystr(item.inner_text()).attr("strip")();
      if (normalised(text).equal(want)) {
        u.log(std::string(after_more ? "在更多推荐中找到匹配类目" : "在初始推荐中找到匹配类目") +
              idx + ": " + text_of(text) + "，点击选中...");
        item.click();
        u.pause(800, 1200);
        found = true;
      }
    } catch (py::error_already_set& e) {
      if (!is_ordinary(e)) throw;
      u.log(std::string(after_more ? "读取类目" : "读取初始推荐类目") + idx + "失败: " +
            error_text(e));
    }
    if (found) return true;
  }
  return false;
}

// Polls for up to 30 s, pausing 800–1500 ms between polls, until the matching area exists and
// shows a selected category; returns its trimmed text, or an empty string when nothing is selected
// in time.
std::string wait_for_proposal(const Uploader& u) {
  u.log("等待类目匹配区域加载...");
  std::string page_category;
  // The callback reports done only after page_category has been read, so a non-empty return means
  // a selected category was seen.
  poll_until(u, kProposalWaitMs / 1000.0, 800, 1500, [&] {
    bool done = false;
    u.guarded([&] {
      if (u.page().locator(sel::PRE_PUBLISH_CAT_SELECTOR).count() == 0) return;
      u.log("类目匹配区域已加载");
      Locator selected = u.page().locator(sel::PRE_PUBLISH_CAT_SELECTED);
      if (selected.count() == 0) return;
      page_category = text_of(pystr(selected.first().inner_text()).attr("strip")());
      u.log("匹配到的类目: " + page_category);
      done = true;
    });
    return done;
  });
  return page_category;
}

// Waits up to 20 s for the Next button and clicks it; if that wait or click fails with an ordinary
// error, it clicks the first primary button through a script instead.
void click_next(const Uploader& u) {
  u.log("等待下一步按钮可用...");
  try {
    u.page().wait_for_selector(sel::PRE_PUBLISH_NEXT_BTN, "visible", 20000);
    u.page().locator(sel::PRE_PUBLISH_NEXT_BTN).click();
    u.log("已点击下一步");
    u.pause(2000, 4000);
    // A load-state timeout after a successful click only adds a longer pause; it does not start
    // the script fallback.
    try {
      u.page().wait_for_load_state("domcontentloaded", 15000);
    } catch (py::error_already_set& e) {
      if (!is_ordinary(e)) throw;
      u.pause(3000, 5000);
    }
    u.call("_log_page_state", pystr("发布页(下一步后)"));
    // Returning here keeps the script fallback from clicking a second time after a successful
    // click.
    return;
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    u.log("等待下一步超时: " + error_text(e) + ", 尝试JS点击");
  }
  py::object answer = u.page().evaluate(kNextFallback);
  u.log("JS点击结果: " + text_of(answer));
  u.pause(3000, 5000);
  u.guarded([&] { u.page().wait_for_load_state("domcontentloaded", 10000); });
}

// Compares the category the page proposes with the template's "category", tries the recommendation
// lists when they differ, and clicks Next only when they match or when the template gives no
// category.
py::object step_pre_publish_category_check(py::handle self, const Args& a) {
  py::handle product = a[0];
  Uploader u(self);
  py::object tpl = attribute_template(template_reader(), product, kTemplateKind);
  // With no template or no category in it, expected is empty and the page's proposal is accepted
  // as it is.
  py::object expected = tpl.is_none() ? py::object(pystr("")) : tpl.attr("get")("category", "");

  const std::string page_category = wait_for_proposal(u);
  // A proposal that never appears raises category_match_error with a retry message instead of
  // going on with an unknown category.
  if (page_category.empty()) category_mismatch("类目匹配超时，重试");

  if (truthy(expected)) {
    if (normalised(pystr(page_category)).equal(normalised(expected))) {
      u.log("类目匹配一致: " + page_category);
    } else {
      u.log("类目不匹配! 期望: " + text_of(expected) + ", 实际: " + page_category);
      u.log("尝试点击「更多推荐」补充匹配类目（最多2次）...");
      u.log("检查初始推荐列表中是否有匹配类目...");
      // Search order: the recommendations already shown, then up to kMoreAttempts clicks of
      // "更多推荐", rescanning the list after each click.
      bool found = pick_recommendation(u, expected, false);
      if (!found) {
        u.log("初始推荐未匹配，尝试点击「更多推荐」...");
        for (int attempt = 0; attempt < kMoreAttempts && !found; ++attempt) {
          Locator more = u.page().locator(sel::PRE_PUBLISH_CAT_MORE_BTN);
          // Stops clicking once the "more" button is missing or hidden, even if attempts remain.
          if (!(more.count() > 0 && more.first().is_visible())) {
            u.log("「更多推荐」按钮已不可用");
            break;
          }
          u.log("点击「更多推荐」(第" + std::to_string(attempt + 1) + "次)...");
          more.first().click();
          u.pause(1000, 2000);
          found = pick_recommendation(u, expected, true);
        }
      }
      // Raises only after every list was scanned without a match; the message gives both the
      // expected and the proposed category.
      if (!found)
        category_mismatch("类目不匹配且未在推荐列表中找到 (期望: " + text_of(expected) +
                          ", 页面已选: " + page_category + ")");
    }
  }
  // Reached on a match, after a recommendation is picked, or when no category is expected.
  click_next(u);
  return py::none();
}

}  // namespace

// settings defaults to None and fission_index to 0 in the Python signature of step 1.
void add_listing(ClassBuilder& cb) {
  cb.method("_step_pre_publish_fill",
            {P("product"), P("settings", py::none()), P("fission_index", 0)},
            step_pre_publish_fill,
            "Step 1: open the pre-publish page, upload the main images and type the title.");
  cb.method("_check_and_switch_ai_to_old", {}, check_and_switch_ai_to_old,
            "Leave the AI-assisted publishing view when the page shows it.");
  cb.method("_step_pre_publish_category_check", {P("product")}, step_pre_publish_category_check,
            "Step 2: check the proposed category against the attribute template, then go on "
            "to the publish form.");
}

}  // namespace vexlo
