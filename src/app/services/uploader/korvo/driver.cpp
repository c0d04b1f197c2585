// publish_product: the 21-step table and the per-step protocol; and the two page helpers the
// driver uses before every step of the publish form (tab re-focus, scrolling to a section).
#include "common/steps.hpp"
#include "korvo/korvo.hpp"

namespace korvo {
namespace {

// Must match the number of entries build_steps returns (21 here). Each step's preamble is given it
// as the table's length.
constexpr size_t kTableLen = 21;

// Step number -> section of the form the step works on.
const std::pair<double, const char*> kStepScrollSel[] = {
    {3, sel::MAIN_IMAGE_AREA},
    {5, sel::TITLE_INPUT},
    {6, R"(label:text-is("商品货号"))"},
    {8, sel::VIDEO_AREA},
    {9, ".decoration-container"},
    {10, sel::WHITE_BG_AREA},
    {11, sel::LONG_IMAGE_AREA},
    {12, "#goods-spec-sku"},
    {13, R"(input[data-testid="beast-core-inputNumber-htmlInput"])"},
    {14, "#submit_button"},
    {14.5, sel::COUNT_DISCOUNT_INPUT},
    {14.6, ".RDG_outerWrapper_5-188-0"},
    {15, sel::PUBLISH_BTN},
};

// Builds the run's ordered step table. Each entry is a number, a display name and an action whose
// arguments are bound now. The driver walks the table in this order, so step 1 always runs before
// step 3 reads its flag.
std::vector<Step> build_steps(py::object self, py::object product, py::object settings,
                              py::int_ fission_index) {
  // Binds a method name and its arguments into an action that calls that method on the uploader
  // when the step runs.
  auto call = [self](const char* method, auto... args) {
    return method_action(self, method, args...);
  };
  // Whole step numbers go in as Python ints and fractional ones (5.5, 12.51) as floats; the driver
  // reads both back as doubles.
  auto w = [](int n) -> py::object { return py::int_(n); };
  auto d = [](double n) -> py::object { return py::float_(n); };
  return {
      {w(1), "预发布页填写信息", call("_step_pre_publish_fill", product, settings, fission_index)},
      {w(2), "检查类目并确认发布", call("_step_pre_publish_category_check", product)},
      {w(3), "上传主图",
       step_action("_step_upload_main_images",
                   [=]() -> py::object {
                     // Read when step 3 runs, not when the table is built. The flag is reset at
                     // every product start and set only by step 1 on the newer category form,
                     // which has already uploaded the main images.
                     if (truthy(self.attr("_pre_publish_uploaded_images"))) {
                       Uploader(self).log("跳过上传主图（已在预发布页完成）");
                       return py::none();
                     }
                     // fission_index is the value captured at build time. Step 5 instead reads
                     // self._fission_index when it runs.
                     return self.attr("_step_upload_main_images")(product, settings,
                                                                  fission_index);
                   })},
      {w(5), "填写标题",
       step_action("_step_fill_title",
                   [=] { return self.attr("_step_fill_title")(product, self.attr("_fission_index")); })},
      {d(5.5), "填入属性", call("_step_fill_attrs", product)},
      {w(6), "填写货号", call("_step_fill_product_code", product)},
      {w(8), "主图视频", call("_step_upload_main_video", product)},
      {w(9), "商品详情", call("_step_upload_details", product)},
      {w(10), "白底图", call("_step_upload_white_bg", product)},
      {w(11), "长图", call("_step_upload_long_image", product)},
      {w(12), "商品规格", call("_step_handle_specs", product)},
      {d(12.5), "填入规格", call("_step_fill_specs", product)},
      {d(12.51), "比对规格", call("_verify_filled_specs", product)},
      {d(12.6), "停用尺码表", call("_step_disable_size_chart", product)},
      {d(12.7), "设置参考价", call("_step_fill_reference_price", product)},
      {w(13), "价格与库存", call("_step_price_stock", product, settings)},
      {d(13.5), "填写商家编码", merchant_code_action(self, product, settings)},
      {w(14), "等待视频上传完成", self.attr("_step_wait_video_upload")},
      {d(14.5), "设置满件折扣", call("_step_fill_count_discount")},
      {d(14.6), "设置发货时间", call("_set_delivery_time", settings)},
      {w(15), "发布商品", call("_step_publish", product, settings)},
  };
}

// Resets every run-scoped attribute before any step runs, so nothing from the previous product is
// seen. It then runs the table in order and answers a stop, failure or success triple.
py::object publish_product(py::handle self, const Args& a) {
  const RunArgs run = run_args(self, a);
  Uploader u(self);

  u.set("_step_callback", run.step_callback);
  u.set("_fission_index", run.fission_index);
  u.set("_settings", run.settings);
  u.set("_video_uploaded", py::bool_(false));
  // Cleared so that step 3 uploads the main images unless step 1 takes the newer category form for
  // this product.
  u.set("_pre_publish_uploaded_images", py::bool_(false));
  u.set(kPublishClickedAtAttr, py::none());
  u.set(kPublishStoppedAttr, py::bool_(false));
  u.set(kSpecTypeAddedAttr, py::none());
  u.set(kStopNotedAttr, py::bool_(false));
  log_start_line(u, run.product, run.fission_index);
  u.set("_should_stop", run.should_stop);
  const std::vector<Step> steps = build_steps(run.self, run.product, run.settings, run.fission_index);

  for (const Step& s : steps) {
    // A value from the preamble ends the run at once with that result, before the step's action
    // runs.
    if (auto stop = step_preamble(u, s, kTableLen, run.should_stop, run.check_pause)) return *stop;
    const double n = s.value();
    // Steps 1 and 2 work on the category page. From step 3 on, the publish tab is re-focused and
    // the step's section is scrolled into view before each attempt.
    if (n >= 3) {
      u.call("_ensure_publish_page");
      u.call("_scroll_to_step", s.number);
    }
    // The category steps get a single attempt: a retry would start on a page they have left.
    py::object max_retries = n <= 2 ? py::object(py::int_(0)) : u.get("MAX_STEP_RETRIES");
    const bool done = u.retry_step(s.action, s.name, max_retries);
    // Checked before the failure case: a publish step that ended on the user's stop request counts
    // as a stop even when it reports not done.
    if (truthy(u.get_or(kPublishStoppedAttr, py::bool_(false)))) return stop_triple(s);
    if (!done) return failed_triple(s);
  }

  u.log("商品发布成功: " + text_of(run.product.attr("display_name")));
  return success_triple();
}

// The _ensure_publish_page body: focuses the tab whose address holds the form path, without
// logging a front-tab error.
py::object ensure_publish_page_body(py::handle self, const Args&) {
  ensure_publish_page(Uploader(self), kFormPath, /*log_front_error=*/false);
  return py::none();
}

// Scrolls to the section mapped to the step number in kStepScrollSel. A null target means the step
// has no section, and nothing scrolls.
py::object scroll_to_step(py::handle self, const Args& a) {
  const char* target = scroll_target(kStepScrollSel, a[0]);
  if (!target) return py::none();
  Uploader u(self);
  try {
    // A section missing within 3 s is only logged, so the step still runs. Errors that are not
    // ordinary are rethrown.
    u.page().locator(target).first().scroll_into_view_if_needed(3000);
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    u.log("[滚动] 步骤" + text_of(a[0]) + "区域未找到 (selector: " + target + ")");
  }
  return py::none();
}

}  // namespace

void add_driver(ClassBuilder& cb) {
  add_driver_methods(cb, publish_product, ensure_publish_page_body, scroll_to_step);
}

}  // namespace korvo
