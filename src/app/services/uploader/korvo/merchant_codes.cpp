// Step 13.5: one merchant code per combination of the spec values the form shows, typed into
// the SKU table's code column ("规格编码") in one pass, code i into row i.
#include "common/price_rules.hpp"
#include "korvo/korvo.hpp"

namespace korvo {
namespace {
using namespace py::literals;

// Types code i (the codes are the argument) character by character into the code input of
// row i of the last SKU table, leaving inputs that already hold a code. The code column is
// found among all header cells of the page; a row with fewer cells than there are headers
// (its first cells span several rows) has its code cell that many places to the left.
// Answers JSON text.
constexpr const char* kFillCodes = R"JS((allCodes) => {
  const answer = (o) => JSON.stringify(o);
  const headers = document.querySelectorAll('.TB_thead_5-188-0 th');
  if (!headers.length) return answer({ ok: false, msg: 'no header' });
  let codeColIdx = -1;
  for (let i = 0; i < headers.length; i++) {
    if ((headers[i].innerText || '').trim().includes('规格编码')) { codeColIdx = i; break; }
  }
  if (codeColIdx < 0) return answer({ ok: false, msg: 'no code col' });
  const headerCount = headers.length;
  const tables = document.querySelectorAll('.TB_tableWrapper_5-188-0');
  if (!tables.length) return answer({ ok: false, msg: 'no table' });
  const table = tables[tables.length - 1];
  const rows = table.querySelectorAll('tr[data-testid=beast-core-table-body-tr]');
  const valueSetter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  let filled = 0;
  for (let i = 0; i < rows.length && i < allCodes.length; i++) {
    const cells = rows[i].querySelectorAll(':scope > td');
    let idx = codeColIdx;
    if (cells.length < headerCount) idx -= headerCount - cells.length;
    if (idx < 0 || idx >= cells.length) continue;
    const input = cells[idx].querySelector('input.IPT_input_5-188-0');
    if (!input) continue;
    if (input.value && input.value.trim()) continue;
    input.focus();
    valueSetter.call(input, '');
    for (const ch of allCodes[i]) {
      valueSetter.call(input, input.value + ch);
      input.dispatchEvent(new InputEvent('input', { inputType: 'insertText', data: ch, bubbles: true, cancelable: true }));
    }
    input.dispatchEvent(new Event('compositionend', { bubbles: true }));
    input.dispatchEvent(new Event('change', { bubbles: true, cancelable: true }));
    input.dispatchEvent(new FocusEvent('blur', { bubbles: true }));
    filled++;
  }
  return answer({ ok: true, filled, total: allCodes.length, rowCount: rows.length });
})JS";

py::object step_fill_merchant_code(py::handle self, const Args& a) {
  Uploader u(self);
  std::optional<py::list> codes = merchant_codes_for_page(u, a[0]);
  if (!codes) return py::none();
  py::handle json = mod(env().json);
  try {
    // The codes travel as the script's argument, never inside its text.
    py::object result = json.attr("loads")(u.page().evaluate(kFillCodes, *codes));
    if (truthy(result.attr("get")("ok"))) {
      u.log("[商家编码] 填写完成: " + text_of(result.attr("get")("filled")) + "/" +
            text_of(result.attr("get")("total")));
    } else {
      u.log("[商家编码] 填写失败: " + text_of(json.attr("dumps")(result, "ensure_ascii"_a = false)));
    }
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    u.log("[商家编码] 异常: " + error_text(e));
  }
  return py::none();
}

}  // namespace

void add_merchant_codes(ClassBuilder& cb) {
  cb.method("_step_fill_merchant_code", {P("product")}, step_fill_merchant_code,
            "Step 13.5: write one merchant code per spec combination into the SKU table's code "
            "column.");
}

}  // namespace korvo
