// Prices of the publish form: the reference price (step 12.7), stock, group and buy-alone
// prices batch-set through the row above the SKU table (step 13, whose interval rules live in
// price_rules.cpp), and the batch-set button both use.
#include "common/price_rules.hpp"
#include "korvo/korvo.hpp"

namespace korvo {
namespace {

// ---- step 12.7: reference price ---------------------------------------------------------------

py::object step_fill_reference_price(py::handle self, const Args& a) {
  Uploader u(self);
  py::object price = a[0].attr("price");
  if (!truthy(price)) {
    u.log("参考价: 无原价，跳过");
    return py::bool_(true);
  }
  // A price the inputs cannot take (nan, inf, below zero) gives no reference price either.
  refuse_unusable_price(price, "价格无效: " + text_of(price));
  // The whole part of five times the price, of any size, as int() cuts it.
  const double times_five = float_of(price).cast<double>() * 5.0;
  py::object reference = int_of(py::float_(times_five));
  u.log("参考价: " + text_of(price) + " x 5 = " + text_of(reference));
  u.call("_js_fill_react_input", pystr(sel::REFERENCE_PRICE_INPUT), py::str(reference),
         pystr("参考价"));
  u.pause(300, 500);
  return py::bool_(true);
}

// ---- batch-set button -------------------------------------------------------------------------

constexpr const char* kEnableButton = R"JS((btn) => {
  btn.disabled = false;
  btn.classList.remove('BTN_disabled_5-188-0');
})JS";

std::string py_bool_text(bool b) { return b ? "True" : "False"; }

py::object click_batch_set_btn(py::handle self, const Args& a) {
  const std::string label = text_of(arg_str(a[0], "label"));
  Uploader u(self);
  Locator btn = u.page().locator(sel::BATCH_PRICE_BTN);
  if (btn.count() == 0) {
    u.log(std::string("[DIAG] 批量设置按钮不存在: selector=") + sel::BATCH_PRICE_BTN + " (" + label + ")");
    return py::none();
  }
  const bool is_disabled = btn.is_disabled();
  const bool is_visible = btn.is_visible();
  std::string classes;
  if (!quietly([&] { classes = btn.get_attribute("class").value_or(""); })) classes = "(error)";
  // The state line counts the buttons again: it reports the page as it is after the reads.
  u.log("[DIAG] 批量设置按钮状态 (" + label + "): count=" + std::to_string(btn.count()) +
        " visible=" + py_bool_text(is_visible) + " disabled=" + py_bool_text(is_disabled) +
        " class=" + prefix(classes, 80));

  if (is_disabled) {
    u.log("[DIAG] 批量设置按钮disabled，尝试JS激活 (" + label + ")");
    try {
      btn.evaluate(kEnableButton);
      u.pause(100, 200);
      u.log("[DIAG] JS激活后 disabled=" + py_bool_text(btn.is_disabled()) + " (" + label + ")");
    } catch (py::error_already_set& e) {
      if (!is_ordinary(e)) throw;
      u.log("[DIAG] JS激活异常: " + error_text(e));
    }
  }

  for (int i = 0; i < 3; ++i) {
    const double t0 = monotonic_s();
    btn.click({.force = true, .timeout = 5000});
    const double t1 = monotonic_s();
    u.log("[DIAG] 批量设置 click #" + std::to_string(i + 1) + " 耗时=" +
          std::to_string(static_cast<long long>((t1 - t0) * 1000)) + "ms (" + label + ")");
    if (i < 2) u.pause(400, 600);
  }
  u.log("批量设置已点击 x3 (" + label + ")");
  u.pause(500, 1000);
  return py::none();
}

// ---- step 13: stock, group and buy-alone prices -----------------------------------------------

// The buy-alone price from the group price: "乘" with a value above 0 multiplies, anything
// else adds the value; rounded to cents and written as the interpreter writes the number.
// A value that is empty or no number counts as 0.
py::str buy_alone_price(py::handle group_price, py::handle op, py::handle value) {
  double v = 0;
  if (truthy(value)) {
    try {
      v = float_of(value).cast<double>();
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_ValueError)) throw;
    }
  }
  const double base = float_of(group_price).cast<double>();
  const double result = op.equal(pystr("乘")) && v > 0 ? base * v : base + v;
  return py::str(rounded(py::float_(result), 2));
}

py::object step_price_stock(py::handle self, const Args& a) {
  py::handle product = a[0];
  py::dict settings = arg_dict(a[1], "settings");
  Uploader u(self);
  u.log("价格与库存 settings: single_price_op=" +
        repr_of(dict_get(settings, "single_price_op", py::none())) +
        ", single_price_value=" + repr_of(dict_get(settings, "single_price_value", py::none())));
  py::object raw_price = product.attr("price");
  py::str price = truthy(raw_price) ? py::str(raw_price) : pystr("");
  // Nothing reaches the form unless all of it can: a price the inputs cannot take (nan, inf,
  // below zero), the product's own or an interval rule's, or a stock of the wrong kind fails
  // the step before anything is typed. The buy-alone price is judged once it is known, after
  // the group price is typed and before anything is batch-set.
  if (truthy(price)) {
    refuse_unusable_price(price, "价格无效: " + text_of(price));
    refuse_unusable_rule_prices(u, dict_get(settings, "price_rules", py::list()), price);
  }
  const std::optional<py::str> stock = stock_to_type(dict_get(settings, "stock", pystr("9999")));

  Page page = u.page();
  quietly([&] { page.locator(".sku-batch").first().scroll_into_view_if_needed(); });
  // An earlier run's interval rules leave the SKU selects addressing their own rows only;
  // the base values belong on every row.
  Locator selects = page.locator(kSkuSelects);
  u.call("_deselect_all_krv_selects", selects.obj(), selects.count());
  u.pause(300, 500);
  // A number (100) is typed as its text.
  if (stock) u.call("_js_fill_react_input", pystr(sel::STOCK_INPUT), *stock, pystr("库存"));
  u.pause(200, 400);

  if (truthy(price)) {
    u.call("_js_fill_react_input", pystr(sel::PRICE_INPUT), price, pystr("拼单价"));
    py::object op = dict_get(settings, "single_price_op", pystr("加"));
    py::object value = dict_get(settings, "single_price_value", pystr("0"));
    py::str single_price = buy_alone_price(price, op, value);
    u.log("单买价: " + text_of(op) + text_of(value) + " -> " + text_of(single_price));
    refuse_unusable_price(single_price, "单买价无效: " + text_of(single_price));
    u.call("_js_fill_react_input", pystr(sel::SINGLE_PRICE_INPUT), single_price, pystr("单买价"));
  }

  u.call("_click_batch_set_btn", pystr("基础价格"));
  u.call("_apply_price_range", settings, price);
  return py::none();
}

// ---- step 14.5: count discount ----------------------------------------------------------------

constexpr const char* kCountDiscount = "9.9";
// The field itself when it is an input, else the input it wraps: filling the wrapper element
// would answer success while the form's input stays empty.
constexpr const char* kCountDiscountFallback =
    R"(input[data-tracking-viewid="count_discount"], [data-tracking-viewid="count_discount"] input)";

py::object step_fill_count_discount(py::handle self, const Args&) {
  Uploader u(self);
  const bool typed = quietly([&] {
    Locator field = u.page().locator(sel::COUNT_DISCOUNT_INPUT).first();
    field.wait_for("visible", 5000);
    field.click();
    field.fill("");
    field.fill(kCountDiscount);
    u.log("满件折扣: 已填入 9.9 折");
  });
  if (!typed) {
    // The field takes no typed value (a wrapper around its input, or none at all): the
    // script fill, reported as what it answered.
    const bool filled = truthy(u.call("_js_fill_react_input", pystr(kCountDiscountFallback),
                                      pystr(kCountDiscount), pystr("满件折扣")));
    u.log(filled ? "满件折扣: 已通过JS填入 9.9 折" : "满件折扣: JS填入失败，未设置");
  }
  u.pause(300, 500);
  return py::bool_(true);
}

}  // namespace

void add_pricing(ClassBuilder& cb) {
  cb.method("_step_fill_reference_price", {P("product")}, step_fill_reference_price,
            "Step 12.7: set the reference price to five times the product's price, cut to a "
            "whole number.");
  cb.method("_step_price_stock", {P("product"), P("settings")}, step_price_stock,
            "Step 13: type stock, group and buy-alone prices into the batch row, batch-set "
            "them and apply the interval price rules.");
  cb.method("_click_batch_set_btn", {P("label")}, click_batch_set_btn,
            "Press the batch row's 批量设置 button three times, re-enabling it first when it "
            "is disabled.");
  cb.method("_step_fill_count_discount", {}, step_fill_count_discount,
            "Step 14.5: set the count discount to 9.9.");
}

}  // namespace korvo
