// What both uploaders' pricing steps read and compute the same way: the interval price rules
// of the settings (reading one rule, the price it derives from the base price, the split of
// its SKU value names) and the merchant codes, one per combination of the spec values the
// publish form shows. Numbers follow the interpreter: float() reads the texts, the price is
// written with format(x, ".2f") and a value is shown as str(float).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "common/binding.hpp"
#include "common/host.hpp"

namespace up {

// ---- interval price rules ----------------------------------------------------------------

// One rule of settings "price_rules" as read.
struct PriceRule {
  py::str sku1;          // first-level value names ("sku1"), stripped; "" when none
  py::str sku2;          // second-level value names ("sku2"), stripped; "" when none
  py::object op;         // "op" as given (default "+"); compared with texts
  py::object value_str;  // "value" as given (default "0")
  double value = 0;      // float(value_str)
};

// Reads rule number `index` (0-based, skipped rules count). A "sku1"/"sku2" that is false
// counts as ""; one that is not a text is taken in its text form (a size 38 reads "38").
// Skips, each with its log line through `u` (none when `u` is null, for a look at the rules
// before they are applied), answer nothing:
//   both names empty  -> "区间价: 规则[i] SKU为空，跳过"
//   float(value) fails with ValueError or TypeError
//                     -> "区间价: 规则[i] 数值无效 <str(value)>，跳过"
// A rule that is not a mapping raises (its lookups fail).
std::optional<PriceRule> read_price_rule(const Uploader* u, py::handle rule, size_t index);

// The rule's new price from the base price by the operator table:
//   "+" base + value;  "-" base - value;
//   "x" "X" "*" base * factor, factor = value / 100 when value > 1, else value;
//   "/" "÷" base / value, the base unchanged when value is 0;  anything else: base + value.
double rule_new_price(double base, py::handle op, double value);

// The rule price arithmetic: float(base_price) (a ValueError is not caught), the new price
// written with ".2f"; logs "区间价: 规则[i] sku1=.. sku2=.. op=<str(op)> val=<str(value)> =>
// <price>" and answers the price text. A new price that is no form price (nan, inf, below
// zero) raises RuntimeError "区间价: 规则[i] 价格无效: sku1=.. => <price>（价格须为不小于0的有限数）".
py::str rule_price_text(const Uploader& u, const PriceRule& rule, py::handle base_price,
                        size_t index);

// Logs the arithmetic line and raises the RuntimeError rule_price_text raises for the first
// rule of `rules` (read as read_price_rule reads it, without its skip lines) whose price from
// `base_price` is no form price, before anything of the rules reaches the page. A rule or a
// base price that cannot be read is not judged here: the rules' application reads it in turn
// and fails on it there (the rules before it already applied).
void refuse_unusable_rule_prices(const Uploader& u, py::handle rules, py::handle base_price);

// The rules of settings "price_rules" to apply to `base_price`: nothing, after its log line,
// when there are none ("区间价: 无规则，跳过") or the base price is empty ("区间价: 缺少基础价格，
// 跳过"); otherwise the list, after "区间价: 共 N 条规则".
std::optional<py::object> rules_to_apply(const Uploader& u, py::handle settings,
                                         py::handle base_price);

// "区间价: 规则[i] ", the start of every line about rule number `index`.
std::string rule_tag(size_t index);

// A rule of settings "price_rules" ready to apply: its number (0-based, skipped rules count),
// its price text and the value names of each level (each name once), whether the batch row
// has a select that filters each level it names, the batch row's SKU filter selects and how
// many there are.
struct RuleToApply {
  size_t index;
  py::str price;
  py::list sku1, sku2;
  bool filter1, filter2;
  Locator selects;
  long long select_count;
};

// The interval rules as both modules apply them through the batch row's SKU filter selects
// (`find_selects()`, first-level values first). Nothing happens when rules_to_apply answers
// nothing: the page is not touched. A rule whose price is no form price fails before any rule
// is applied (refuse_unusable_rule_prices). Otherwise finds and counts the selects, logs "区间价: 检测到
// N 个<selects_noun>", closes any open dropdown, pauses 200-300 ms, then reads
// (read_price_rule) and prices (rule_price_text) each rule in order and splits each level's
// names through the instance's _split_multi_sku. A rule that no select can filter would price
// every row: it is skipped with "区间价: 规则[i] 页面没有可筛选该SKU的下拉框，跳过"; every other
// rule goes to `apply`.
void for_each_price_rule(const Uploader& u, py::handle settings, py::handle base_price,
                         const std::function<Locator()>& find_selects, const char* selects_noun,
                         const std::function<void(const RuleToApply&)>& apply);

// Value names of a rule's SKU text: split at every run of commas, full-width commas and
// white space (all that the interpreter counts as white space), empty pieces dropped, order
// and duplicates kept. "" gives [].
py::list split_multi_sku(py::handle text);

// _split_multi_sku(text): a static method; `text` must be exactly a text.
void add_split_multi_sku(ClassBuilder& cb);

// The distinct items of `names` (compared with ==), in the order first seen.
py::list distinct(py::handle names);

// ---- values typed into the batch row -------------------------------------------------------

// Whether a price is one the price inputs take: a finite number not below zero.
bool is_form_price(double price);

// Raises RuntimeError "<what>（价格须为不小于0的有限数）" when float(price) reads a number that
// is not a form price (nan, inf, below zero). A price float() cannot read (a text that is no
// number, an int too large for a float) is not judged here.
void refuse_unusable_price(py::handle price, const std::string& what);

// The stock setting as it is typed: nothing when it tests false; a text as its str(); an int
// or a float (not a bool) in its text form. A number that is not finite raises ValueError,
// anything else TypeError, both naming the setting.
std::optional<py::str> stock_to_type(py::handle stock);

// ---- merchant codes ------------------------------------------------------------------------

// One code per combination of one value from every list of `value_lists`: the stem, then for
// each list "-" and one of its values (no "-" in front while the code so far is empty); the
// first list varies slowest. Values are joined as texts: one that is not a text raises the
// interpreter's TypeError.
py::list merchant_code_combinations(py::handle stem, py::handle value_lists);

// The codes for the spec values the publish form shows: the product's item number
// (property_library, stripped) as the stem and the lists of `_scrape_page_specs()` (called
// through the instance; what it raises is let through). Every spec whose "values" list is
// not empty is a factor, in page order. Each skip is logged and answers nothing:
//   "[商家编码] 货号为空，跳过", "[商家编码] 未获取到页面规格数据，跳过" (not a dict, or no
//   "specs"), "[商家编码] 规格值为空，跳过".
// Otherwise logs "[商家编码] 规格组合: [n1, n2, ...]" and "[商家编码] 共 N 个编码待填写".
std::optional<py::list> merchant_codes_for_page(const Uploader& u, py::handle product);

}  // namespace up
