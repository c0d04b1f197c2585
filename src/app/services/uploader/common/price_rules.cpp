/*
 * Turns the settings' price rules into prices and per-rule selections for the SKU table, and
 * checks the other values typed into the batch row. for_each_price_rule drives the flow.
 * rules_to_apply first checks that there is anything to do. refuse_unusable_rule_prices then
 * rejects the batch before the page changes if any readable rule yields a negative or non-finite
 * price. Each readable rule then reaches the caller's apply with its price text and distinct value
 * names. Merchant codes are the item number joined with every combination of the page's spec
 * values.
 */
#include "common/price_rules.hpp"

#include <cmath>
#include <vector>

#include "common/shared.hpp"

namespace up {

namespace {

// Appended to every refusal of a price, whether from a rule or a batch-row value.
constexpr const char* kUnusablePrice = "（价格须为不小于0的有限数）";

// A rule's SKU names: a false value reads "", a text stays itself, anything else (a size 38)
// is taken in its text form; white space is stripped at both ends.
py::str sku_names(py::handle rule, const char* key) {
  py::object v = rule.attr("get")(pystr(key));
  if (!truthy(v)) return pystr("");
  // str() gives the text form of a non-text value, for example 38 becomes "38".
  if (!PyUnicode_Check(v.ptr())) v = py::str(v);
  return v.attr("strip")();
}

bool op_is(py::handle op, std::initializer_list<const char*> texts) {
  for (const char* t : texts)
    if (op.equal(pystr(t))) return true;
  return false;
}

}  // namespace

std::string rule_tag(size_t index) { return "区间价: 规则[" + std::to_string(index) + "] "; }

std::optional<PriceRule> read_price_rule(const Uploader* u, py::handle rule, size_t index) {
  PriceRule r;
  r.sku1 = sku_names(rule, "sku1");
  r.sku2 = sku_names(rule, "sku2");
  // The defaults "+" and "0" apply only when the key is missing. A present None stays None: as op
  // it falls back to adding, and as value float() refuses it, so the rule is skipped.
  r.op = rule.attr("get")(pystr("op"), pystr("+"));
  r.value_str = rule.attr("get")(pystr("value"), pystr("0"));
  // The SKU check comes before the number, so a rule with no SKUs is skipped even when its value
  // is unreadable.
  if (!truthy(r.sku1) && !truthy(r.sku2)) {
    if (u) u->log(rule_tag(index) + "SKU为空，跳过");
    return std::nullopt;
  }
  try {
    r.value = float_of(r.value_str).cast<double>();
  } catch (py::error_already_set& e) {
    // Only an unreadable number skips the rule; other errors propagate. With u null, as in the
    // pre-check, nothing is logged.
    if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError)) throw;
    if (u) u->log(rule_tag(index) + "数值无效 " + text_of(r.value_str) + "，跳过");
    return std::nullopt;
  }
  return r;
}

double rule_new_price(double base, py::handle op, double value) {
  if (op_is(op, {"+"})) return base + value;
  if (op_is(op, {"-"})) return base - value;
  // A multiplier above 1 is read as a percentage: "x 90" and "x 0.9" both give base × 0.9, while
  // "x 1" keeps the price.
  if (op_is(op, {"x", "X", "*"})) return base * (value > 1 ? value / 100 : value);
  // Division by zero leaves the base price unchanged. Any unknown op adds the value, as "+" does.
  if (op_is(op, {"/", "÷"})) return value == 0 ? base : base / value;
  return base + value;
}

namespace {
// A rule's price from `base` and its arithmetic line ("sku1=.. sku2=.. op=.. val=.. => price").
struct RulePrice {
  double value;
  std::string text, line;
};

RulePrice rule_price(const PriceRule& rule, double base) {
  RulePrice p;
  p.value = rule_new_price(base, rule.op, rule.value);
  // The price is shown with two decimals; for example, base 100 with "x 85" gives 85.0, shown as
  // "85.00".
  p.text = formatted(py::float_(p.value), ".2f");
  p.line = "sku1=" + text_of(rule.sku1) + " sku2=" + text_of(rule.sku2) + " op=" +
           text_of(rule.op) + " val=" + text_of(py::float_(rule.value)) + " => " + p.text;
  return p;
}

[[noreturn]] void raise_unusable_rule_price(size_t index, const RulePrice& p) {
  raise_runtime(rule_tag(index) + "价格无效: " + p.line + kUnusablePrice);
}
}  // namespace

py::str rule_price_text(const Uploader& u, const PriceRule& rule, py::handle base_price,
                        size_t index) {
  const RulePrice p = rule_price(rule, float_of(base_price).cast<double>());
  u.log(rule_tag(index) + p.line);
  if (!is_form_price(p.value)) raise_unusable_rule_price(index, p);
  return pystr(p.text);
}

void refuse_unusable_rule_prices(const Uploader& u, py::handle rules, py::handle base_price) {
  // Only what the rules' own application would read without failing is judged here: a rule
  // or a base price it cannot read keeps its own handling there.
  double base = 0;
  // The rules are copied out first, so an iterable that cannot be read ends the check before any
  // rule is judged.
  std::vector<py::object> items;
  try {
    base = float_of(base_price).cast<double>();
    for (py::handle raw : rules) items.push_back(py::reinterpret_borrow<py::object>(raw));
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    return;
  }
  for (size_t i = 0; i < items.size(); ++i) {
    std::optional<PriceRule> rule;
    try {
      rule = read_price_rule(nullptr, items[i], i);
    } catch (py::error_already_set& e) {
      if (!is_ordinary(e)) throw;
      return;  // the application stops at this rule too
    }
    if (!rule) continue;
    const RulePrice p = rule_price(*rule, base);
    // Rules are judged in order, and the first unusable price raises with its line logged, before
    // the page is touched.
    if (is_form_price(p.value)) continue;
    u.log(rule_tag(i) + p.line);
    raise_unusable_rule_price(i, p);
  }
}

std::optional<py::object> rules_to_apply(const Uploader& u, py::handle settings,
                                         py::handle base_price) {
  py::object rules = dict_get(settings, "price_rules", py::list());
  // An empty or missing rule list, or a falsy base price (None, "", 0), ends the step before any
  // page work.
  if (!truthy(rules)) {
    u.log("区间价: 无规则，跳过");
    return std::nullopt;
  }
  if (!truthy(base_price)) {
    u.log("区间价: 缺少基础价格，跳过");
    return std::nullopt;
  }
  u.log("区间价: 共 " + std::to_string(py::len(rules)) + " 条规则");
  return rules;
}

namespace {
// The value names of one level of a rule, each once (a select's option named twice would be
// ticked and then unticked again).
py::list level_names(const Uploader& u, const py::str& text) {
  if (!truthy(text)) return py::list();
  return distinct(u.call("_split_multi_sku", text));
}
}  // namespace

void for_each_price_rule(const Uploader& u, py::handle settings, py::handle base_price,
                         const std::function<Locator()>& find_selects, const char* selects_noun,
                         const std::function<void(const RuleToApply&)>& apply) {
  std::optional<py::object> rules = rules_to_apply(u, settings, base_price);
  if (!rules) return;
  refuse_unusable_rule_prices(u, *rules, base_price);  // before any rule reaches the page
  const Locator selects = find_selects();
  const long long select_count = selects.count();
  u.log("区间价: 检测到 " + std::to_string(select_count) + " 个" + selects_noun);
  dismiss_dropdowns(u);
  u.pause(200, 300);

  size_t index = 0;
  for (py::handle raw : *rules) {
    const size_t i = index++;
    std::optional<PriceRule> rule = read_price_rule(&u, raw, i);
    if (!rule) continue;
    // The filters start false and are set just below. rule_price_text would raise on a bad price,
    // but the pre-check has already refused those.
    RuleToApply r{i, rule_price_text(u, *rule, base_price, i), level_names(u, rule->sku1),
                  level_names(u, rule->sku2), false, false, selects, select_count};
    // Level 1 needs the first select and level 2 the second. With one select on the page, a rule
    // naming only sku2 is skipped.
    r.filter1 = !r.sku1.empty() && select_count >= 1;
    r.filter2 = !r.sku2.empty() && select_count >= 2;
    if (!r.filter1 && !r.filter2) {
      u.log(rule_tag(i) + "页面没有可筛选该SKU的下拉框，跳过");
      continue;
    }
    apply(r);
  }
}

py::list split_multi_sku(py::handle text) {
  py::list names;
  if (!truthy(text)) return names;
  // The interpreter's \s in a text pattern is every Unicode white-space character.
  for (py::handle piece : mod(env().re).attr("split")(pystr(R"([,，\s]+)"), text))
    if (truthy(piece)) names.append(piece);
  return names;
}

namespace {
py::object split_multi_sku_body(py::handle, const Args& a) {
  return split_multi_sku(arg_str(a[0], "text"));
}
}  // namespace

void add_split_multi_sku(ClassBuilder& cb) {
  cb.static_method("_split_multi_sku", {P("text")}, split_multi_sku_body,
                   "Split a rule's SKU text into value names at commas (also full-width) and "
                   "white space.");
}

py::list distinct(py::handle names) {
  py::list out;
  for (py::handle n : names) {
    // Membership uses ==, so the first of equal names is kept, in its original position.
    const int seen = PySequence_Contains(out.ptr(), n.ptr());
    if (seen < 0) throw py::error_already_set();
    if (!seen) out.append(n);
  }
  return out;
}

// ---- values typed into the batch row -------------------------------------------------------

bool is_form_price(double price) { return std::isfinite(price) && price >= 0; }

void refuse_unusable_price(py::handle price, const std::string& what) {
  double value = 0;
  try {
    value = float_of(price).cast<double>();
  } catch (py::error_already_set& e) {
    // No number float() can read (an int too large for it included): left to the callers.
    if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError) &&
        !e.matches(PyExc_OverflowError))
      throw;
    return;
  }
  // A readable but negative, infinite or NaN price is refused; for example -1 or float("inf").
  if (!is_form_price(value)) raise_runtime(what + kUnusablePrice);
}

std::optional<py::str> stock_to_type(py::handle stock) {
  // Falsy stock (None, "", 0) means nothing is typed.
  if (!truthy(stock)) return std::nullopt;
  if (PyUnicode_Check(stock.ptr())) return py::str(stock);
  // bool is a subclass of int, so it is excluded explicitly. True falls into the type error; False
  // never gets here because it is falsy.
  const bool number = !PyBool_Check(stock.ptr()) &&
                      (PyLong_Check(stock.ptr()) || PyFloat_Check(stock.ptr()));
  if (!number)
    raise(PyExc_TypeError, std::string("settings 'stock' has incorrect type (expected str, int or "
                                       "float, got ") + Py_TYPE(stock.ptr())->tp_name + ")");
  if (PyFloat_Check(stock.ptr()) && !std::isfinite(PyFloat_AsDouble(stock.ptr())))
    raise(PyExc_ValueError, "settings 'stock' is not a finite number: " + text_of(stock));
  return py::str(stock);
}

// ---- merchant codes ------------------------------------------------------------------------

namespace {

void generate(const std::vector<py::object>& lists, size_t idx, py::handle current,
              py::list& codes) {
  // One code per full combination: stem "A1" with [["red", "blue"], ["S"]] yields "A1-red-S" and
  // "A1-blue-S".
  if (idx >= lists.size()) {
    codes.append(current);
    return;
  }
  for (py::handle value : lists[idx]) {
    // The dash is left out only while the code so far is empty, so an empty stem starts directly
    // with the first value.
    py::str sep = pystr(truthy(current) ? "-" : "");
    generate(lists, idx + 1, add(add(current, sep), value), codes);
  }
}

}  // namespace

py::list merchant_code_combinations(py::handle stem, py::handle value_lists) {
  std::vector<py::object> lists;
  for (py::handle l : value_lists) lists.push_back(py::reinterpret_borrow<py::object>(l));
  py::list codes;
  generate(lists, 0, stem, codes);
  return codes;
}

std::optional<py::list> merchant_codes_for_page(const Uploader& u, py::handle product) {
  py::str stem = item_number(product);
  if (!truthy(stem)) {
    u.log("[商家编码] 货号为空，跳过");
    return std::nullopt;
  }
  py::object page_specs = u.call("_scrape_page_specs");
  // A non-mapping answer from _scrape_page_specs counts as no specs.
  py::object specs = PyDict_Check(page_specs.ptr())
                         ? page_specs.attr("get")(pystr("specs"), py::list())
                         : py::object(py::list());
  if (!truthy(specs)) {
    u.log("[商家编码] 未获取到页面规格数据，跳过");
    return std::nullopt;
  }
  py::list value_lists, counts;
  for (py::handle spec : specs) {
    py::object values = spec.attr("get")(pystr("values"), py::list());
    // An empty values list would leave no combinations at all, so such specs are left out of the
    // product.
    if (!truthy(values)) continue;
    value_lists.append(values);
    counts.append(py::int_(py::len(values)));
  }
  if (py::len(value_lists) == 0) {
    u.log("[商家编码] 规格值为空，跳过");
    return std::nullopt;
  }
  // The number of codes is the product of these counts; for example, [2, 3] gives 6.
  u.log("[商家编码] 规格组合: " + repr_of(counts));
  py::list codes = merchant_code_combinations(stem, value_lists);
  u.log("[商家编码] 共 " + std::to_string(py::len(codes)) + " 个编码待填写");
  return codes;
}

}  // namespace up
