/*
 * Implements the behaviour the two uploader classes share: a constructor that hands the fetcher
 * on, picking a title from a title file or title folder, writing text into React-controlled inputs
 * through a page script, and the red pause banner. It also holds small product and file helpers
 * used by other steps. Each registered method gets self and its Args, checks its arguments and
 * uses an Uploader over self for settings, logging and the page.
 */
#include "common/shared.hpp"

#include "common/files.hpp"

namespace up {
using namespace py::literals;

py::object os_path() { return mod(env().os).attr("path"); }

void dismiss_dropdowns(const Uploader& u) {
  ClickOpts at_corner;
  at_corner.position = std::make_pair(10, 10);
  u.page().locator("body").click(at_corner);
}

py::str item_number(py::handle product) {
  // A missing attribute reads as ""; None is handled apart because it has no strip.
  py::object code = getattr_or(product, "property_library", pystr(""));
  if (code.is_none()) return pystr("");
  return code.attr("strip")();
}

py::str item_number_to_fill(const Uploader& u, py::handle product) {
  py::str code = item_number(product);
  // Only logs: the blank code is still answered, and the caller decides to skip.
  if (!truthy(code)) u.log("货号为空，跳过");
  return code;
}

py::object read_text_file(py::handle path, const char* encoding) {
  // io.open is looked up once and kept for the process.
  static PyObject* io_open = py::object(import("io").attr("open")).release().ptr();
  py::object f = py::handle(io_open)(path, "encoding"_a = encoding);
  py::object text;
  try {
    text = f.attr("read")();
  } catch (py::error_already_set&) {
    // A close failure after a failed read is swallowed so that the read's error is the one raised.
    quietly([&] { f.attr("close")(); });
    throw;
  }
  f.attr("close")();
  return text;
}

bool file_name_matches(py::handle name, py::handle keyword, py::handle exts) {
  // Uses the "in" test of the name, so it is case-sensitive: "白底图.JPG" holds "白底", and its lower
  // form ".jpg" then matches an exts of (".jpg", ".png"); endswith also takes a single text.
  const int holds = PySequence_Contains(name.ptr(), keyword.ptr());
  if (holds < 0) throw py::error_already_set();
  return holds == 1 && truthy(name.attr("lower")().attr("endswith")(exts));
}

// ---- constructor -------------------------------------------------------------------------

static py::object init_body(py::handle self, const Args& a) {
  py::handle super = reinterpret_cast<PyObject*>(&PySuper_Type);
  // super(class, self) skips that class in self's MRO, so the next __init__ after it runs with the
  // fetcher argument.
  super(mod(env().uploader_cls), self).attr("__init__")(a[0]);
  return py::none();
}

void add_constructor(ClassBuilder& cb) {
  cb.method("__init__", {P("fetcher", py::none())}, init_body,
            "Create an uploader working through the host's browser fetcher.");
}

// ---- title library ---------------------------------------------------------------------------

namespace {

// Appends the titles of one title file: UTF-8 text, one title per line (a line ends at LF,
// CR or CRLF), each stripped of white space; blank lines are no titles. A leading byte-order
// mark is dropped so it never reaches the form as an invisible first character.
void read_title_file(py::handle path, py::list& titles) {
  // "utf-8-sig" drops a leading byte-order mark; splitting at "\n" covers CR and CRLF because text
  // mode has already turned them into LF.
  py::object text = read_text_file(path, "utf-8-sig");
  for (py::handle line : text.attr("split")("\n")) {
    py::object t = line.attr("strip")();
    if (truthy(t)) titles.append(t);
  }
}

py::object get_title_from_file(py::handle self, const Args& a) {
  Uploader u(self);
  py::int_ fission_index = arg_int(a[1], "fission_index");
  py::object folder = a[0].attr("folder_path");
  py::object path = os_path();
  py::list titles;

  // The file 标题.txt takes precedence; the 标题 folder is read only when that file is missing.
  py::object title_file = path.attr("join")(folder, "标题.txt");
  if (truthy(path.attr("isfile")(title_file))) {
    read_title_file(title_file, titles);
  } else {
    py::object title_dir = path.attr("join")(folder, "标题");
    if (truthy(path.attr("isdir")(title_dir))) {
      py::list names;
      // Only regular files ending in lower-case ".txt" count; their titles join one list in
      // natural_sorted's order.
      for (py::handle name : mod(env().os).attr("listdir")(title_dir))
        if (truthy(name.attr("endswith")(".txt")) && is_regular_file(title_dir, name))
          names.append(name);
      for (py::handle name : natural_sorted(names))
        read_title_file(path.attr("join")(title_dir, name), titles);
    }
  }

  const size_t n = titles.size();
  // No titles answers "" and logs nothing.
  if (n == 0) return pystr("");

  // Every mode other than "随机选取" picks in order.
  py::object mode = dict_get(u.get("_settings"), "title_selection_mode", pystr("按顺序选取"));
  py::object pos;
  std::string how;
  if (mode.equal(pystr("随机选取"))) {
    // randint includes both ends, so the position is 0 to n-1.
    pos = mod(env().random).attr("randint")(0, n - 1);
    how = "随机选取第";
  } else {
    // Python's modulo is never negative for n > 0: fission_index 7 with 3 titles gives 1, logged
    // as "取第2条"; -1 gives 2.
    pos = py::reinterpret_steal<py::object>(PyNumber_Remainder(fission_index.ptr(),
                                                               py::int_(n).ptr()));
    if (!pos) throw py::error_already_set();
    how = "取第";
  }
  long long p = to_ll(pos);
  py::object title = titles[static_cast<size_t>(p)];
  u.log("标题库共" + std::to_string(n) + "条，" + how + std::to_string(p + 1) + "条: " +
        prefix(text_of(title), 30) + "...");
  return title;
}

}  // namespace

void add_title_library(ClassBuilder& cb) {
  cb.method("_get_title_from_file", {P("product"), P("fission_index", 0)}, get_title_from_file,
            "Pick the product's title from its title file or title folder.");
}

// ---- React-controlled input filling ------------------------------------------------------

namespace {

// The value is set through the element, the input's value tracker is cleared so the page's
// framework sees a change, and input and change events are fired. Selector and value are the
// script's argument.
constexpr const char* kReactFillScript = R"JS(([selector, value]) => {
  let inp = document.querySelector(selector);
  if (!inp) return 'NOT_FOUND';
  inp.focus();
  inp.value = value;
  inp._valueTracker = null;
  inp.dispatchEvent(new Event('input', { bubbles: true }));
  inp.dispatchEvent(new InputEvent('change', { bubbles: true, data: inp.value }));
  return inp.value;
})JS";

py::object js_fill_react_input(py::handle self, const Args& a) {
  py::str selector = arg_str(a[0], "selector");
  py::str value = arg_str(a[1], "value");
  py::str desc = arg_str(a[2], "desc");
  Uploader u(self);
  // Line breaks never reach the input (single-line fields).
  py::object clean = value.attr("replace")("\n", "").attr("replace")("\r", "");
  // Selector and value travel together as the script's one array argument, so any quotes in them
  // are passed as data.
  py::object answer = u.page().evaluate(kReactFillScript, py::make_tuple(selector, clean));
  // Only the script's 'NOT_FOUND' counts as failure; any other answer, even a value the page
  // changed, counts as filled.
  if (answer.equal(pystr("NOT_FOUND"))) {
    u.log("JS填充失败 [" + text_of(desc) + "]: 未找到选择器 " + text_of(selector));
    return py::bool_(false);
  }
  u.log("JS填充 [" + text_of(desc) + "]: " + prefix(text_of(value), 30) + "...");
  return py::bool_(true);
}

}  // namespace

void add_react_input_filling(ClassBuilder& cb) {
  cb.method("_js_fill_react_input", {P("selector"), P("value"), P("desc", "")},
            js_fill_react_input, "Put a text into a React-controlled input of the form.");
}

// ---- pause banner ------------------------------------------------------------------------

namespace {
constexpr const char* kPauseBannerScript = R"JS((message) => {
  var b = document.getElementById("__uploader_pause_banner__");
  if (b) b.remove();
  b = document.createElement("div");
  b.id = "__uploader_pause_banner__";
  b.style.cssText = 'position:fixed;bottom:0;left:0;right:0;background:#d32f2f;color:#fff;text-align:center;padding:12px 16px;font-size:14px;z-index:99999;font-family:sans-serif;';
  b.textContent = message;
  document.body.appendChild(b);
})JS";
}  // namespace

void show_pause_banner(const Uploader& u, py::handle message, bool log_failure) {
  auto show = [&] { u.page().evaluate(kPauseBannerScript, message); };
  if (log_failure) u.guarded(show);
  else quietly(show);
}

namespace {
// Fixing the choice as a template parameter gives each choice a plain function that cb.method can
// take.
template <bool LogFailure>
py::object pause_banner_body(py::handle self, const Args& a) {
  show_pause_banner(Uploader(self), arg_str(a[0], "message"), LogFailure);
  return py::none();
}
}  // namespace

void add_pause_banner(ClassBuilder& cb, bool log_failure) {
  cb.method("_show_pause_banner", {P("message")},
            log_failure ? pause_banner_body<true> : pause_banner_body<false>,
            "Show a red pause notice at the bottom of the current page.");
}

}  // namespace up
