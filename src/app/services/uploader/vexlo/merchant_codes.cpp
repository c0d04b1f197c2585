// Step 12.5: one merchant code per combination of the form's spec values, written into the
// code column of the SKU table. The table renders only the rows in its window (a virtual
// list), so the codes go in by passes: fill what is rendered, scroll the list a little, fill
// again. Each row that has a code input, known by its row key, takes the next code the first
// time it is seen, whether the code is written or the row keeps a code it already holds, so a
// row with a code of its own never moves the later codes onto the wrong rows. A row without a
// code input takes no code.
#include "common/price_rules.hpp"
#include "vexlo/vexlo.hpp"

namespace vexlo {
namespace {
using namespace py::literals;

constexpr int kScrollPx = 50;
constexpr double kDefaultHolderPx = 500;

constexpr const char* kDiagnose = R"JS(() => {
  const tables = document.querySelectorAll('.styles_skuTable__oiABK');
  const out = { found: { skuTable: tables.length > 0 } };
  if (tables.length) {
    const table = tables[tables.length - 1];
    const rows = table.querySelectorAll('tr[data-row-key]');
    out.rowCount = rows.length;
    if (rows.length)
      out.found.codeInput = !!rows[0].querySelector('td.attr-column-field_code span.ecom-g-sp-input input');
    const holder = table.querySelector('.ecom-g-table-tbody-virtual-holder');
    if (holder) {
      out.holderHeight = holder.offsetHeight;
      const inner = holder.querySelector('.ecom-g-table-tbody-virtual-holder-inner');
      out.innerHeight = inner ? inner.offsetHeight : 0;
    }
  }
  return JSON.stringify(out);
})JS";

// The codes are the argument. The table element keeps the next code's position (_ci) and the
// row keys already served, across passes and across runs of the step on the same table. A row
// without a code input is passed over: it is not served and takes no code.
constexpr const char* kFill = R"JS((codes) => {
  const tables = document.querySelectorAll('.styles_skuTable__oiABK');
  if (!tables.length) return JSON.stringify({ ok: false });
  const table = tables[tables.length - 1];
  if (table._ci === undefined) table._ci = 0;
  if (!table._servedKeys) table._servedKeys = new Set();
  const desc = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value');
  const setter = desc && desc.set;
  const rows = table.querySelectorAll('tr[data-row-key]');
  let filled = 0;
  for (const row of rows) {
    if (table._ci >= codes.length) break;
    const input = row.querySelector('td.attr-column-field_code span.ecom-g-sp-input input');
    if (!input) continue;
    const key = row.getAttribute('data-row-key');
    if (table._servedKeys.has(key)) continue;
    table._servedKeys.add(key);
    const code = codes[table._ci];
    table._ci += 1;
    if ((input.value || '').trim()) continue;
    row.scrollIntoView({ block: 'center', behavior: 'instant' });
    if (setter) setter.call(input, code);
    else input.value = code;
    for (const type of ['input', 'change', 'blur']) input.dispatchEvent(new Event(type, { bubbles: true }));
    filled += 1;
  }
  return JSON.stringify({ ok: true, filled, idx: table._ci, total: rows.length });
})JS";

constexpr const char* kScroll = R"JS((px) => {
  const tables = document.querySelectorAll('.styles_skuTable__oiABK');
  if (!tables.length) return;
  const holder = tables[tables.length - 1].querySelector('.ecom-g-table-tbody-virtual-holder');
  if (!holder) return;
  holder.scrollTop += px;
  holder.dispatchEvent(new Event('scroll', { bubbles: true }));
})JS";

std::string json_text(py::handle obj) {
  return text_of(mod(env().json).attr("dumps")(obj, "ensure_ascii"_a = false));
}

py::object step_fill_merchant_code(py::handle self, const Args& a) {
  Uploader u(self);
  std::optional<py::list> codes = merchant_codes_for_page(u, a[0]);
  if (!codes) return py::none();
  const std::string n_codes = std::to_string(py::len(*codes));
  const Page page = u.page();
  py::handle json = mod(env().json);

  py::object diag;
  try {
    diag = json.attr("loads")(page.evaluate(kDiagnose));
    u.log("[商家编码] 表格诊断: " + json_text(diag));
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    u.log("[商家编码] 诊断失败: " + error_text(e));
    return py::none();
  }
  py::object found = diag.attr("get")("found", py::dict());
  if (!truthy(found.attr("get")("skuTable"))) {
    u.log("[商家编码] 未找到SKU表格，跳过");
    return py::none();
  }
  if (!truthy(found.attr("get")("codeInput"))) {
    u.log("[商家编码] 未找到编码输入框，跳过");
    return py::none();
  }

  const double holder_px = diag.attr("get")("holderHeight", kDefaultHolderPx).cast<double>();
  const double inner_px = diag.attr("get")("innerHeight", 0).cast<double>();
  const bool scrolling = inner_px > holder_px;
  const long long passes = scrolling ? static_cast<long long>(inner_px / kScrollPx) + 5 : 1;

  py::object served = py::int_(0);  // codes handed out to rows so far (written or kept)
  const py::int_ zero(0);
  for (long long pass = 0; pass < passes; ++pass) {
    py::object answer = py::dict();
    quietly([&] { answer = json.attr("loads")(page.evaluate(kFill, *codes)); });
    py::object filled = answer.attr("get")("filled", zero);
    py::object before = served;
    served = answer.attr("get")("idx", served);
    if (filled > zero) {
      u.log("[商家编码] 已填 " + text_of(served) + "/" + n_codes + " (本轮+" + text_of(filled) +
            ")");
    } else if (pass == 0) {
      u.log("[商家编码] 首轮结果: " + json_text(answer));
    }
    if (served >= py::int_(py::len(*codes))) {
      u.log("[商家编码] 全部填写完成");
      break;
    }
    // From the fifth pass on, a pass that served no row ends the loop.
    if (pass > 3 && !(filled > zero) && served.equal(before)) break;
    if (scrolling) {
      page.evaluate(kScroll, py::int_(kScrollPx));
      u.pause(250, 350);
    }
  }
  if (served < py::int_(py::len(*codes)))
    u.log("[商家编码] 警告: 仅填 " + text_of(served) + "/" + n_codes);
  return py::none();
}

}  // namespace

void add_merchant_codes(ClassBuilder& cb) {
  cb.method("_step_fill_merchant_code", {P("product")}, step_fill_merchant_code,
            "Step 12.5: write a merchant code for every spec combination into the SKU table.");
}

}  // namespace vexlo
