/*
 * Implements the host bridge. The process-wide Env is filled at module import, the origin is split
 * into its host text, and the host's base module is bound. The Uploader wrappers forward each call
 * to the Python instance's own attributes, looked up by name.
 */
#include "common/host.hpp"

namespace up {
using namespace py::literals;

Env& env() {
  // Allocated once and never deleted, so no destructor touches the Python objects at process exit.
  static Env* e = new Env();
  return *e;
}

py::handle mod(PyObject* p) { return py::handle(p); }

void set_origin(const std::string& origin) {
  Env& e = env();
  e.origin = origin;
  const size_t scheme_end = origin.find("://");
  e.host = origin.substr(scheme_end == std::string::npos ? 0 : scheme_end + 3);
}

PyObject* bind_module(py::module_ m, const char* name) {
  py::object module = import(name);
  m.attr(name) = module;
  // release hands the module's reference to the returned pointer, which Env keeps for the process
  // lifetime.
  return module.release().ptr();
}

py::object bind_host_base(py::module_ m) {
  Env& e = env();
  py::object base = import("app.services.uploader.base");
  py::object base_uploader = import_from(base, "BaseUploader");
  py::object placeholder = import_from(base, "PLACEHOLDER");
  py::object natural_key = import_from(base, "_natural_sort_key");
  m.attr("BaseUploader") = base_uploader;
  m.attr("PLACEHOLDER") = placeholder;
  m.attr("_natural_sort_key") = natural_key;
  // inc_ref gives Env its own references alongside the module attributes, so the objects outlive
  // these local handles.
  e.base_uploader = base_uploader.inc_ref().ptr();
  e.placeholder = placeholder.inc_ref().ptr();
  e.natural_sort_key = natural_key.inc_ref().ptr();
  return base_uploader;
}

void Uploader::log(std::string_view line) const { self_.attr("_log")(pystr(line)); }

void Uploader::pause(int lo_ms, int hi_ms) const { self_.attr("sleep_random")(lo_ms, hi_ms); }

bool Uploader::retry_step(py::handle action, std::string_view name,
                          py::handle max_retries) const {
  return truthy(self_.attr("retry_step")(action, pystr(name), "max_retries"_a = max_retries));
}

void Uploader::adopt(const Page& tab) const {
  set("_page", tab.obj());
  // The fetcher's _page is set too, so that it reads the same tab as the uploader.
  py::setattr(fetcher(), "_page", tab.obj());
}

bool Uploader::stop_requested() const {
  py::object should_stop = get_or("_should_stop", py::none());
  return truthy(should_stop) && truthy(should_stop());
}

py::object Uploader::get_or(const char* name, py::handle dflt) const {
  return getattr_or(self_, name, dflt);
}

void Uploader::set(const char* name, py::handle value) const { py::setattr(self_, name, value); }

double monotonic_s() { return mod(env().time).attr("monotonic")().cast<double>(); }

void sleep_s(double seconds) { mod(env().time).attr("sleep")(seconds); }

}  // namespace up
