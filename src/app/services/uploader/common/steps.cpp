#include "common/steps.hpp"

namespace up {

double Step::value() const { return number.cast<double>(); }

py::object step_action(const char* name, std::function<py::object()> fn) {
  return make_callable(name, [fn = std::move(fn)](std::span<py::handle> args) -> py::object {
    if (!args.empty()) raise(PyExc_TypeError, "step action takes no arguments");
    return fn();
  });
}

py::object success_triple() { return py::make_tuple(true, 0, pystr("")); }

py::object stop_triple(const Step& s) {
  return py::make_tuple(false, s.number, pystr("用户停止任务"));
}

py::object failed_triple(const Step& s) {
  return py::make_tuple(false, s.number, pystr("步骤 " + s.text() + " '" + s.name + "' 失败"));
}

std::optional<py::object> step_preamble(const Uploader& u, const Step& s, size_t table_len,
                                        py::handle should_stop, py::handle check_pause) {
  auto stop_requested = [&] { return truthy(should_stop) && truthy(should_stop()); };
  if (stop_requested()) return stop_triple(s);
  if (truthy(check_pause)) {
    check_pause();
    if (stop_requested()) return stop_triple(s);
  }
  u.log("[步骤" + s.text() + "/" + std::to_string(table_len) + "] " + s.name);
  py::object callback = u.get("_step_callback");
  if (truthy(callback)) callback(pystr(s.name));
  return std::nullopt;
}

void ensure_publish_page(const Uploader& u, std::string_view path_fragment, bool log_front_error) {
  py::list seen;
  std::optional<Page> target;
  for (const Page& tab : u.page().context().pages()) {
    std::string url = tab.url();
    seen.append(pystr(prefix(url, 80)));
    if (contains(url, env().host) && contains(url, path_fragment)) {
      target = tab;
      break;
    }
  }
  u.log("_ensure: " + std::to_string(seen.size()) + " tabs -> " + repr_of(seen));
  if (!target) {
    u.log("_ensure: 未找到发布页(无 /create URL)");
    return;
  }
  py::object current = u.current_page_attr();
  if (current.is_none() || Page(current).url() != target->url()) {
    u.adopt(*target);
    u.log("_ensure: 已重新切换到发布页");
  }
  auto front = [&] { Page(u.get("_page")).bring_to_front(); };
  if (log_front_error) u.guarded(front);
  else quietly(front);
}

}  // namespace up
