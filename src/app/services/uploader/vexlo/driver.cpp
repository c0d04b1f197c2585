// publish_product: the 20-step table, the per-step protocol, the category restart; and the
// two page helpers only the driver uses (tab re-focus, scrolling to a step's section).
#include "common/steps.hpp"
#include "vexlo/vexlo.hpp"

namespace vexlo {
namespace {

// How many times a product is started again after a category mismatch in step 2.
constexpr int kMaxStep2ProductRetries = 1;
// Equals the twenty rows that build_steps makes; step_preamble receives it as the total when it
// reports each step.
constexpr size_t kTableLen = 20;

// Step number -> section of the form the step works on.
const std::pair<double, const char*> kStepScrollSel[] = {
    {3, sel::TITLE_INPUT},
    {4, sel::SHORT_TITLE_INPUT},
    {5, R"([attr-field-id="货号"])"},
    {7, sel::MAIN_IMAGE_AREA},
    {8, sel::VIDEO_AREA},
    {9, sel::WHITE_BG_AREA},
    {10, sel::DETAIL_IMAGE_AREA},
    {11, "div.index-module_paddingTop__fFCmo"},
    {12, sel::PRICE_INPUT},
    {12.5, sel::PRICE_INPUT},
    {13, R"([attr-field-id="商品状态"])"},
    {13.5, R"([attr-field-id="现货发货时间"])"},
    {14, sel::PUBLISH_BTN},
};

// The run's end when the user answered "stop" on a spec value during step `s`: the step's
// failure, naming the value.
std::optional<py::object> stop_answer_triple(const Uploader& u, const Step& s) {
  // Another step records the spec value the user stopped on; None means no stop was answered.
  py::object value = u.get_or(kStoppedValueAttr, py::none());
  if (value.is_none()) return std::nullopt;
  return py::make_tuple(false, s.number,
                        pystr("用户停止任务：规格值 '" + text_of(value) + "' 未找到匹配"));
}

// Each row holds the step's number, as an int or as a float for the in-between steps such as 2.5,
// its name and its action; call binds a method of self to arguments fixed when the table is built.
std::vector<Step> build_steps(py::object self, py::object product, py::object settings) {
  auto call = [self](const char* method, auto... args) {
    return method_action(self, method, args...);
  };
  auto w = [](int n) -> py::object { return py::int_(n); };
  auto d = [](double n) -> py::object { return py::float_(n); };
  std::vector<Step> steps = {
      {w(1), "预发布页填写信息",
       step_action("_step_pre_publish_fill",
                   [=] {
                     // Steps 1 and 3 read _fission_index when the action runs, not when the table
                     // is built.
                     return self.attr("_step_pre_publish_fill")(product, settings,
                                                               self.attr("_fission_index"));
                   })},
      {w(2), "检查类目并下一步", call("_step_pre_publish_category_check", product)},
      {d(2.5), "关闭只看必填", call("_step_disable_required_only")},
      {w(3), "填写标题",
       step_action("_step_fill_title",
                   [=] { return self.attr("_step_fill_title")(product, self.attr("_fission_index")); })},
      {w(4), "填写短标题", call("_step_fill_short_title", product, settings)},
      {d(4.5), "填入属性", call("_step_fill_attrs", product)},
      {w(5), "填写货号", call("_step_fill_product_code", product)},
      {w(7), "设置主图3:4", call("_step_set_main_3_4", product)},
      {w(8), "主图视频", call("_step_upload_main_video", product)},
      {w(9), "白底图", call("_step_upload_white_bg", product)},
      {w(10), "商品详情", call("_step_upload_details", product)},
      {w(11), "商品规格", call("_step_handle_specs", product, settings)},
      {d(11.5), "填入规格", call("_step_fill_specs", product)},
      {d(11.6), "填入备注", call("_step_fill_notes", product)},
      {d(11.61), "比对规格", call("_verify_filled_specs", product)},
      {w(12), "价格与库存", call("_step_price_stock", product, settings)},
      {d(12.5), "填写商家编码", merchant_code_action(self, product, settings)},
      {w(13), "商品状态", call("_step_product_status", settings)},
      {d(13.5), "设置发货时间", call("_set_delivery_time", settings)},
      {w(14), "发布商品", call("_step_publish")},
  };
  return steps;
}

py::object publish_product(py::handle self_h, const Args& a) {
  const RunArgs run = run_args(self_h, a, /*subclass_note=*/false);
  const py::object &self = run.self, &product = run.product;
  const py::dict& settings = run.settings;
  const py::int_& fission_index = run.fission_index;
  py::handle should_stop = run.should_stop, check_pause = run.check_pause;
  Uploader u(self);

  u.set("_step_callback", run.step_callback);
  u.set("_ask_category_continue", run.ask_category_continue);
  u.set("_fission_index", fission_index);
  u.set("_settings", settings);
  log_start_line(u, product, fission_index);
  u.set("_should_stop", should_stop);
  u.set("_current_product", product);
  // Called without a product, the cleanup releases this process's held folders and removes other
  // leftover product folders before any copies are made.
  u.call("_cleanup_pad_temp");
  u.set("_title_filled_in_pre_publish", py::bool_(false));
  // Both stop markers are reset so that an answer left from an earlier run does not end this one
  // after its first step.
  u.set(kStoppedValueAttr, py::none());
  u.set(kStopNotedAttr, py::bool_(false));
  const std::vector<Step> steps = build_steps(self, product, settings);

  // With kMaxStep2ProductRetries at 1, the table is walked at most twice.
  for (int attempt = 0; attempt <= kMaxStep2ProductRetries; ++attempt) {
    bool restart = false;
    for (const Step& s : steps) {
      // A stop request, or the pause handling, ends the run here with the triple step_preamble
      // returns.
      if (auto stop = step_preamble(u, s, kTableLen, should_stop, check_pause)) return *stop;
      const double n = s.value();
      if (n >= 2) u.pause(500, 1500);
      // From step 3 on, the form tab is made current again and scrolled to the step's section;
      // steps 1, 2 and 2.5 skip this.
      if (n >= 3) {
        u.call("_ensure_publish_page");
        u.call("_scroll_to_step", s.number);
      }
      if (n == 2) {
        // Step 2 runs once, outside the retry: a category mismatch restarts the product.
        try {
          s.action();
          // A successful step 2 goes straight to the next step without retry_step.
          continue;
        } catch (py::error_already_set& e) {
          // Only a category-match error is handled here; any other error leaves publish_product.
          if (!e.matches(category_match_error())) throw;
          u.log("类目匹配失败: " + error_text(e));
        }
        const std::string retries = std::to_string(kMaxStep2ProductRetries);
        // For example, attempt 0 logs "1/1" and restarts, while attempt 1 gives up with step 2's
        // failure.
        if (attempt < kMaxStep2ProductRetries) {
          u.log("类目匹配失败，重新开始商品上传 (第" + std::to_string(attempt + 1) + "/" + retries +
                "次重试)");
          u.pause(1000, 2000);
          // Leaving the inner loop with restart set starts the table again from step 1.
          restart = true;
          break;
        }
        u.log("类目匹配失败（已重试" + retries + "次），放弃");
        return py::make_tuple(false, 2,
                              pystr("步骤 2 '检查类目并下一步' 失败：类目匹配未成功（已重试" +
                                    retries + "次）"));
      }
      // Every step except 2 goes through retry_step, with the class's MAX_STEP_RETRIES as its
      // limit.
      const bool done = u.retry_step(s.action, s.name, u.get("MAX_STEP_RETRIES"));
      // A stop answer is checked first, so it is reported even when the step also failed.
      if (auto stop = stop_answer_triple(u, s)) return *stop;
      if (!done) return failed_triple(s);
    }
    if (!restart) break;
  }

  u.log("商品发布成功: " + text_of(product.attr("display_name")));
  // Given the product, the cleanup removes only this product's folder, unless another live run
  // still holds it.
  u.call("_cleanup_pad_temp", product);
  return success_triple();
}

py::object ensure_publish_page_body(py::handle self, const Args&) {
  ensure_publish_page(Uploader(self), "/create", /*log_front_error=*/true);
  return py::none();
}

py::object scroll_to_step(py::handle self, const Args& a) {
  // scroll_target looks the step number up in kStepScrollSel; steps without a row, such as 4.5 or
  // 11.5, scroll nowhere.
  const char* sel = scroll_target(kStepScrollSel, a[0]);
  if (!sel) return py::none();
  Uploader u(self);
  // A failure to scroll is handled inside guarded rather than failing the step.
  u.guarded([&] { u.page().locator(sel).first().scroll_into_view_if_needed(); });
  return py::none();
}

}  // namespace

void add_driver(ClassBuilder& cb) {
  // The argument types are checked before the argument count.
  add_driver_methods(cb, publish_product, ensure_publish_page_body, scroll_to_step,
                     check_run_arg_types);
}

}  // namespace vexlo
