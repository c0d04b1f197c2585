// The SKU filter selects of the batch-setting row: emptying the first two through their
// select-all item, and picking exactly a rule's values in one of them. The existence checks,
// the select-all handling and the picks are page scripts that read the open dropdown and
// click its items; the wanted texts travel as the scripts' argument.
#include "common/filter_selects.hpp"
#include "vexlo/vexlo.hpp"

namespace vexlo {
namespace {

// The open dropdowns of both select families that are rendered, in document order.
#define VX_OPEN_DROPDOWNS                                                                     \
  "const openDropdowns = () => Array.from(document.querySelectorAll("                         \
  "'.ant-select-dropdown:not(.ant-select-dropdown-hidden), "                                  \
  ".ecom-g-select-dropdown:not(.ecom-g-select-dropdown-hidden)'))"                            \
  ".filter((d) => d.offsetParent !== null);\n"                                                \
  "const OPTION = '.ant-select-item, .ant-select-item-option, .ecom-g-select-item-option';\n" \
  "const optionText = (o) => (o.textContent || '').trim();\n"                                 \
  "const press = (el) => el.dispatchEvent(new MouseEvent('click', "                           \
  "{ bubbles: true, cancelable: true }));\n"

// Clicks the select-all item of the first open dropdown that has one.
constexpr const char* kCheckToggle = "() => {\n" VX_OPEN_DROPDOWNS R"JS(
  for (const d of openDropdowns()) {
    const box = d.querySelector('.sp-select-all .select-all-checkbox');
    if (!box) continue;
    const was = box.classList.contains('select-all');
    press(box);
    return was ? 'WAS_CHECKED' : 'WAS_UNCHECKED';
  }
  return 'NOT_FOUND';
})JS";

// Unticks the select-all item of the first open dropdown that has a select-all row.
constexpr const char* kResetSelectAll = "() => {\n" VX_OPEN_DROPDOWNS R"JS(
  for (const d of openDropdowns()) {
    const box = d.querySelector('.sp-select-all .select-all-checkbox');
    if (box) {
      if (!box.classList.contains('select-all')) return 'ALL_NOT_CHECKED';
      press(box);
      return 'CLICKED_ALL';
    }
    const row = d.querySelector('.sp-select-all');
    if (row) {
      press(row);
      return 'CLICKED_ALL_FALLBACK';
    }
  }
  return 'NOT_FOUND';
})JS";

// Page script answering whether any dropdown of either family is open and rendered. The reset step
// can close the dropdown, so the picking method runs this to decide whether the select must be
// clicked open again.
constexpr const char* kAnyOpen = "() => {\n" VX_OPEN_DROPDOWNS R"JS(
  return openDropdowns().length > 0;
})JS";

// Page script that collects the trimmed text of every option in every open dropdown into one flat
// list, in document order. With no open dropdown the list is empty.
constexpr const char* kDumpOptions = "() => {\n" VX_OPEN_DROPDOWNS R"JS(
  const texts = [];
  for (const d of openDropdowns()) d.querySelectorAll(OPTION).forEach((o) => texts.push(optionText(o)));
  return texts;
})JS";

// Where the option whose text is exactly `text` is: in an open dropdown, only elsewhere in
// the page (rendered), or nowhere.
constexpr const char* kOptionExists = "(text) => {\n" VX_OPEN_DROPDOWNS R"JS(
  for (const d of openDropdowns())
    for (const o of d.querySelectorAll(OPTION)) if (optionText(o) === text) return 'DROPDOWN';
  for (const o of document.querySelectorAll(OPTION))
    if (optionText(o) === text && o.offsetParent !== null) return 'FALLBACK';
  return 'NOT_FOUND';
})JS";

// Clicks the first option whose text is exactly `text`: in an open dropdown, else anywhere
// in the page where it is rendered.
constexpr const char* kPickOption = "(text) => {\n" VX_OPEN_DROPDOWNS R"JS(
  for (const d of openDropdowns())
    for (const o of d.querySelectorAll(OPTION))
      if (optionText(o) === text) { press(o); return 'CLICKED'; }
  for (const o of document.querySelectorAll(OPTION))
    if (optionText(o) === text && o.offsetParent !== null) { press(o); return 'CLICKED_FALLBACK'; }
  return 'NOT_FOUND';
})JS";
#undef VX_OPEN_DROPDOWNS

// Matches options only inside a dropdown that is not hidden, in either family. Waiting on it after
// the click means the checks start only once the list shows at least one option.
constexpr const char* kVisibleOption =
    ".ant-select-dropdown:not(.ant-select-dropdown-hidden) .ant-select-item-option, "
    ".ecom-g-select-dropdown:not(.ecom-g-select-dropdown-hidden) .ecom-g-select-item-option";
// Clicked only when the reset script found neither a select-all item nor a select-all row in any
// open dropdown.
constexpr const char* kClearIcon = ".sp-select-all-closeicon";

// ---- reset -------------------------------------------------------------------------------

py::object deselect_all_vx_sku_filters(py::handle self, const Args& a) {
  // Positional arguments are the selects locator and the count. arg_int checks that the count is
  // an integer before it is widened to long long.
  Locator selects(py::reinterpret_borrow<py::object>(a[0]));
  const long long count = to_ll(arg_int(a[1], "select_count"));
  Uploader u(self);
  // The reset is described to reset_filter_selects as a log prefix, an opener that clicks one
  // select, and a toggler. The toggler runs kCheckToggle and answers its text: WAS_CHECKED,
  // WAS_UNCHECKED or NOT_FOUND. The lambdas hold u by reference, and u outlives the call below.
  const SelectAllReset how{
      "[DIAG] _deselect_all_vx: ",
      [](const Locator& select) { select.click(); },
      [&] { return text_of(u.page().evaluate(kCheckToggle)); },
      250,
      350,
  };
  // The answer is always None, whatever the reset did.
  reset_filter_selects(u, selects, count, how);
  return py::none();
}

// ---- option selection ----------------------------------------------------------------------

py::object click_antd_select_options(py::handle self, const Args& a) {
  Locator select(py::reinterpret_borrow<py::object>(a[0]));
  py::list wanted = arg_list(a[1], "option_texts");
  py::str label_obj = arg_str(a[2], "label");
  const bool skip_reset = truthy(a[3]);
  // An empty list answers true without opening the select: with nothing wanted, nothing is
  // missing.
  if (py::len(wanted) == 0) return py::bool_(true);
  Uploader u(self);
  const std::string label = text_of(label_obj);
  // Timing lines show seconds since this point to three decimals, for example "1.234", so each
  // phase of a slow pick can be measured.
  const double start = monotonic_s();
  auto timing = [&](const std::string& what) {
    u.log("区间价[" + label + "] TIMING " + what);
  };
  auto elapsed = [&] { return formatted(py::float_(monotonic_s() - start), ".3f"); };
  // Clicked only on the early return for a missing value, to move the click away from the open
  // dropdown.
  Locator price_input = u.page().locator(sel::PRICE_INPUT);

  timing("START options=" + repr_of(wanted) + " skip_reset=" + (skip_reset ? "True" : "False"));
  // A forced click opens the select even when another element overlaps it, and the pause gives the
  // dropdown time to render.
  u.guarded([&] {
    select.click({.force = true, .timeout = 3000});
    u.pause(500, 800);
  });
  // Waits up to 4000 ms for a rendered option. It runs in the guard, so a timeout does not stop
  // the checks that follow.
  u.guarded([&] { u.page().wait_for_selector(kVisibleOption, "visible", 4000); });
  u.pause(200, 400);
  timing("t1=" + elapsed() + "s (dropdown open + wait)");
  u.call("_dump_dropdown_options", pystr(label + "-检查前"));
  timing("t1.5=" + elapsed() + "s (dump done, checking options exist)");

  // Every wanted value must be offered before the selection is touched.
  for (py::handle text : wanted) {
    // A value counts as present only when it is in an open dropdown. The first missing value
    // returns false before the reset runs, so the select keeps the selection it had.
    if (truthy(u.call("_check_option_exists", text))) continue;
    u.log("区间价: 在" + label + "下拉框中未找到选项 '" + text_of(text) + "'，跳过区间价设置");
    u.pause(300, 500);
    // Errors while clicking away are ignored; the answer is false either way.
    quietly([&] {
      price_input.click({.force = true, .timeout = 3000});
      u.pause(100, 200);
    });
    return py::bool_(false);
  }
  timing("t2=" + elapsed() + "s (all options exist confirmed)");

  if (skip_reset) {
    u.log("区间价: " + label + " skip_reset=True，跳过清除全部（已由外部重置）");
  } else {
    // The script answers CLICKED_ALL, CLICKED_ALL_FALLBACK, ALL_NOT_CHECKED or NOT_FOUND. Both
    // click answers contain "CLICKED". "ALL_NOT_CHECKED" does not, so the order of these tests
    // keeps the cases apart.
    const std::string r = text_of(u.page().evaluate(kResetSelectAll));
    if (contains(r, "CLICKED")) {
      u.log("区间价: 已通过JS清除" + label + "的'全部'选择");
      u.pause(300, 500);
    } else if (contains(r, "ALL_NOT_CHECKED")) {
      u.log("区间价: " + label + "的'全部'未勾选，无需清除");
    } else {
      u.log("区间价: JS未找到" + label + "的'全部'选项，尝试关闭图标");
      // quietly answers false when the icon click or the pause raised, which is taken as "no
      // icon".
      if (!quietly([&] {
            u.page().locator(kClearIcon).click({.force = true, .timeout = 3000});
            u.pause(300, 500);
          }))
        u.log("区间价: 也未找到" + label + "关闭图标");
    }
  }
  timing("t3=" + elapsed() + "s (after uncheck/reset)");
  u.pause(200, 400);

  // Clearing the select-all item can close the dropdown. The picks below need it open, so it is
  // clicked open once more.
  if (!truthy(u.page().evaluate(kAnyOpen))) {
    u.log("区间价: " + label + "下拉框已关闭，重新打开");
    select.click({.force = true, .timeout = 3000});
    u.pause(300, 500);
  }
  u.pause(100, 200);
  timing("t4=" + elapsed() + "s (dropdown stable, about to select)");
  u.call("_dump_dropdown_options", pystr(label + "-选择前"));
  timing("t4.5=" + elapsed() + "s (dump done, starting selection)");

  // A value that is not clicked only clears the flag. Later values are still picked, so the answer
  // is false whenever any single pick missed.
  bool all_found = true;
  for (py::handle text : wanted) {
    if (!truthy(u.call("_select_one_option", text, label_obj))) all_found = false;
    u.pause(150, 300);
  }
  timing("END total=" + elapsed() + "s found=" + (all_found ? "True" : "False"));
  return py::bool_(all_found);
}

// Positional argument: the option text, which must be a str.
py::object check_option_exists(py::handle self, const Args& a) {
  py::str text = arg_str(a[0], "option_text");
  Uploader u(self);
  // Found only when the look and its log line both went through: any failure answers false.
  bool found = false;
  // An error in the page script or in the log line leaves found at false.
  quietly([&] {
    const std::string where = text_of(u.page().evaluate(kOptionExists, text));
    // rfind at position 0 is a starts-with test. FALLBACK (an option rendered only outside an open
    // dropdown) therefore counts as absent, although kPickOption would still click such an option.
    const bool in_dropdown = where.rfind("DROPDOWN", 0) == 0;
    u.log("区间价[_check] '" + text_of(text) + "' 匹配来源: " + where);
    found = in_dropdown;
  });
  return py::bool_(found);
}

// Both CLICKED and CLICKED_FALLBACK count as picked. NOT_FOUND is logged together with the raw
// answer.
py::object select_one_option(py::handle self, const Args& a) {
  py::str text = arg_str(a[0], "option_text");
  const std::string label = text_of(arg_str(a[1], "label"));
  Uploader u(self);
  const std::string r = text_of(u.page().evaluate(kPickOption, text));
  const bool clicked = contains(r, "CLICKED");
  if (clicked)
    u.log("区间价: 在" + label + "下拉框中选中 '" + text_of(text) + "'");
  else
    u.log("区间价: 在" + label + "下拉框中未找到选项 '" + text_of(text) + "' (result=" + r + ")");
  // The pause runs after every pick, hit or miss, before the caller's own pause.
  u.pause(300, 500);
  return py::bool_(clicked);
}

// Diagnostic only: it logs the texts and answers None.
py::object dump_dropdown_options(py::handle self, const Args& a) {
  const std::string label = text_of(arg_str(a[0], "label"));
  Uploader u(self);
  try {
    py::object texts = u.page().evaluate(kDumpOptions);
    // A null or empty answer becomes an empty list, so the length in the log line is always
    // defined.
    if (!truthy(texts)) texts = py::list();
    u.log("区间价[" + label + "] 当前可见下拉选项(" + std::to_string(py::len(texts)) +
          "): " + repr_of(texts));
  } catch (py::error_already_set& e) {
    // Only errors that is_ordinary accepts are logged and swallowed; any other error propagates.
    if (!is_ordinary(e)) throw;
    u.log("区间价[" + label + "] 获取选项列表失败: " + error_text(e));
  }
  return py::none();
}

}  // namespace

// Registers the five methods under their Python names. The picking method reaches three of them by
// these names through u.call, so a rename here must be matched there.
void add_sku_filters(ClassBuilder& cb) {
  cb.method("_deselect_all_vx_sku_filters", {P("selects"), P("select_count")},
            deselect_all_vx_sku_filters,
            "Empty the first two SKU filter selects through their select-all item.");
  // skip_reset defaults to false, so a caller that omits it gets the select-all clearing.
  cb.method("_click_antd_select_options",
            {P("select_locator"), P("option_texts"), P("label"), P("skip_reset", false)},
            click_antd_select_options,
            "Pick exactly the given values in one SKU filter select; answers whether all "
            "were picked.");
  cb.method("_check_option_exists", {P("option_text")}, check_option_exists,
            "Whether an open dropdown offers the option (nothing is clicked).");
  cb.method("_select_one_option", {P("option_text"), P("label")}, select_one_option,
            "Pick one option in the open dropdown.");
  cb.method("_dump_dropdown_options", {P("label")}, dump_dropdown_options,
            "Log the texts of the open dropdowns' options.");
}

}  // namespace vexlo
