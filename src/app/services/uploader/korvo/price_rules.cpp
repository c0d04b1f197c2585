// Interval price rules of step 13: for every rule the batch row's SKU selects are narrowed to
// the values the rule names, the rule's price goes into the group-price input and the batch-set
// button applies it to those rows.
#include "common/price_rules.hpp"
#include "korvo/korvo.hpp"

namespace korvo {
namespace {

py::object apply_price_range(py::handle self, const Args& a) {
  py::dict settings = arg_dict(a[0], "settings");
  py::str base_price = arg_str(a[1], "base_price");
  Uploader u(self);
  auto find_selects = [&] { return u.page().locator(kSkuSelects); };
  for_each_price_rule(u, settings, base_price, find_selects, "SKU筛选下拉框", [&](const RuleToApply& r) {
    const Locator& selects = r.selects;
    const std::string n = std::to_string(r.index);
    // Every rule starts from selects that address every row, the first one too: a rerun of
    // the rules (the publish step's repair) finds the selects as the last rule left them.
    u.call("_deselect_all_krv_selects", selects.obj(), py::int_(r.select_count));
    if (r.filter1 && !truthy(u.call("_click_krv_select_options", selects.nth(0).obj(), r.sku1,
                                    pystr("一级SKU[规则" + n + "]")))) {
      u.log(rule_tag(r.index) + "一级SKU匹配失败，跳过");
      return;
    }
    if (r.filter2 && !truthy(u.call("_click_krv_select_options", selects.nth(1).obj(), r.sku2,
                                    pystr("二级SKU[规则" + n + "]")))) {
      u.log(rule_tag(r.index) + "二级SKU匹配失败，跳过");
      return;
    }
    u.call("_js_fill_react_input", pystr(sel::PRICE_INPUT), r.price,
           pystr("拼单价(区间)[规则" + n + "]"));
    u.pause(300, 500);
    u.call("_click_batch_set_btn", pystr("区间价[规则" + n + "] " + text_of(r.price)));
  });
  return py::none();
}

}  // namespace

void add_price_rules(ClassBuilder& cb) {
  cb.method("_apply_price_range", {P("settings"), P("base_price")}, apply_price_range,
            "Apply the settings' interval price rules to the SKU rows their values select.");
}

}  // namespace korvo
