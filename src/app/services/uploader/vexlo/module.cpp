// Entry point of app.services.uploader.vexlo: binds the standard modules, the imaging library
// and the host's base module (all imports before any class exists, so a failed import binds
// nothing further), then CategoryMatchError, _SEL and VexloUploader.
#include "vexlo/vexlo.hpp"

namespace vexlo {
namespace {

PyObject* g_category_match_error = nullptr;

py::object bind(py::module_& m, const char* name, py::object value) {
  m.attr(name) = value;
  return value;
}

void init(py::module_ m) {
  Env& e = env();
  e.module = m.inc_ref().ptr();
  e.origin = kOrigin;
  e.host = kOrigin.substr(kOrigin.find("://") == std::string::npos ? 0 : kOrigin.find("://") + 3);

  e.os = bind(m, "os", import("os")).release().ptr();
  e.re = bind(m, "re", import("re")).release().ptr();
  e.random = bind(m, "random", import("random")).release().ptr();
  e.json = bind(m, "json", import("json")).release().ptr();
  e.time = bind(m, "time", import("time")).release().ptr();
  e.tempfile = bind(m, "tempfile", import("tempfile")).release().ptr();
  e.shutil = bind(m, "shutil", import("shutil")).release().ptr();

  py::object pil = import_for("PIL", {"Image", "ImageOps"});
  py::object image = import_from(pil, "Image");
  py::object image_ops = import_from(pil, "ImageOps");
  bind(m, "Image", image);
  bind(m, "ImageOps", image_ops);

  py::object base = import("app.services.uploader.base");
  py::object base_uploader = import_from(base, "BaseUploader");
  py::object placeholder = import_from(base, "PLACEHOLDER");
  py::object natural_key = import_from(base, "_natural_sort_key");
  e.base_uploader = bind(m, "BaseUploader", base_uploader).release().ptr();
  e.placeholder = bind(m, "PLACEHOLDER", placeholder).release().ptr();
  e.natural_sort_key = bind(m, "_natural_sort_key", natural_key).release().ptr();

  std::string exc_name = text_of(m.attr("__name__")) + ".CategoryMatchError";
  g_category_match_error = PyErr_NewExceptionWithDoc(
      exc_name.c_str(),
      "Raised when category auto-match fails in step 2 (triggers independent product-level "
      "retry).",
      PyExc_Exception, nullptr);
  if (!g_category_match_error) throw py::error_already_set();
  m.attr("CategoryMatchError") = py::handle(g_category_match_error);

  std::vector<std::pair<const char*, py::object>> sel_attrs;
  for (const auto& [name, value] : sel::kAll) sel_attrs.emplace_back(name, pystr(value));
  m.attr("_SEL") = make_namespace_class(m, "_SEL", sel_attrs);

  ClassBuilder cb(m, "VexloUploader", py::make_tuple(base_uploader),
                  "Publishes one product at a time on the Vexlo merchant back office.");
  e.uploader_cls = cb.cls().inc_ref().ptr();
  add_constructor(cb);
  cb.attr("VEXLO_MANAGE_URL", pystr(kManageUrl));
  cb.attr("VEXLO_PRE_PUBLISH_URL", pystr(kPrePublishUrl));
  add_driver(cb);
  add_title_library(cb);
  add_react_input_filling(cb);
  add_publish_step(cb);
  add_page_utils(cb);
  add_images(cb);
  add_listing(cb);
  add_info(cb);
  add_media(cb);
  m.attr("VexloUploader") = cb.cls();
}

PyModuleDef g_def = {PyModuleDef_HEAD_INIT, "vexlo", "Vexlo back-office uploader.", -1,
                     nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyObject* category_match_error() { return g_category_match_error; }

}  // namespace vexlo

PyMODINIT_FUNC PyInit_vexlo() { return up::create_module(&vexlo::g_def, &vexlo::init); }
