// The batch row's SKU filter selects: multi-selects whose dropdowns open in portal elements
// elsewhere in the page, with a select-all item "全部" ticked by default. Resetting them
// leaves no value chosen; option clicking chooses the given values in one select.
#include "common/filter_selects.hpp"
#include "common/price_rules.hpp"
#include "korvo/korvo.hpp"

namespace korvo {
namespace {

constexpr const char* kSelectHeader = R"([data-testid="beast-core-select-header"])";

// The select-all item of the first open dropdown portal. "toggle" clicks it and answers
// whether it was ticked before ("WAS_CHECKED", "WAS_UNCHECKED"); "untick" clicks it only
// while it is ticked ("UNCHECKED_ALL", "ALL_NOT_CHECKED"). Without such a portal nothing is
// clicked ("NOT_FOUND", "NO_ST_DROPDOWN_PORTAL").
constexpr const char* kSelectAllItem = R"JS((mode) => {
  for (const portal of document.querySelectorAll('[data-testid="beast-core-portal"]')) {
    const cls = portal.getAttribute('class') || '';
    if (!cls.includes('ST_dropdown')) continue;
    const all = portal.querySelector('li[class*="ST_selectAllItem"]');
    if (!all) continue;
    const wasChecked = all.getAttribute('data-checked') === 'true';
    if (mode === 'untick') {
      if (!wasChecked) return 'ALL_NOT_CHECKED';
      all.click();
      return 'UNCHECKED_ALL';
    }
    all.click();
    return wasChecked ? 'WAS_CHECKED' : 'WAS_UNCHECKED';
  }
  return mode === 'untick' ? 'NO_ST_DROPDOWN_PORTAL' : 'NOT_FOUND';
})JS";

// Clicks the first value item, in any dropdown portal, whose span text (trimmed) is exactly
// the wanted text (the argument); the select-all item is never a value.
constexpr const char* kClickOption = R"JS((wanted) => {
  for (const portal of document.querySelectorAll('[data-testid="beast-core-portal"]')) {
    if (!(portal.getAttribute('class') || '').includes('ST_dropdown')) continue;
    for (const item of portal.querySelectorAll('li[role="option"]')) {
      if (Array.from(item.classList).some((c) => c === 'ST_selectAllItem' || c.includes('SelectAll'))) continue;
      const span = item.querySelector('span');
      if (span && span.textContent.trim() === wanted) {
        item.click();
        return 'CLICKED';
      }
    }
  }
  return 'NOT_FOUND';
})JS";

// One entry per portal: whether it is a dropdown, its value items and its select-all item.
constexpr const char* kDiagnosePortals = R"JS(() => {
  const portals = Array.from(document.querySelectorAll('[data-testid="beast-core-portal"]'));
  if (!portals.length) return 'NO_PORTALS';
  return portals.map((p, k) => {
    const drop = (p.getAttribute('class') || '').includes('ST_dropdown') ? 'DROP' : 'no';
    const lis = p.querySelectorAll('li[role="option"]').length;
    const selAll = p.querySelector('li[class*="ST_selectAllItem"]') ? 1 : 0;
    return 'P' + k + ':' + drop + ' lis=' + lis + ' selAll=' + selAll;
  }).join(' | ');
})JS";

py::object deselect_all_krv_selects(py::handle self, const Args& a) {
  Locator selects(py::reinterpret_borrow<py::object>(a[0]));
  const long long count = to_ll(arg_int(a[1], "select_count"));
  Uploader u(self);
  const SelectAllReset how{
      "[DIAG] _deselect_all: ",
      [](const Locator& select) {
        select.locator(kSelectHeader).click({.force = true, .timeout = 3000});
      },
      [&] { return text_of(u.page().evaluate(kSelectAllItem, pystr("toggle"))); },
      200,
      300,
  };
  reset_filter_selects(u, selects, count, how);
  return py::none();
}

py::object click_krv_select_options(py::handle self, const Args& a) {
  Locator select(py::reinterpret_borrow<py::object>(a[0]));
  py::list option_texts = arg_list(a[1], "option_texts");
  const std::string label = text_of(arg_str(a[2], "label"));
  // Clicking an option toggles it: a value named twice would be ticked and then unticked.
  py::list texts = distinct(option_texts);
  if (texts.empty()) return py::bool_(false);
  Uploader u(self);
  const std::string tag = "区间价: " + label;

  select.locator(kSelectHeader).click({.force = true, .timeout = 5000});
  u.pause(500, 800);
  u.log(tag + " 诊断 portals -> " + text_of(u.page().evaluate(kDiagnosePortals)));
  try {
    u.page().wait_for_selector(R"(li[role="option"])", "attached", 5000);
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    u.log(tag + " 下拉选项未加载（超时），跳过");
    return py::bool_(false);
  }

  bool all_found = true;
  for (py::handle text : texts) {
    u.log(tag + " 取消全选 -> " + text_of(u.page().evaluate(kSelectAllItem, pystr("untick"))));
    u.pause(300, 500);
    // The wanted text travels as the script's argument, so quotes and backslashes in a value
    // name match literally.
    const std::string answer = text_of(u.page().evaluate(kClickOption, text));
    u.log(tag + " 选择 '" + text_of(text) + "' -> " + answer);
    if (answer == "NOT_FOUND") all_found = false;
    u.pause(200, 400);
  }
  return py::bool_(all_found);
}

}  // namespace

void add_sku_selects(ClassBuilder& cb) {
  cb.method("_deselect_all_krv_selects", {P("sku_selects"), P("select_count")},
            deselect_all_krv_selects,
            "Reset the first two SKU filter selects of the batch row so that no value stays "
            "chosen.");
  cb.method("_click_krv_select_options", {P("select_locator"), P("option_texts"), P("label")},
            click_krv_select_options,
            "Open one SKU filter select and choose the given values; answers whether every "
            "value was found.");
}

}  // namespace korvo
