// Entry point of app.services.uploader.korvo: binds the standard modules and the host's base
// module (all imports before any class exists, so a failed import binds nothing further), then
// _SEL and KorvoUploader.
#include "common/specs.hpp"
#include "common/price_rules.hpp"
#include "common/steps.hpp"
#include "korvo/korvo.hpp"

namespace korvo {
namespace {

PyObject* g_sel = nullptr;  // the module's _SEL class

void init(py::module_ m) {
  Env& e = env();
  e.module = m.inc_ref().ptr();
  set_origin(kOrigin);

  e.os = bind_module(m, "os");
  e.re = bind_module(m, "re");
  e.random = bind_module(m, "random");
  e.time = bind_module(m, "time");
  e.json = bind_module(m, "json");
  py::object base_uploader = bind_host_base(m);

  // Entries of elements this back office lacks take the object the module's PLACEHOLDER
  // name holds now.
  std::vector<std::pair<const char*, py::object>> sel_attrs;
  for (const auto& [name, value] : sel::kAll)
    sel_attrs.emplace_back(name, value ? py::object(pystr(value)) : py::object(m.attr("PLACEHOLDER")));
  py::object sel_cls = make_namespace_class(m, "_SEL", sel_attrs);
  m.attr("_SEL") = sel_cls;
  g_sel = sel_cls.release().ptr();

  ClassBuilder cb(m, "KorvoUploader", py::make_tuple(base_uploader),
                  "Publishes one product at a time on the Korvo merchant back office.");
  add_constructor(cb);
  cb.attr("KORVO_MANAGE_URL", pystr(kManageUrl));
  add_title_library(cb);
  add_react_input_filling(cb);
  add_driver(cb);
  add_publish_step(cb);
  add_tab_helpers(cb);
  add_manage_list(cb);
  add_pause_banner(cb, /*log_failure=*/false);
  add_page_utils(cb);
  add_listing(cb);
  add_media(cb);
  add_split_multi_sku(cb);
  // The spec comparison, the spec blocks and the pricing steps come here, in this order,
  // before the SKU-table checks.
  add_spec_scraper(cb, "specs_krv.js");
  add_spec_comparison(cb, {"✗", "✓", "−", "⚠"});
  add_spec_blocks(cb);
  add_spec_type(cb);
  add_spec_template(cb);
  add_pricing(cb);
  add_sku_selects(cb);
  add_price_rules(cb);
  add_merchant_codes(cb);
  add_delivery_time(cb);
  add_sku_checks(cb);
  m.attr("KorvoUploader") = cb.cls();
  e.uploader_cls = cb.cls().inc_ref().ptr();
}

PyModuleDef g_def = {PyModuleDef_HEAD_INIT, "korvo", "Korvo back-office uploader.", -1,
                     nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

py::object sel_entry(const char* name) { return py::handle(g_sel).attr(name); }

bool is_placeholder(py::handle entry) {
  return !entry.not_equal(py::handle(env().placeholder));
}

bool is_publish_tab(const std::string& url) { return is_back_office_tab(url, kFormPath); }

bool is_form_document(const std::string& url) { return is_back_office_page(url, kFormPath); }

}  // namespace korvo

PyMODINIT_FUNC PyInit_korvo() { return up::create_module(&korvo::g_def, &korvo::init); }
