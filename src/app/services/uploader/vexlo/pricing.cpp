// Step 12 on the batch-setting row above the SKU table: price and stock batch-set for every
// row, the success-toast wait, and the interval price rules, each batch-setting its price on
// the rows its SKU values select through the row's filter selects.
#include "common/price_rules.hpp"
#include "vexlo/vexlo.hpp"

namespace vexlo {
namespace {
using namespace py::literals;

constexpr const char* kSuccessToastPoll = R"JS(() => {
  const el = document.querySelector('.ecom-g-message-success');
  return JSON.stringify({ ok: !!(el && (el.textContent || '').includes('设置成功')) });
})JS";

// The price text: a text price unchanged, any other price in its text form, "" when false.
py::str price_text(py::handle price) {
  if (!truthy(price)) return pystr("");
  if (PyUnicode_CheckExact(price.ptr())) return py::reinterpret_borrow<py::str>(price);
  return py::str(price);
}

py::object step_price_stock(py::handle self, const Args& a) {
  py::handle product = a[0];
  py::dict settings = arg_dict(a[1], "settings");
  Uploader u(self);
  py::str price = price_text(product.attr("price"));
  // Nothing reaches the form unless all of it can: a price the input cannot take (nan, inf,
  // below zero), the product's own or an interval rule's, or a stock of the wrong kind fails
  // the step before anything is typed.
  if (truthy(price)) {
    refuse_unusable_price(price, "价格无效: " + text_of(price));
    refuse_unusable_rule_prices(u, dict_get(settings, "price_rules", py::list()), price);
  }
  const std::optional<py::str> stock = stock_to_type(dict_get(settings, "stock", pystr("9999")));

  // The filters may still address the rows of the last rule of an earlier run: the base
  // values go to every row.
  Locator selects = filter_selects(u);
  const long long select_count = selects.count();
  if (select_count > 0) u.call("_deselect_all_vx_sku_filters", selects.obj(), select_count);

  if (truthy(price)) u.call("_js_fill_react_input", pystr(sel::PRICE_INPUT), price, pystr("价格"));
  // A stock given as a number (100) is typed in its text form, as the price is.
  if (stock) u.call("_js_fill_react_input", pystr(sel::STOCK_INPUT), *stock, pystr("库存"));
  u.page().locator(sel::BATCH_PRICE_BTN).click({.force = true});
  u.call("_wait_for_batch_price_applied");
  u.call("_apply_price_range", settings, price);
  return py::none();
}

py::object wait_for_batch_price_applied(py::handle self, const Args& a) {
  py::int_ timeout_ms = arg_int(a[0], "timeout_ms");
  Uploader u(self);
  py::handle json = mod(env().json);
  const double start = monotonic_s();
  long long polls = 0;
  const bool shown = poll_until(u, ms_to_seconds(timeout_ms), 80, 120, [&] {
    ++polls;
    py::object answer = u.page().evaluate(kSuccessToastPoll);
    try {
      return truthy(json.attr("loads")(answer).attr("get")("ok"));
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError)) throw;
      return false;
    }
  });
  if (!shown) raise_runtime("批量设置价格/库存未出现成功提示 (超时 " + text_of(timeout_ms) + "ms)");
  const auto elapsed = static_cast<long long>((monotonic_s() - start) * 1000);
  u.log("批量设置成功提示已出现 (poll " + std::to_string(polls) + ", " + std::to_string(elapsed) +
        "ms)");
  return py::none();
}

// ---- interval price rules ------------------------------------------------------------

py::object apply_price_range(py::handle self, const Args& a) {
  py::dict settings = arg_dict(a[0], "settings");
  py::str base_price = arg_str(a[1], "base_price");
  Uploader u(self);
  auto find_selects = [&] { return filter_selects(u); };
  for_each_price_rule(u, settings, base_price, find_selects, "筛选下拉框", [&](const RuleToApply& r) {
    const Locator& selects = r.selects;
    const std::string n = std::to_string(r.index);
    // The first rule's option picking clears each select's "all" choice itself; every later
    // rule resets the selects first, and its picking skips that clearing.
    const bool later = r.index > 0;
    if (later) u.call("_deselect_all_vx_sku_filters", selects.obj(), r.select_count);
    const std::string label1 = "一级SKU[规则" + n + "]";
    if (r.filter1) {
      if (!truthy(u.call("_click_antd_select_options", selects.nth(0).obj(), r.sku1,
                         pystr(label1), "skip_reset"_a = later))) {
        u.log(rule_tag(r.index) + "一级SKU匹配失败，跳过");
        return;
      }
      u.log("区间价[" + label1 + "] ======DEBUG_v30_CLOSE_DISABLED======");
    }
    if (r.filter2 && !truthy(u.call("_click_antd_select_options", selects.nth(1).obj(), r.sku2,
                                    pystr("二级SKU[规则" + n + "]"), "skip_reset"_a = later))) {
      u.log(rule_tag(r.index) + "二级SKU匹配失败，跳过");
      return;
    }
    u.call("_js_fill_react_input", pystr(sel::PRICE_INPUT), r.price, pystr("区间价[规则" + n + "]"));
    u.pause(300, 500);
    u.page().locator(sel::BATCH_PRICE_BTN).click({.force = true});
    u.log(rule_tag(r.index) + "已批量设置价格为 " + text_of(r.price));
    u.call("_wait_for_batch_price_applied");
  });
  return py::none();
}

}  // namespace

Locator filter_selects(const Uploader& u) {
  return u.page().locator(".styles_wrapper__dTGyF").locator(".styles_inputBox__YLPIU .ecom-g-select");
}

void add_pricing(ClassBuilder& cb) {
  cb.method("_step_price_stock", {P("product"), P("settings")}, step_price_stock,
            "Step 12: batch-set price and stock on every SKU row, then the interval price "
            "rules.");
  cb.method("_wait_for_batch_price_applied", {P("timeout_ms", 5000)},
            wait_for_batch_price_applied,
            "Wait for the back office's success notice of a batch setting.");
  cb.method("_apply_price_range", {P("settings"), P("base_price")}, apply_price_range,
            "Batch-set each interval price rule's price on the SKU rows its values select.");
}

}  // namespace vexlo
