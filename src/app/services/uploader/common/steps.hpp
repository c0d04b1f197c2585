// What both publish drivers share: the step table entry, the per-step preamble (stop
// question, pause callback, log line, progress call), the result triples and the re-focus
// of the tab that holds the publish form.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/binding.hpp"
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

// A step action that calls the uploader's `method` with `args`, looked up on the instance when
// the step runs (so a host subclass's override is honoured).
template <class... A>
py::object method_action(py::object self, const char* method, A... args) {
  return step_action(method, [=]() { return self.attr(method)(args...); });
}

// publish_product's arguments, checked (fission_index before settings) and bound. A settings
// object of a dict subclass is refused with the interpreter's note on subclasses when
// `subclass_note`.
struct RunArgs {
  py::object self, product;
  py::dict settings;
  py::int_ fission_index;
  py::handle step_callback, should_stop, check_pause, ask_category_continue;
};
RunArgs run_args(py::handle self, const Args& a, bool subclass_note = true);
// The type checks of publish_product's fission_index and settings alone, each when given (the
// first module makes them before the interpreter's binding errors), without the note.
void check_run_arg_types(const Args& a);

// Registers publish_product (the host's signature), _ensure_publish_page and _scroll_to_step;
// publish_product's `types_first` checks run before its binding errors.
void add_driver_methods(ClassBuilder& cb, Body publish_product, Body ensure_publish_page,
                        Body scroll_to_step, TypesFirst types_first = nullptr);

// After a successful publish: the product list. A failure to get there is logged, not raised:
// the product is published, and a failed step would publish it a second time.
void open_product_list(const Uploader& u, std::string_view manage_url);

// "开始发布商品: <display name> (裂变第<fission index + 1>次)"
void log_start_line(const Uploader& u, py::handle product, py::handle fission_index);

// The merchant-code step's action: runs `_step_fill_merchant_code` only when the settings ask
// for codes ("gen_product_code", tested first) and the product has an item number
// (`property_library` present and not blank; none counts as blank).
py::object merchant_code_action(py::object self, py::object product, py::dict settings);

py::object success_triple();
py::object stop_triple(const Step& s);    // (False, n, "用户停止任务")
py::object failed_triple(const Step& s);  // (False, n, "步骤 n 'name' 失败")

// The uploader attribute a step sets when the run's stop request ended its work while it
// entered the SKU values (False otherwise; each driver clears it at every product start). The
// run then ends as a stop before the next step, whatever the stop request answers by then,
// so a stop is never followed by a product published without its remaining values.
inline constexpr const char* kStopNotedAttr = "_spec_stop_requested";
// Asks the run's stop request (Uploader::stop_requested) from inside a step; a true answer is
// remembered for the run (kStopNotedAttr).
bool note_stop_request(const Uploader& u);
// Whether a step of this run ended its work on the stop request.
bool stop_noted(const Uploader& u);

// Before a step: ends the run when an earlier step ended on the stop request (stop_noted);
// asks should_stop, calls check_pause (then asks should_stop again), logs "[步骤n/len] name"
// and reports the name through the uploader's _step_callback. Answers the stop triple when the
// run must end here.
std::optional<py::object> step_preamble(const Uploader& u, const Step& s, size_t table_len,
                                        py::handle should_stop, py::handle check_pause);

// Whether an address is a page of the module's own back office: its origin (scheme and host)
// is the back office's. A page that left for about:blank, a browser error page or another site
// is not.
bool is_back_office_address(std::string_view url);

// Whether an address is the page `path` of the module's own back office: its origin, then
// exactly that path (a query or a fragment may follow). An address of another site that only
// carries such an address (a sign-in page's return address) is not.
bool is_back_office_page(std::string_view url, std::string_view path);

// Whether a tab's address holds the back-office host and `path_fragment`.
bool is_back_office_tab(const std::string& url, std::string_view path_fragment);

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
