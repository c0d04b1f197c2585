// Interval price rules of step 13: for every rule the batch row's SKU selects are narrowed to
// the values the rule names, the rule's price goes into the group-price input and the batch-set
// button applies it to those rows.
#include "common/price_rules.hpp"
#include "common/shared.hpp"
#include "korvo/korvo.hpp"

namespace korvo {
namespace {

py::object apply_price_range(py::handle self, const Args& a) {
  py::dict settings = arg_dict(a[0], "settings");
  py::str base_price = arg_str(a[1], "base_price");
  Uploader u(self);
  std::optional<py::object> rules = rules_to_apply(u, settings, base_price);
  if (!rules) return py::none();
  Page page = u.page();
  Locator selects = page.locator(kSkuSelects);
  const long long select_count = selects.count();
  u.log("区间价: 检测到 " + std::to_string(select_count) + " 个SKU筛选下拉框");
  dismiss_dropdowns(u);
  u.pause(200, 300);

  size_t index = 0;
  for (py::handle raw : *rules) {
    const size_t rule_idx = index++;
    const std::string tag = "区间价: 规则[" + std::to_string(rule_idx) + "] ";
    std::optional<PriceRule> rule = read_price_rule(u, raw, rule_idx);
    if (!rule) continue;
    py::str price = rule_price_text(u, *rule, base_price, rule_idx);
    py::list sku1 = split_multi_sku(rule->sku1);
    py::list sku2 = split_multi_sku(rule->sku2);
    const bool filter1 = !sku1.empty() && select_count >= 1;
    const bool filter2 = !sku2.empty() && select_count >= 2;
    // Without a select for any level it names, the rule would price every row.
    if (!filter1 && !filter2) {
      u.log(tag + "页面没有可筛选该SKU的下拉框，跳过");
      continue;
    }
    // Every rule starts from selects that address every row, the first one too: a rerun of
    // the rules (the publish step's repair) finds the selects as the last rule left them.
    u.call("_deselect_all_krv_selects", selects.obj(), py::int_(select_count));
    const std::string n = std::to_string(rule_idx);
    if (filter1 && !truthy(u.call("_click_krv_select_options", selects.nth(0).obj(), sku1,
                                  pystr("一级SKU[规则" + n + "]")))) {
      u.log(tag + "一级SKU匹配失败，跳过");
      continue;
    }
    if (filter2 && !truthy(u.call("_click_krv_select_options", selects.nth(1).obj(), sku2,
                                  pystr("二级SKU[规则" + n + "]")))) {
      u.log(tag + "二级SKU匹配失败，跳过");
      continue;
    }
    u.call("_js_fill_react_input", pystr(sel::PRICE_INPUT), price,
           pystr("拼单价(区间)[规则" + n + "]"));
    u.pause(300, 500);
    u.call("_click_batch_set_btn", pystr("区间价[规则" + n + "] " + text_of(price)));
  }
  return py::none();
}

}  // namespace

void add_price_rules(ClassBuilder& cb) {
  cb.method("_apply_price_range", {P("settings"), P("base_price")}, apply_price_range,
            "Apply the settings' interval price rules to the SKU rows their values select.");
}

}  // namespace korvo
