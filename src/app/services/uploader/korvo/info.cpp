// Information steps of the publish form: main images (when the category page did not take
// them), title, the attribute template's attributes and the product code; and the class's
// listing methods in their table order.
#include "common/form_steps.hpp"
#include "korvo/korvo.hpp"

namespace korvo {
namespace {

// Upper bound on how many main images select_main_images picks for one product.
constexpr size_t kMainImageLimit = 10;
constexpr const char* kAttrScript = "fill_attrs_krv.js";
// Only the first 500 characters of the fill script's joined report are logged.
constexpr size_t kAttrLogChars = 500;

// ---- step 3: main images ----------------------------------------------------------------

constexpr const char* kAreaImgCount = "(area) => document.querySelectorAll(area + ' img').length";

// True once `count` (the argument) image boxes of the page show their loaded picture.
constexpr const char* kBoxesLoaded = R"JS((count) => {
  const boxes = document.querySelectorAll('.MaterialModalButton_v2_imageBox__1NfrZ');
  let loaded = 0;
  for (const b of boxes) {
    const bg = b.style.backgroundImage;
    if (bg && bg !== 'none' && bg.includes('url')) loaded++;
  }
  return loaded >= count;
})JS";

// Python-style presence text for the diagnostics log, e.g. 3 matches gives "True (count=3)" and
// none gives "False (count=0)".
std::string presence(const Page& page, const char* sel) {
  const long long n = page.locator(sel).count();
  return std::string(n > 0 ? "True" : "False") + " (count=" + std::to_string(n) + ")";
}

// Finds the main-image folder and its names, and clears images already on the form. It then picks
// and records the paths, uploads them in one call and waits until enough image boxes show a loaded
// picture.
py::object step_upload_main_images(py::handle self, const Args& a) {
  py::handle product = a[0], settings = a[1];
  py::int_ fission_index = arg_int(a[2], "fission_index");
  Uploader u(self);
  auto [folder, names] = main_images(u, product, "（包含关键词'轮播图'）");
  // A placeholder delete selector means this back office has no delete control, so clearing is
  // skipped.
  if (!is_placeholder(sel_entry("MAIN_IMAGE_DELETE")))
    u.call("_clear_existing", sel_entry("MAIN_IMAGE_AREA"), sel_entry("MAIN_IMAGE_DELETE"));

  py::list chosen = choose_main_images(names, settings, fission_index);
  u.log("主图选取: " + repr_of(chosen));
  py::list paths = paths_in(folder, chosen);
  // Kept on the uploader for the long-image step; step 1 resets it at every product start.
  u.set("_main_image_paths", py::list(paths));

  Page page = u.page();
  u.log("[DIAG] 当前URL: " + prefix(page.url(), 100));
  u.log("[DIAG] 当前Title: " + page.title());
  u.log("[DIAG] MAIN_IMAGE_AREA存在: " + presence(page, sel::MAIN_IMAGE_AREA));
  u.log("[DIAG] MAIN_IMAGE_FILE_INPUT存在: " + presence(page, sel::MAIN_IMAGE_FILE_INPUT));
  u.log("[DIAG] 主图区域当前img数量: " +
        text_of(page.evaluate(kAreaImgCount, pystr(sel::MAIN_IMAGE_AREA))));

  page.locator(sel::MAIN_IMAGE_FILE_INPUT).set_input_files(paths);
  u.log("[DIAG] set_input_files called, " + std::to_string(paths.size()) + " files");
  u.pause(1000, 2000);
  // Waits up to 60 s until at least as many boxes carry a url background as paths were sent. For
  // example, 4 paths need 4 loaded boxes. If the wait times out, the exception propagates and the
  // step fails.
  page.wait_for_function(kBoxesLoaded, py::int_(paths.size()), 60000);
  return py::none();
}

// ---- step 5: title ----------------------------------------------------------------------

py::object step_fill_title(py::handle self, const Args& a) {
  // The fission index comes as the second argument; the driver passes the uploader's stored
  // _fission_index.
  py::int_ fission_index = arg_int(a[1], "fission_index");
  fill_title_on_form(Uploader(self), a[0], fission_index, kFormPath, sel::TITLE_INPUT,
                     "TITLE_INPUT");
  return py::none();
}

// ---- step 5.5: attributes -----------------------------------------------------------------

py::object step_fill_attrs(py::handle self, const Args& a) {
  // A missing template or an empty attribute list only skips this step, unlike step 2, which
  // raises on a missing template.
  Uploader u(self);
  py::object tpl = attribute_template(template_reader(), a[0], kTemplateKind);
  if (tpl.is_none()) {
    u.log("未找到匹配的属性模板，跳过填入属性");
    return py::none();
  }
  py::object attrs = tpl.attr("get")("attrs", py::list());
  if (!truthy(attrs)) {
    u.log("属性模板为空，跳过");
    return py::none();
  }
  u.log("从模板加载 " + std::to_string(py::len(attrs)) + " 个属性");

  py::object js_code = read_text_file(page_script_path(kAttrScript), "utf-8");
  try {
    // Evaluating the file defines __fillAttrs on the page, so it must run before the call below.
    // An injection failure is logged with the script name and rethrown, which fails the attempt.
    u.page().evaluate(text_of(js_code));
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    u.log(std::string("JS file inject failed (") + kAttrScript + "): " + error_text(e));
    throw;
  }
  // __fillAttrs answers a list of report lines; they are joined with newlines and logged only when
  // non-empty.
  py::list lines = call_fill_function(u.page(), "__fillAttrs", attrs);
  py::object joined = pystr("\n").attr("join")(lines);
  u.log("属性填入完成");
  if (truthy(joined)) u.log(prefix(text_of(joined), kAttrLogChars));
  return py::none();
}

// ---- step 6: product code -----------------------------------------------------------------

// Writes the item number (the script's argument) into the input of the form item labelled
// exactly "商品货号"; answers the input's value, or "NOT_FOUND".
constexpr const char* kProductCodeScript = R"JS((code) => {
  const label = Array.from(document.querySelectorAll('label'))
    .find((l) => (l.textContent || '').trim() === '商品货号');
  if (!label) return 'NOT_FOUND';
  const item = label.closest('[data-testid="beast-core-form-item"]');
  if (!item) return 'NOT_FOUND';
  const input = item.querySelector('input[data-testid="beast-core-input-htmlInput"]');
  if (!input) return 'NOT_FOUND';
  input.focus();
  input.value = code;
  input._valueTracker = null;
  input.dispatchEvent(new Event('input', { bubbles: true }));
  input.dispatchEvent(new InputEvent('change', { bubbles: true, data: input.value }));
  return input.value;
})JS";

py::object step_fill_product_code(py::handle self, const Args& a) {
  Uploader u(self);
  py::str code = item_number_to_fill(u, a[0]);
  // An empty item number leaves the field untouched.
  if (!truthy(code)) return py::none();
  // The field never takes line breaks (a single-line input).
  py::object value = code.attr("replace")("\n", "").attr("replace")("\r", "");
  // The script answers NOT_FOUND when the label, its form item or the input is absent, and that
  // raises. Any other answer is taken as success.
  if (u.page().evaluate(kProductCodeScript, value).equal(pystr("NOT_FOUND")))
    raise_runtime("未找到货号输入框（label=商品货号）");
  u.log("JS填充 [货号]: " + text_of(code));
  return py::none();
}

}  // namespace

// Fission counts as on only with truthy settings whose fission_mode differs from 不裂变. A missing
// key defaults to 不裂变, so {} and None both give off.
py::list choose_main_images(py::handle names, py::handle settings, py::handle fission_index) {
  const bool fission = truthy(settings) &&
                       settings.attr("get")("fission_mode", "不裂变").not_equal(pystr("不裂变"));
  return select_main_images(names, fission, fission_index, kMainImageLimit, true);
}

// Registers the six listing methods with their Python parameter lists. Step 1's settings default
// to None and fission_index to 0, while step 3 takes all three arguments without defaults.
void add_listing(ClassBuilder& cb) {
  cb.method("_step_fill_title", {P("product"), P("fission_index", 0)}, step_fill_title,
            "Step 5: type the title from the title library into the publish form.");
  cb.method("_step_pre_publish_fill",
            {P("product"), P("settings", py::none()), P("fission_index", 0)},
            step_pre_publish_fill,
            "Step 1: open the category page and give it the template's category (on the newer "
            "form together with the main images).");
  cb.method("_step_pre_publish_category_check", {P("product")}, step_pre_publish_category_check,
            "Step 2: choose the offered category that equals the template's, confirm it and "
            "wait for the publish form.");
  cb.method("_step_fill_attrs", {P("product")}, step_fill_attrs,
            "Step 5.5: fill the attribute template's attributes through the page script.");
  cb.method("_step_fill_product_code", {P("product")}, step_fill_product_code,
            "Step 6: write the item number into the field labelled 商品货号.");
  cb.method("_step_upload_main_images", {P("product"), P("settings"), P("fission_index")},
            step_upload_main_images,
            "Step 3: upload the chosen main images into the publish form's main-image field.");
}

}  // namespace korvo
