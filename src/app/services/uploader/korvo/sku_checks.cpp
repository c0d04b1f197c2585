// Read-only checks of the publish form's SKU table: validation errors shown, a row priced and
// stocked, and a short dump of the first rows for diagnostics.
#include "korvo/korvo.hpp"

namespace korvo {
namespace {

// Looks for the back office's SKU validation texts: in the table's error cells, in the SKU
// list, in the batch row, anywhere in the page, and last in the list's red inline texts.
// White space is ignored in the first four searches.
constexpr const char* kSkuErrorScript = R"JS(() => {
  const errorTexts = ['请输入库存', '拼单价必须大于0', '单买价必须大于0'];
  const squash = (s) => (s || '').replace(/\s+/g, '');
  const firstError = (text) => {
    const t = squash(text);
    for (const e of errorTexts) if (t.includes(squash(e))) return e;
    return null;
  };
  for (const el of document.querySelectorAll('.sku-table-node-error')) {
    const hit = firstError(el.innerText);
    if (hit) return 'NODE_ERR:' + hit;
  }
  for (const sel of ['.sku-list', '.sku-batch']) {
    const el = document.querySelector(sel);
    if (!el) continue;
    const hit = firstError(el.innerText);
    if (hit) return 'TEXT:' + hit + ' IN ' + sel;
  }
  const inBody = firstError(document.body ? document.body.innerText : '');
  if (inBody) return 'TEXT:' + inBody + ' IN BODY';
  for (const el of document.querySelectorAll('.sku-list div[style*="rgb(255, 84, 84)"]')) {
    const t = (el.innerText || '').trim();
    if (t && errorTexts.some((e) => t.includes(e))) return 'INLINE_STYLE:' + t;
  }
  return 'NONE';
})JS";

// Stock and price values of the SKU rows (document order), trimmed; no stock input reads as
// an empty stock.
constexpr const char* kRowReaders = R"JS(
  const skuRows = () => document.querySelectorAll('tr[data-testid="beast-core-table-body-tr"]');
  const stockOf = (row) => {
    const input = row.querySelector('td.sku-input.quantity input');
    return input ? (input.value || '').trim() : '';
  };
  const pricesOf = (row) => Array.from(
    row.querySelectorAll('.sku-beast-price-input-container input'), (i) => (i.value || '').trim());
)JS";

// "OK:" as soon as one row has both a stock and a price that are neither empty nor "0".
const std::string kSkuPricesScript = std::string("() => {") + kRowReaders + R"JS(
  const rows = skuRows();
  if (!rows.length) return 'FAIL:no_rows';
  const details = [];
  for (const row of rows) {
    const stock = stockOf(row);
    const hasStock = stock !== '' && stock !== '0';
    const hasPrice = pricesOf(row).some((v) => v !== '' && v !== '0');
    details.push(hasPrice + '/' + hasStock);
    if (hasPrice && hasStock) return 'OK:' + details.join(',');
  }
  return 'FAIL:' + details.join(',');
})JS";

// The first five rows' stock and prices as they stand.
const std::string kSkuDumpScript = std::string("() => {") + kRowReaders + R"JS(
  const rows = skuRows();
  if (!rows.length) return 'NO_SKU_ROWS';
  const entries = [];
  Array.from(rows).slice(0, 5).forEach((row, i) => {
    const parts = [];
    const stock = stockOf(row);
    if (stock) parts.push('库存=' + stock);
    for (const v of pricesOf(row)) if (v) parts.push('价=' + v);
    entries.push('R' + i + ':' + (parts.length ? parts.join(',') : '(empty)'));
  });
  let out = entries.join(' | ');
  if (rows.length > 5) out += ' ...(+' + (rows.length - 5) + ')';
  return out;
})JS";

// Evaluates a check script; answers whether its answer is a text that `passes`. The answer
// (or the failure) is logged under the method's name; a failing page never passes.
template <class Pred>
py::object logged_check(py::handle self, std::string_view script, const char* name, Pred passes) {
  Uploader u(self);
  try {
    py::object answer = u.page().evaluate(script);
    const bool ok = PyUnicode_Check(answer.ptr()) && passes(text_of(answer));
    u.log(std::string("[DIAG] ") + name + " -> " + text_of(answer));
    return py::bool_(ok);
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    u.log(std::string("[DIAG] ") + name + " error: " + error_text(e));
    return py::bool_(false);
  }
}

py::object check_sku_errors(py::handle self, const Args&) {
  return logged_check(self, kSkuErrorScript, "_check_sku_errors",
                      [](const std::string& answer) { return answer != "NONE"; });
}

py::object verify_sku_prices_set(py::handle self, const Args&) {
  return logged_check(self, kSkuPricesScript, "_verify_sku_prices_set",
                      [](const std::string& answer) { return answer.rfind("OK:", 0) == 0; });
}

py::object dump_sku_rows(py::handle self, const Args&) {
  try {
    py::object answer = Uploader(self).page().evaluate(kSkuDumpScript);
    if (!truthy(answer)) return pystr("SKU_DUMP_FAILED");
    return py::str(answer);
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    return pystr("SKU_DUMP_ERROR: " + error_text(e));
  }
}

}  // namespace

void add_sku_checks(ClassBuilder& cb) {
  cb.method("_dump_sku_rows", {}, dump_sku_rows,
            "Short text of the first five SKU rows' stock and prices (diagnostics).");
  cb.method("_verify_sku_prices_set", {}, verify_sku_prices_set,
            "Whether at least one SKU row holds both a stock and a price.");
  cb.method("_check_sku_errors", {}, check_sku_errors,
            "Whether the form shows a SKU validation error (stock missing, price not above 0).");
}

}  // namespace korvo
