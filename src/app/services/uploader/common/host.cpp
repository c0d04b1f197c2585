#include "common/host.hpp"

namespace up {
using namespace py::literals;

Env& env() {
  static Env* e = new Env();
  return *e;
}

py::handle mod(PyObject* p) { return py::handle(p); }

void Uploader::log(std::string_view line) const { self_.attr("_log")(pystr(line)); }

void Uploader::pause(int lo_ms, int hi_ms) const { self_.attr("sleep_random")(lo_ms, hi_ms); }

bool Uploader::retry_step(py::handle action, std::string_view name,
                          py::handle max_retries) const {
  return truthy(self_.attr("retry_step")(action, pystr(name), "max_retries"_a = max_retries));
}

void Uploader::adopt(const Page& tab) const {
  set("_page", tab.obj());
  py::setattr(fetcher(), "_page", tab.obj());
}

py::object Uploader::get_or(const char* name, py::handle dflt) const {
  return getattr_or(self_, name, dflt);
}

void Uploader::set(const char* name, py::handle value) const { py::setattr(self_, name, value); }

double now_s() { return mod(env().time).attr("time")().cast<double>(); }

void sleep_s(double seconds) { mod(env().time).attr("sleep")(seconds); }

}  // namespace up
