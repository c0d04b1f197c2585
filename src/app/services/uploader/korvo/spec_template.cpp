// Step 12.5, the spec template's values and notes filled by the application's page script
// (with the host's own filler when the script gives no usable answer), and step 12.6, the
// size chart switched off.
#include "common/form_steps.hpp"
#include "common/specs.hpp"
#include "korvo/korvo.hpp"

namespace korvo {
namespace {

constexpr const char* kFillScript = "fill_specs_krv.js";
constexpr size_t kFailureLogChars = 300;
constexpr size_t kLogChars = 500;

// ---- step 12.5 ------------------------------------------------------------------------------

py::object step_fill_specs(py::handle self, const Args& a) {
  Uploader u(self);
  std::optional<TemplateSpecs> t = template_to_fill(u, a[0], nullptr);
  if (!t) return py::none();
  const py::object &tpl = t->tpl, &specs = t->specs;

  py::object script = read_text_file(page_script_path(kFillScript), "utf-8");
  Page page = u.page();
  try {
    page.evaluate(text_of(script));
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    u.log(std::string("JS 文件注入失败 (") + kFillScript + "): " + error_text(e) +
          "，尝试 Playwright 兜底");
    u.call("_fill_spec_notes_py", specs);
    return py::none();
  }

  // The whole template reaches the script as data (its argument), never as script text.
  py::object result = py::none();
  try {
    result = fill_function_answer(page, "__fillSpecs", tpl);
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    u.log("JS填入规格失败: " + error_text(e) + "，降级到 Playwright 兜底");
  }
  if (!PyDict_Check(result.ptr()) || !truthy(result)) {
    u.log("JS填入规格未返回有效结果，跳过 Phase 1 日志");
    u.call("_fill_spec_notes_py", specs);
    return py::none();
  }

  const std::string log_text =
      text_of(pystr("\n").attr("join")(result.attr("get")("log", py::list())));
  if (truthy(result.attr("get")("success")))
    u.log("规格填入完成");
  else
    u.log("规格填入失败: " + prefix(log_text, kFailureLogChars));
  if (!log_text.empty()) u.log(prefix(log_text, kLogChars));
  return py::none();
}

// ---- step 12.6 ------------------------------------------------------------------------------

py::object step_disable_size_chart(py::handle self, const Args&) {
  Uploader u(self);
  Page page = u.page();
  if (page.locator(sel::SIZE_CHART_AREA).count() == 0) {
    u.log("尺码表区域不存在，跳过停用尺码表");
    return py::none();
  }
  Locator disable = page.locator(sel::SIZE_CHART_DISABLE);
  if (disable.count() == 0) {
    u.log("未找到停用尺码表链接，跳过");
    return py::none();
  }
  disable.first().click();
  u.log("已点击停用尺码表");
  u.pause(500, 1000);
  try {
    Locator confirm = page.locator(sel::SIZE_CHART_CONFIRM_BTN);
    confirm.wait_for("visible", 5000);
    confirm.first().click();
    u.log("已确认停用尺码表");
    u.pause(300, 500);
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    // The chart may be off already, or the popover did not load: neither stops the product.
    u.log("确认停用按钮未出现，可能已停用或弹窗未加载");
  }
  return py::none();
}

}  // namespace

void add_spec_template(ClassBuilder& cb) {
  cb.method("_step_fill_specs", {P("product")}, step_fill_specs,
            "Step 12.5: fill the spec template's specs through the page script, or through "
            "the host's filler when the script gives no usable answer.");
  cb.method("_step_disable_size_chart", {P("product")}, step_disable_size_chart,
            "Step 12.6: switch the size chart off when the form offers one.");
}

}  // namespace korvo
