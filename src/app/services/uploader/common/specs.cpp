/*
 * Registers two methods on an uploader class and holds the data they read: `_scrape_page_specs`
 * runs the host's scrape script in the current page, and `_verify_filled_specs` loads the
 * product's spec template, calls `_scrape_page_specs` and walks the template specs in order
 * through a Comparison, logging every difference before it raises once. The globals below are set
 * by `add_spec_scraper` and `add_spec_comparison` while the class is built, so both must run
 * before either method is called. `template_specs` and `template_to_fill` are the shared opening
 * of steps that fill or check the template's specs.
 */
#include "common/specs.hpp"

#include <string>

#include "common/shared.hpp"
#include "common/sources.hpp"

namespace up {
using namespace py::literals;

namespace {

// The module's own data, set when its class is built (each module compiles its own copy of
// this file, so each keeps its own).
std::string g_scrape_script;
// Copied by value, but only the pointers are copied, so the mark strings a module passes must
// outlive every later call.
SpecMarks g_marks{};
// Null leaves the template's own "smart_sku" flag as the only reason to pass over the first spec.
FirstSpecSmart g_first_spec_smart = nullptr;

constexpr const char* kTag = "[比对规格] ";
constexpr const char* kMismatch = "规格比对失败：页面规格与模板不一致，请检查";

// ---- page specs ------------------------------------------------------------------------

py::object scrape_page_specs(py::handle self, const Args&) {
  Uploader u(self);
  // The script is fetched by name through the host's loader at every call, then evaluated so that
  // `window.__scrapeSpecs` exists before the second evaluate calls it; the two evaluates cannot
  // swap.
  py::object widget = import_for("scraper_tool.browser_widget", {"_load_js"});
  py::object script = import_from(widget, "_load_js")(pystr(g_scrape_script));
  u.page().evaluate(text_of(script));
  return u.page().evaluate("window.__scrapeSpecs()");
}

// ---- comparison ------------------------------------------------------------------------

std::string num(size_t n) { return std::to_string(n); }

// A list written as the interpreter writes it: ['a', "it's", 3].
std::string list_text(py::handle items) { return repr_of(py::list(py::reinterpret_borrow<py::object>(items))); }

// entry[key], or `dflt` when the entry lacks it or holds None there.
py::object field(py::handle entry, const char* key, py::handle dflt) {
  py::object v = dict_get(entry, key, py::none());
  return v.is_none() ? py::reinterpret_borrow<py::object>(dflt) : v;
}

// A note as compared: white space around it removed; missing or empty notes are "".
py::object clean_note(py::handle note) {
  if (!truthy(note)) return pystr("");
  return note.attr("strip")();
}

// Only a non-empty string counts, and it is not stripped: ["", None] has no notes, while [" "] has
// notes and is then compared as "".
bool has_notes(py::handle notes) {
  for (py::handle n : notes)
    if (PyUnicode_Check(n.ptr()) && PyUnicode_GetLength(n.ptr()) > 0) return true;
  return false;
}

// One instance serves one verification: `page_idx_` carries the page position across template
// specs, so template spec i pairs with whichever page spec comes next, not with page spec i.
class Comparison {
 public:
  Comparison(const Uploader& u, const SpecMarks& m) : u_(u), m_(m) {}

  // Compares one template spec with the next page spec; answers whether they agree.
  bool spec(size_t i, py::handle tpl_spec, py::handle page_specs) {
    py::object name = field(tpl_spec, "name", pystr(""));
    // Used only in the log lines and difference lines, so an unnamed spec can still be told apart.
    if (!truthy(name)) name = pystr("spec[" + num(i) + "]");
    py::object tpl_values = field(tpl_spec, "values", py::list());
    py::object tpl_notes = field(tpl_spec, "notes", py::list());
    log(std::string("── 规格[") + num(i) + "] name=" + text_of(name) + " ──");

    // The first spec of a smart-SKU template is the one the SKU images fill: its page
    // counterpart is passed over, not compared.
    if (i == 0 && (truthy(field(tpl_spec, "smart_sku", py::bool_(false))) ||
                   (g_first_spec_smart && g_first_spec_smart(u_)))) {
      log("  smart_sku=true，跳过比对（由智能SKU识别处理）");
      // The page slot is still consumed, so template spec 1 pairs with page spec 1; the SKU-image
      // spec type occupies page slot 0.
      ++page_idx_;
      return true;
    }
    const size_t page_count = py::len(page_specs);
    // With 3 template specs and 2 page specs, the third asks for "需要第3个，但页面只有2个", and that spec
    // fails.
    if (page_idx_ >= page_count) {
      differs("页面规格数量不足 (需要第" + num(page_idx_ + 1) + "个，但页面只有" + num(page_count) + "个)");
      return false;
    }
    py::object page_spec = py::reinterpret_borrow<py::object>(page_specs)[py::int_(page_idx_++)];
    py::object page_values = field(page_spec, "values", py::list());
    py::object page_notes = field(page_spec, "notes", py::list());

    const size_t nt = py::len(tpl_values), np = py::len(page_values);
    log("  模板values(" + num(nt) + "): " + list_text(tpl_values));
    log("  页面values(" + num(np) + "): " + list_text(page_values));
    // A count difference fails without comparing positions. Extra values are listed only when the
    // page has more, for example template [a, b] and page [a, b, c] list [c].
    if (np != nt) {
      differs("values数量不一致: 页面" + num(np) + " vs 模板" + num(nt));
      if (nt < np) {
        py::list extras;
        for (py::handle v : page_values)
          if (!tpl_values.contains(v)) extras.append(v);
        if (extras.size() > 0) differs("页面多出规格值(旧数据未清理?): " + list_text(extras));
      }
      return false;
    }
    bool values_ok = true;
    // Compared by position with the interpreter's ==, so a reordering fails; every mismatching
    // position is logged before the spec fails.
    for (size_t j = 0; j < np; ++j) {
      py::object pv = page_values[py::int_(j)], tv = tpl_values[py::int_(j)];
      if (pv.equal(tv)) continue;
      differs("values[" + num(j) + "]: 页面='" + text_of(pv) + "' vs 模板='" + text_of(tv) + "'");
      values_ok = false;
    }
    if (!values_ok) return false;
    marked(m_.matches, "values 完全匹配");

    // With no real notes in the template, matching values alone pass the spec, whatever the page's
    // notes hold.
    if (!has_notes(tpl_notes)) {
      marked(m_.no_notes, "模板无备注，跳过备注比对");
      return true;
    }
    log("  模板notes(" + num(py::len(tpl_notes)) + "): " + list_text(tpl_notes));
    log("  页面notes(" + num(py::len(page_notes)) + "): " + list_text(page_notes));
    // Only the common prefix is compared: with 3 template notes and 1 page note, only note 0
    // decides, and the lengths are never compared.
    const size_t shared = std::min(py::len(tpl_notes), py::len(page_notes));
    bool notes_ok = true;
    for (size_t j = 0; j < shared; ++j) {
      // Both sides are cleaned, so " x " equals "x", and None equals "".
      py::object pn = clean_note(page_notes[py::int_(j)]), tn = clean_note(tpl_notes[py::int_(j)]);
      if (pn.equal(tn)) continue;
      differs("notes[" + num(j) + "]: 页面='" + text_of(pn) + "' vs 模板='" + text_of(tn) + "'");
      notes_ok = false;
    }
    if (notes_ok) marked(m_.matches, "notes 完全匹配");
    return notes_ok;
  }

 private:
  void log(const std::string& text) const { u_.log(kTag + text); }
  void marked(const char* mark, const std::string& text) const {
    log(std::string("  ") + mark + " " + text);
  }
  void differs(const std::string& text) const { marked(m_.differs, text); }

  const Uploader& u_;
  const SpecMarks& m_;
  size_t page_idx_ = 0;  // the page spec the next compared template spec pairs with
};

py::object verify_filled_specs(py::handle self, const Args& a) {
  Uploader u(self);
  std::optional<TemplateSpecs> tpl =
      template_specs(u, a[0], "[比对规格] 未找到模板文件，跳过比对", "[比对规格] 模板无规格数据，跳过比对");
  if (!tpl) return py::none();
  const py::object& tpl_specs = tpl->specs;

  u.log("[比对规格] 抓取页面规格信息...");
  py::object page_result;
  try {
    page_result = u.call("_scrape_page_specs");
  } catch (py::error_already_set& e) {
    // Errors that is_ordinary rejects propagate; any other failure to read the page skips the
    // check, and the step passes.
    if (!is_ordinary(e)) throw;
    u.log("[比对规格] 抓取页面规格失败: " + error_text(e));
    return py::none();
  }
  py::object page_specs =
      PyDict_Check(page_result.ptr()) ? field(page_result, "specs", py::list()) : py::list();

  u.log("[比对规格] 页面抓取到 " + num(py::len(page_specs)) + " 个规格");
  u.log("[比对规格] 模板共有 " + num(py::len(tpl_specs)) + " 个规格");
  py::object raw =
      mod(env().json).attr("dumps")(page_result, "ensure_ascii"_a = false, "indent"_a = 2);
  // The dump is cut to 2000 characters by prefix, so a large page result cannot flood the log.
  u.log("[比对规格] 页面原始数据: " + prefix(text_of(raw), 2000));

  // Every template spec is compared, so every difference is logged before the step fails.
  Comparison compare(u, g_marks);
  bool all_ok = true;
  size_t i = 0;
  // The compound assignment always evaluates the call, so a failing spec does not stop later specs
  // from being compared and logged.
  for (py::handle tpl_spec : tpl_specs) all_ok &= compare.spec(i++, tpl_spec, page_specs);

  if (!all_ok) {
    u.log(std::string("[比对规格] ") + g_marks.failed + " 规格比对失败，存在差异！");
    raise(PyExc_Exception, kMismatch);
  }
  u.log(std::string("[比对规格] ") + g_marks.matches + " 全部规格比对通过");
  return py::none();
}

}  // namespace

std::optional<TemplateSpecs> template_specs(const Uploader& u, py::handle product,
                                            const char* missing_line, const char* empty_line) {
  // A missing template always logs `missing_line`; an absent, None or empty "specs" logs
  // `empty_line` only when one is given. Either case answers nothing.
  py::object tpl = spec_template(product);
  if (tpl.is_none()) {
    u.log(missing_line);
    return std::nullopt;
  }
  py::object specs = dict_get(tpl, "specs", py::list());
  if (!truthy(specs)) {
    if (empty_line) u.log(empty_line);
    return std::nullopt;
  }
  return TemplateSpecs{tpl, specs};
}

std::optional<TemplateSpecs> template_to_fill(const Uploader& u, py::handle product,
                                              const char* empty_line) {
  std::optional<TemplateSpecs> t =
      template_specs(u, product, "未找到匹配的规格模板，跳过填入规格", empty_line);
  if (t) u.log("从模板加载 " + std::to_string(py::len(t->specs)) + " 个规格");
  return t;
}

void add_spec_scraper(ClassBuilder& cb, const char* script_name) {
  // The name is copied, and the last call wins; the script itself is loaded only when the method
  // runs.
  g_scrape_script = script_name;
  cb.method("_scrape_page_specs", {}, scrape_page_specs,
            "Read the page's spec types, values and notes through the host's scrape script.");
}

void add_spec_comparison(ClassBuilder& cb, const SpecMarks& marks, FirstSpecSmart first_spec_smart) {
  g_marks = marks;
  g_first_spec_smart = first_spec_smart;
  cb.method("_verify_filled_specs", {P("product")}, verify_filled_specs,
            "Compare the page's specs with the product's spec template; raise when they differ.");
}

}  // namespace up
