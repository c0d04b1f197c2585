#include "common/browser.hpp"

namespace up {
using namespace py::literals;

namespace {
py::dict timeout_kw(std::optional<int> timeout) {
  py::dict kw;
  if (timeout) kw["timeout"] = *timeout;
  return kw;
}
}  // namespace

Locator Locator::filter_has_text(std::string_view text) const {
  return Locator(o_.attr("filter")("has_text"_a = pystr(text)));
}

Locator Locator::filter_has(const Locator& inner) const {
  return Locator(o_.attr("filter")("has"_a = inner.obj()));
}

long long Locator::count() const { return to_ll(o_.attr("count")()); }

void Locator::wait_for(std::string_view state, std::optional<int> timeout) const {
  py::dict kw = timeout_kw(timeout);
  kw["state"] = pystr(state);
  o_.attr("wait_for")(**kw);
}

void Locator::click(ClickOpts opts) const {
  py::dict kw = timeout_kw(opts.timeout);
  if (opts.force) kw["force"] = true;
  if (opts.position) {
    py::dict pos;
    pos["x"] = opts.position->first;
    pos["y"] = opts.position->second;
    kw["position"] = pos;
  }
  o_.attr("click")(**kw);
}

void Locator::fill(std::string_view text, std::optional<int> timeout) const {
  o_.attr("fill")(pystr(text), **timeout_kw(timeout));
}

void Locator::type(std::string_view text, std::optional<int> delay) const {
  py::dict kw;
  if (delay) kw["delay"] = *delay;
  o_.attr("type")(pystr(text), **kw);
}

void Locator::hover(std::optional<int> timeout) const { o_.attr("hover")(**timeout_kw(timeout)); }

void Locator::set_input_files(py::handle paths, std::optional<int> timeout) const {
  o_.attr("set_input_files")(paths, **timeout_kw(timeout));
}

std::optional<std::string> Locator::get_attribute(std::string_view name) const {
  py::object v = o_.attr("get_attribute")(pystr(name));
  if (v.is_none()) return std::nullopt;
  return text_of(v);
}

void Locator::scroll_into_view_if_needed(std::optional<int> timeout) const {
  o_.attr("scroll_into_view_if_needed")(**timeout_kw(timeout));
}

py::object Locator::evaluate(std::string_view script) const {
  return o_.attr("evaluate")(pystr(script));
}

py::object Locator::evaluate(std::string_view script, py::handle arg) const {
  return o_.attr("evaluate")(pystr(script), arg);
}

std::string Page::url() const {
  py::object u = o_.attr("url");
  return truthy(u) ? text_of(u) : std::string();
}

Context Page::context() const { return Context(o_.attr("context")); }

py::object Page::evaluate(std::string_view script) const {
  return o_.attr("evaluate")(pystr(script));
}

py::object Page::evaluate(std::string_view script, py::handle arg) const {
  return o_.attr("evaluate")(pystr(script), arg);
}

void Page::wait_for_load_state(std::string_view state, std::optional<int> timeout) const {
  o_.attr("wait_for_load_state")(pystr(state), **timeout_kw(timeout));
}

void Page::wait_for_selector(std::string_view sel, std::string_view state,
                             std::optional<int> timeout) const {
  py::dict kw = timeout_kw(timeout);
  kw["state"] = pystr(state);
  o_.attr("wait_for_selector")(pystr(sel), **kw);
}

void Page::wait_for_url(std::string_view glob, std::optional<int> timeout) const {
  o_.attr("wait_for_url")(pystr(glob), **timeout_kw(timeout));
}

void Page::wait_for_function(std::string_view script, py::handle arg,
                             std::optional<int> timeout) const {
  py::dict kw = timeout_kw(timeout);
  kw["arg"] = arg;
  o_.attr("wait_for_function")(pystr(script), **kw);
}

FileChooser Page::expect_file_chooser(const std::function<void()>& trigger,
                                      std::optional<int> timeout) const {
  return FileChooser(run_expect(o_.attr("expect_file_chooser")(**timeout_kw(timeout)), trigger));
}

std::vector<Page> Context::pages() const {
  std::vector<Page> out;
  for (py::handle p : o_.attr("pages")) out.emplace_back(py::reinterpret_borrow<py::object>(p));
  return out;
}

std::vector<Context> Context::browser_contexts() const {
  std::vector<Context> out;
  for (py::handle c : o_.attr("browser").attr("contexts"))
    out.emplace_back(py::reinterpret_borrow<py::object>(c));
  return out;
}

Page Context::expect_page(const std::function<void()>& trigger, std::optional<int> timeout) const {
  return Page(run_expect(o_.attr("expect_page")(**timeout_kw(timeout)), trigger));
}

py::object run_expect(py::object manager, const std::function<void()>& trigger) {
  py::object info = manager.attr("__enter__")();
  try {
    trigger();
  } catch (py::error_already_set& e) {
    // Leave the block with the error, as a with statement would; a true answer swallows it.
    if (truthy(manager.attr("__exit__")(e.type(), e.value(), e.trace()))) return py::none();
    throw;
  }
  manager.attr("__exit__")(py::none(), py::none(), py::none());
  return info.attr("value");
}

}  // namespace up
