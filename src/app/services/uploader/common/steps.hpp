// What both publish drivers share: the step table entry, the per-step preamble (stop
// question, pause callback, log line, progress call), the result triples and the re-focus
// of the tab that holds the publish form.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/host.hpp"

namespace up {

struct Step {
  py::object number;  // int for whole steps, float for decimal ones (2.5, 11.61)
  std::string name;
  py::object action;  // callable without arguments
  double value() const;
  std::string text() const { return text_of(number); }  // "2.5", "11.61", "12"
};

// An argument-less Python callable for a step action.
py::object step_action(const char* name, std::function<py::object()> fn);

py::object success_triple();
py::object stop_triple(const Step& s);    // (False, n, "用户停止任务")
py::object failed_triple(const Step& s);  // (False, n, "步骤 n 'name' 失败")

// Before a step: asks should_stop, calls check_pause (then asks should_stop again), logs
// "[步骤n/len] name" and reports the name through the uploader's _step_callback. Answers the
// stop triple when the run must end here.
std::optional<py::object> step_preamble(const Uploader& u, const Step& s, size_t table_len,
                                        py::handle should_stop, py::handle check_pause);

// Makes the first tab of the current page's context whose address holds the back-office
// host and `path_fragment` the current page (and the fetcher's), then brings it to the front.
// A failure of bring_to_front is logged as swallowed when `log_front_error`, else ignored.
void ensure_publish_page(const Uploader& u, std::string_view path_fragment, bool log_front_error);

// The selector a step scrolls to, looked up by the step's numeric value.
template <size_t N>
const char* scroll_target(const std::pair<double, const char*> (&map)[N], py::handle step) {
  if (!PyLong_Check(step.ptr()) && !PyFloat_Check(step.ptr())) return nullptr;
  double v = PyFloat_AsDouble(step.ptr());
  if (v == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return nullptr;
  }
  for (const auto& [k, sel] : map)
    if (k == v) return sel;
  return nullptr;
}

}  // namespace up
