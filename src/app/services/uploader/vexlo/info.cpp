// Steps 2.5 to 5 on the publish form: the required-only view, title, short title, the
// attributes of the attribute template (with its hang-tag image) and the product code.
#include "common/form_steps.hpp"
#include "vexlo/vexlo.hpp"

namespace vexlo {
namespace {

// Matches a file input inside any field whose attr-field-id contains "吊牌" as a substring (the *=
// operator), so field ids that only include that word still match.
constexpr const char* kHangTagInput = R"(div[attr-field-id*="吊牌"] input[type="file"])";
// Caps how often the switch is re-read; at 200–300 ms per pass the step waits about 2–3 s at most
// for the click to take effect.
constexpr int kSwitchPasses = 10;
// Passed to _truncate_to_width when the short title is taken from the product's title.
constexpr int kShortTitleWidth = 24;

// ---- step 2.5: required-only view off ---------------------------------------------------

bool switch_on(const Locator& sw) { return sw.get_attribute("aria-checked") == "true"; }

// Reads aria-checked on the switch, clicks it once if it is "true", then polls until it reads off;
// a missing switch or an ordinary error skips the step rather than failing the upload.
py::object step_disable_required_only(py::handle self, const Args&) {
  Uploader u(self);
  u.log("[只看必填] 检测中...");
  try {
    Locator sw = u.page().locator(sel::REQUIRED_ONLY_SWITCH);
    if (sw.count() == 0) {
      u.log("[只看必填] 未找到开关，跳过");
      return py::none();
    }
    // Returns on the first pass that finds the switch off, so an already-off switch is never
    // clicked.
    for (int pass = 0; pass < kSwitchPasses; ++pass) {
      if (!switch_on(sw)) {
        u.log("[只看必填] 已关闭，无需操作");
        return py::none();
      }
      // Clicks only on the first pass; clicking on later passes could switch the view back on
      // while the first click is still settling.
      if (pass == 0) {
        u.log("[只看必填] 已开启，点击关闭...");
        sw.click();
      }
      u.pause(200, 300);
      // Queries the switch again so the next pass reads its current aria-checked value.
      sw = u.page().locator(sel::REQUIRED_ONLY_SWITCH);
    }
    u.log(switch_on(sw) ? "[只看必填] 关闭可能失败，继续执行" : "[只看必填] 关闭成功");
  } catch (py::error_already_set& e) {
    // Errors that is_ordinary rejects are rethrown; any other error is logged and the step ends
    // without a result.
    if (!is_ordinary(e)) throw;
    u.log("[只看必填] 异常: " + error_text(e) + "，跳过");
  }
  return py::none();
}

// ---- step 3: title --------------------------------------------------------------------

py::object step_fill_title(py::handle self, const Args& a) {
  py::handle product = a[0];
  py::int_ fission_index = arg_int(a[1], "fission_index");
  Uploader u(self);
  // _step_pre_publish_fill sets this flag only after it has typed and blurred the title, so a
  // product with no title there still gets its title here.
  if (truthy(u.get_or("_title_filled_in_pre_publish", py::bool_(false)))) {
    u.log("标题已在预发布界面填入，跳过步骤3");
    return py::none();
  }
  fill_title_on_form(u, product, fission_index, "/create", sel::TITLE_INPUT, sel::TITLE_INPUT);
  return py::none();
}

// ---- step 4: short title --------------------------------------------------------------

py::object step_fill_short_title(py::handle self, const Args& a) {
  py::handle product = a[0];
  py::dict settings = arg_dict(a[1], "settings");
  Uploader u(self);
  // Mode 0 (also the default when the key is absent) skips; 1 derives the short title from the
  // product's title; any other value uses the fixed text from the settings.
  py::object mode = dict_get(settings, "short_title_mode", py::int_(0));
  py::object short_title;
  if (mode.equal(py::int_(0))) {
    u.log("短标题设置: 不设置，跳过");
    return py::none();
  }
  if (mode.equal(py::int_(1))) {
    py::object title = u.call("_get_title_from_file", product);
    // With mode 1, the product's title is cut to width 24 by _truncate_to_width; an empty result
    // means nothing is filled.
    short_title = u.call("_truncate_to_width", title, kShortTitleWidth);
    if (!truthy(short_title)) {
      u.log("短标题: 无标题内容，跳过");
      return py::none();
    }
  } else {
    // The fixed text is stripped first, so a value made only of spaces counts as empty and the
    // field is left alone.
    short_title = dict_get(settings, "short_title_fixed", pystr("")).attr("strip")();
    if (!truthy(short_title)) {
      u.log("短标题: 固定短标题为空，跳过");
      return py::none();
    }
  }
  u.call("_js_fill_react_input", pystr(sel::SHORT_TITLE_INPUT), short_title, pystr("短标题"));
  return py::none();
}

// ---- step 4.5: attributes and hang tag --------------------------------------------------

// The hang-tag image the template names, taken only from inside the hang-tag folder.
void upload_hang_tag(const Uploader& u, py::handle hang_tag_dir, py::handle name) {
  // A template without a hang-tag name, or with an empty one, uploads nothing.
  if (!truthy(name)) return;
  // A None result from file_inside skips the upload silently, with no log line.
  py::object path = file_inside(hang_tag_dir, name);
  if (path.is_none()) return;
  // An ordinary upload error is only logged, so the attributes that were already filled stay and
  // the step still returns normally.
  try {
    u.page().locator(kHangTagInput).set_input_files(path);
    u.log("吊牌图上传成功");
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    u.log("吊牌图上传失败: " + error_text(e));
  }
}

// Finds the attribute template by the product's names, runs the page script that fills its
// attributes, counts the lines that report success, then uploads the hang-tag image.
py::object step_fill_attrs(py::handle self, const Args& a) {
  py::handle product = a[0];
  Uploader u(self);
  const TemplateReader reader = template_reader();
  // The hang-tag folder comes from the template reader's module, so the hang-tag lookup uses the
  // same module as the template parsing.
  py::object hang_tag_dir = import_from(reader.module, "HANG_TAG_DIR");

  py::list names = attr_template_names(product, kTemplateKind);
  // A None result means no template file matched any of the names; the names are logged to help
  // trace the miss.
  py::object tpl_path = find_template(reader.attr_dir, names);
  if (tpl_path.is_none()) {
    u.log("[ATTR-DEBUG] names=" + repr_of(names));
    u.log("未找到匹配的属性模板，跳过填入属性");
    return py::none();
  }
  u.log("[ATTR-DEBUG] tpl_path=" + text_of(tpl_path));
  py::object tpl = reader.parse(tpl_path);
  // A template without an "attrs" key reads as an empty list and the step stops.
  py::object attrs = tpl.attr("get")("attrs", py::list());
  // The attribute count is turned into text once and used in every log line that follows.
  const std::string count = std::to_string(py::len(attrs));
  u.log("[ATTR-DEBUG] attrs len=" + count);
  if (py::len(attrs) == 0) {
    u.log("属性模板为空，跳过");
    return py::none();
  }
  u.log("从模板加载 " + count + " 个属性");

  py::object js_path = page_script_path("fill_attrs_vexlo.js");
  u.log("[ATTR-DEBUG] js_path=" + text_of(js_path) +
        " exists=" + (truthy(os_path().attr("isfile")(js_path)) ? "True" : "False"));
  py::object js_code = read_text_file(js_path, "utf-8");
  u.log("[ATTR-DEBUG] js_code len=" + std::to_string(py::len(js_code)));
  // The script text is evaluated in the page before __fillAttrs is called, so the script must
  // define that function.
  u.page().evaluate(text_of(js_code));

  u.log("[ATTR-DEBUG] calling __fillAttrs with " + count + " attrs");
  py::list lines = call_fill_function(u.page(), "__fillAttrs", attrs);
  py::object log_text = pystr("\n").attr("join")(lines);
  size_t ok = 0;
  // Each result line that contains "OK" counts as one success; for example, lines "颜色 OK", "尺码
  // FAIL" and "材质 OK" give OK=2.
  for (py::handle line : lines) ok += contains(text_of(line), "OK");
  u.log("属性填入结果: OK=" + std::to_string(ok) + "  total=" + count);
  // Only the first 3000 characters of the joined result lines are logged.
  if (truthy(log_text)) u.log(prefix(text_of(log_text), 3000));

  // The hang-tag upload runs after the attributes are filled.
  upload_hang_tag(u, hang_tag_dir, tpl.attr("get")("hangtag"));
  return py::none();
}

// ---- step 5: product code -------------------------------------------------------------

py::object step_fill_product_code(py::handle self, const Args& a) {
  Uploader u(self);
  py::str code = item_number_to_fill(u, a[0]);
  // An empty item number leaves the product-code field untouched.
  if (!truthy(code)) return py::none();
  u.call("_js_fill_react_input", pystr(sel::PRODUCT_CODE_INPUT), code, pystr("货号"));
  return py::none();
}

}  // namespace

// Registers the info-step functions as Python methods; only _step_fill_title has a default
// argument, fission_index 0.
void add_info(ClassBuilder& cb) {
  cb.method("_step_disable_required_only", {}, step_disable_required_only,
            "Step 2.5: switch the form's required-fields-only view off.");
  cb.method("_step_fill_title", {P("product"), P("fission_index", 0)}, step_fill_title,
            "Step 3: type the title unless the pre-publish page already took it.");
  cb.method("_step_fill_short_title", {P("product"), P("settings")}, step_fill_short_title,
            "Step 4: fill the short title as the settings ask.");
  cb.method("_step_fill_attrs", {P("product")}, step_fill_attrs,
            "Step 4.5: fill the attribute template's attributes and upload its hang-tag image.");
  cb.method("_step_fill_product_code", {P("product")}, step_fill_product_code,
            "Step 5: type the product's item number into the product-code field.");
}

}  // namespace vexlo
