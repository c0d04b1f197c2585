// Entry point of app.services.uploader.vexlo: binds the standard modules, the imaging library
// and the host's base module (all imports before any class exists, so a failed import binds
// nothing further), then CategoryMatchError, _SEL and VexloUploader.
#include "common/specs.hpp"
#include "common/price_rules.hpp"
#include "vexlo/spec_page.hpp"
#include "vexlo/vexlo.hpp"

namespace vexlo {
namespace {

// Exception type built by init. It stays null until init reaches its creation, and
// category_match_error() hands out this same pointer without adding a reference.
PyObject* g_category_match_error = nullptr;

void init(py::module_ m) {
  Env& e = env();
  // inc_ref gives the pointer kept in env its own reference, so it outlives the py::module_ handle
  // passed in.
  e.module = m.inc_ref().ptr();
  set_origin(kOrigin);

  e.os = bind_module(m, "os");
  e.re = bind_module(m, "re");
  e.random = bind_module(m, "random");
  e.json = bind_module(m, "json");
  e.time = bind_module(m, "time");
  e.tempfile = bind_module(m, "tempfile");
  e.shutil = bind_module(m, "shutil");

  py::object pil = import_for("PIL", {"Image", "ImageOps"});
  py::object image = import_from(pil, "Image");
  py::object image_ops = import_from(pil, "ImageOps");
  m.attr("Image") = image;
  m.attr("ImageOps") = image_ops;

  py::object base_uploader = bind_host_base(m);

  // The qualified name follows the module's __name__, so a module named
  // app.services.uploader.vexlo makes app.services.uploader.vexlo.CategoryMatchError.
  std::string exc_name = text_of(m.attr("__name__")) + ".CategoryMatchError";
  g_category_match_error = PyErr_NewExceptionWithDoc(
      exc_name.c_str(),
      "Raised when category auto-match fails in step 2 (triggers independent product-level "
      "retry).",
      PyExc_Exception, nullptr);
  // A null result means creation failed with a Python error already set, and error_already_set
  // carries that error out of init.
  if (!g_category_match_error) throw py::error_already_set();
  m.attr("CategoryMatchError") = py::handle(g_category_match_error);

  std::vector<std::pair<const char*, py::object>> sel_attrs;
  // Each selector becomes a str attribute named after its constant, in the order of kAll.
  for (const auto& [name, value] : sel::kAll) sel_attrs.emplace_back(name, pystr(value));
  m.attr("_SEL") = make_namespace_class(m, "_SEL", sel_attrs);

  ClassBuilder cb(m, "VexloUploader", py::make_tuple(base_uploader),
                  "Publishes one product at a time on the Vexlo merchant back office.");
  add_constructor(cb);
  cb.attr("VEXLO_MANAGE_URL", pystr(kManageUrl));
  cb.attr("VEXLO_PRE_PUBLISH_URL", pystr(kPrePublishUrl));
  add_driver(cb);
  add_title_library(cb);
  add_react_input_filling(cb);
  add_publish_step(cb);
  add_pause_banner(cb, /*log_failure=*/true);
  add_page_utils(cb);
  add_images(cb);
  add_listing(cb);
  add_info(cb);
  add_media(cb);
  add_specs(cb);
  add_spec_scraper(cb, "specs_vexlo.js");
  add_spec_comparison(cb, {"?", "?", "?", "?"}, run_smart_sku);
  add_pricing(cb);
  add_sku_filters(cb);
  add_split_multi_sku(cb);
  add_merchant_codes(cb);
  add_listing_settings(cb);
  // The class reaches the module only after every add_* call has attached its methods. env keeps a
  // second, owned reference through inc_ref.
  m.attr("VexloUploader") = cb.cls();
  e.uploader_cls = cb.cls().inc_ref().ptr();
}

// An m_size of -1 keeps all state in globals such as env and g_category_match_error, not in
// per-module state.
PyModuleDef g_def = {PyModuleDef_HEAD_INIT, "vexlo", "Vexlo back-office uploader.", -1,
                     nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyObject* category_match_error() { return g_category_match_error; }

}  // namespace vexlo

PyMODINIT_FUNC PyInit_vexlo() { return up::create_module(&vexlo::g_def, &vexlo::init); }
