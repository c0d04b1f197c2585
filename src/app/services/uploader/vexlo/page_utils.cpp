// Small helpers: display-width truncation, the page-stability wait and the
// recursive file search.
#include "vexlo/vexlo.hpp"

namespace vexlo {
namespace {

// CJK and full-width characters take two columns.
bool is_wide(Py_UCS4 c) {
  // Six closed code-point ranges are checked. Any code point outside them, Latin letters and
  // digits among them, is one column wide.
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x3000 && c <= 0x303F) ||
         (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

// Exactly one code point is accepted. A string such as "ab" raises TypeError in the wording ord()
// uses, "string of length 2 found".
py::object is_wide_char(py::handle, const Args& a) {
  py::str ch = arg_str(a[0], "ch");
  Py_ssize_t n = PyUnicode_GetLength(ch.ptr());
  if (n != 1)
    raise(PyExc_TypeError,
          "ord() expected a character, but string of length " + std::to_string(n) + " found");
  return py::bool_(is_wide(PyUnicode_READ_CHAR(ch.ptr(), 0)));
}

// Widths are summed left to right, and the loop stops at the first character that would pass
// max_width. Example with "中文ab" and max_width 5: the sum goes 2, 4, 5, then b would make 6, so
// kept is 3 and "中文a" is returned. A max_width of 0 or below returns "". Each character goes
// through self._is_wide_char, so an override of that method changes the result.
py::object truncate_to_width(py::handle self, const Args& a) {
  py::str text = arg_str(a[0], "text");
  const long long max_width = to_ll(arg_int(a[1], "max_width"));
  const Py_ssize_t n = PyUnicode_GetLength(text.ptr());
  long long width = 0;
  Py_ssize_t kept = 0;
  for (; kept < n; ++kept) {
    // PyUnicode_Substring returns a new reference, or null with an error set. The steal takes over
    // that reference.
    py::object ch = py::reinterpret_steal<py::object>(PyUnicode_Substring(text.ptr(), kept, kept + 1));
    if (!ch) throw py::error_already_set();
    const int w = truthy(self.attr("_is_wide_char")(ch)) ? 2 : 1;
    if (width + w > max_width) break;
    width += w;
  }
  PyObject* r = PyUnicode_Substring(text.ptr(), 0, kept);
  if (!r) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

constexpr const char* kLoadingIndicators =
    R"(.ecom-g-spin, .ecom-g-loading, [class*="style_loading"], .ecom-g-mask, [class*="style_spin"])";
constexpr const char* kSpecArea = ".ecom-g-space-item";

py::object wait_for_page_stable(py::handle self, const Args& a) {
  const long long timeout_ms = to_ll(arg_int(a[0], "timeout_ms"));
  Uploader u(self);
  WaitScope waiting;
  const double start = monotonic_s();
  const double deadline = start + static_cast<double>(timeout_ms) / 1000.0;
  // One pause of 200 ms follows every look that did not find the page stable.
  while (monotonic_s() < deadline) {
    bool stable = false;
    u.guarded([&] {
      Page page = u.page();
      // Stability needs three checks in order: the document has loaded, no loading indicator is
      // visible, and the first spec area is visible. A failed check returns from the lambda and
      // leaves stable false.
      if (!page.evaluate("() => document.readyState").equal(pystr("complete"))) return;
      Locator indicators = page.locator(kLoadingIndicators);
      const long long count = indicators.count();
      long long visible = 0;
      // Each indicator is checked on its own, and the bool from is_visible adds 0 or 1 to visible.
      for (long long i = 0; i < count; ++i)
        u.guarded([&] { visible += indicators.nth(i).is_visible(); });
      if (visible > 0) return;
      // Only the first element matching the spec-area selector is looked at.
      Locator area = page.locator(kSpecArea).first();
      if (area.count() == 0) return;
      u.guarded([&] {
        if (!area.is_visible()) return;
        const std::string ms = formatted(py::float_((monotonic_s() - start) * 1000.0), ".0f");
        u.log("_wait_for_page_stable: stable after " + ms + "ms");
        stable = true;
      });
    });
    if (stable) return py::bool_(true);
    u.pause(200, 200);
  }
  u.log("_wait_for_page_stable: TIMEOUT after 10s");
  return py::bool_(false);
}

// The result is "" when folder is not a directory or no file matches. A match records the joined
// path and returns false; a non-match returns true.
py::object find_file_containing(py::handle, const Args& a) {
  py::str folder = arg_str(a[0], "folder");
  py::str keyword = arg_str(a[1], "keyword");
  py::tuple exts = arg_tuple(a[2], "exts");
  py::object path = os_path();
  if (!truthy(path.attr("isdir")(folder))) return pystr("");
  py::object found = pystr("");
  walk_files(folder, [&](py::handle dir, py::handle name) {
    if (!file_name_matches(name, keyword, exts)) return true;
    found = path.attr("join")(dir, name);
    return false;
  });
  return found;
}

}  // namespace

void add_page_utils(ClassBuilder& cb) {
  cb.method("_truncate_to_width", {P("text"), P("max_width")}, truncate_to_width,
            "Longest leading part of text whose display width fits max_width.");
  cb.method("_is_wide_char", {P("ch")}, is_wide_char,
            "Whether the character takes two columns (CJK and full-width forms).");
  // timeout_ms defaults to 10000 when the caller passes none.
  cb.method("_wait_for_page_stable", {P("timeout_ms", 10000)}, wait_for_page_stable,
            "Poll until the page has loaded, shows no loading indicator and shows the spec area.");
  cb.method("_find_file_containing", {P("folder"), P("keyword"), P("exts")},
            find_file_containing,
            "First file below folder whose name holds keyword and ends in one of exts.");
}

}  // namespace vexlo
