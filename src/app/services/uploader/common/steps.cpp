/*
 * Helpers the publish drivers share: step actions built as argument-less Python callables, the
 * binding of publish_product's arguments, the driver method registration, the result triples, the
 * preamble run before every step, and the matching of back-office addresses and tabs. A step that
 * ends on the stop request sets `kStopNotedAttr` on the uploader through `note_stop_request`.
 * `step_preamble` reads that attribute before the next step, so the order is step action, then the
 * next preamble. `ensure_publish_page` searches the current page's browser context for the form's
 * tab and adopts it.
 */
#include "common/steps.hpp"

#include "common/shared.hpp"

namespace up {

double Step::value() const { return number.cast<double>(); }

py::object step_action(const char* name, std::function<py::object()> fn) {
  // The action is a real Python callable; any positional argument raises TypeError, because steps
  // are always called bare.
  return make_callable(name, [fn = std::move(fn)](std::span<py::handle> args) -> py::object {
    if (!args.empty()) raise(PyExc_TypeError, "step action takes no arguments");
    return fn();
  });
}

RunArgs run_args(py::handle self, const Args& a, bool subclass_note) {
  // fission_index is checked before settings, so when both are wrong the fission_index error is
  // the one raised.
  py::int_ fission_index = arg_int(a[2], "fission_index");
  py::dict settings = arg_dict(a[1], "settings", subclass_note);
  return {py::reinterpret_borrow<py::object>(self), py::reinterpret_borrow<py::object>(a[0]),
          settings, fission_index, a[3], a[4], a[5], a[6]};
}

void check_run_arg_types(const Args& a) {
  // An absent argument is a null handle, so its check is skipped, and the binding reports it
  // later.
  if (a[2]) arg_int(a[2], "fission_index");
  if (a[1]) arg_dict(a[1], "settings", /*subclass_note=*/false);
}

void add_driver_methods(ClassBuilder& cb, Body publish_product, Body ensure_publish_page,
                        Body scroll_to_step, TypesFirst types_first) {
  cb.method("publish_product",
            {P("product"), P("settings"), P("fission_index", 0), P("step_callback", py::none()),
             P("should_stop", py::none()), P("check_pause", py::none()),
             P("ask_category_continue", py::none())},
            publish_product,
            "Publish one product (or one fission copy of it); answers (success, failed step, "
            "error text).",
            types_first);
  cb.method("_ensure_publish_page", {}, ensure_publish_page,
            "Make the tab that holds the publish form the current page and bring it to the "
            "front.");
  cb.method("_scroll_to_step", {P("step_num")}, scroll_to_step,
            "Scroll the form to the section the step works on.");
}

void open_product_list(const Uploader& u, std::string_view manage_url) {
  try {
    u.page().goto_(manage_url);
  } catch (py::error_already_set& e) {
    // Errors that is_ordinary rejects still propagate; any other navigation failure only logs.
    if (!is_ordinary(e)) throw;
    u.log("导航到管理页跳过(发布已完成): " + error_text(e));
  }
}

void log_start_line(const Uploader& u, py::handle product, py::handle fission_index) {
  // The interpreter's addition turns fission index 0 into "裂变第1次".
  py::object copy_no = add(fission_index, py::int_(1));
  u.log("开始发布商品: " + text_of(product.attr("display_name")) + " (裂变第" + text_of(copy_no) +
        "次)");
}

py::object merchant_code_action(py::object self, py::object product, py::dict settings) {
  return step_action("_step_fill_merchant_code", [=]() -> py::object {
    if (truthy(dict_get(settings, "gen_product_code", py::none())) && truthy(item_number(product)))
      return self.attr("_step_fill_merchant_code")(product);
    return py::none();
  });
}

py::object success_triple() { return py::make_tuple(true, 0, pystr("")); }

py::object stop_triple(const Step& s) {
  return py::make_tuple(false, s.number, pystr("用户停止任务"));
}

py::object failed_triple(const Step& s) {
  return py::make_tuple(false, s.number, pystr("步骤 " + s.text() + " '" + s.name + "' 失败"));
}

bool note_stop_request(const Uploader& u) {
  if (!u.stop_requested()) return false;
  // The flag is only set here, never cleared, so one true answer holds until the driver resets it.
  u.set(kStopNotedAttr, py::bool_(true));
  return true;
}

bool stop_noted(const Uploader& u) { return truthy(u.get_or(kStopNotedAttr, py::bool_(false))); }

std::optional<py::object> step_preamble(const Uploader& u, const Step& s, size_t table_len,
                                        py::handle should_stop, py::handle check_pause) {
  // The remembered stop is checked first, so it ends the run even when should_stop now answers
  // false. should_stop is asked again after check_pause, so a stop given during a pause ends the
  // run before the step starts.
  if (stop_noted(u)) return stop_triple(s);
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

bool is_back_office_address(std::string_view url) {
  const std::string& origin = env().origin;
  if (url.substr(0, origin.size()) != origin) return false;
  if (url.size() == origin.size()) return true;
  const char next = url[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

bool is_back_office_page(std::string_view url, std::string_view path) {
  if (!is_back_office_address(url)) return false;
  std::string_view rest = url.substr(env().origin.size());
  // The path runs up to the first '?' or '#', or to the end when there is none: "/create?x=1"
  // matches "/create", while "/create/2" does not.
  return rest.substr(0, rest.find_first_of("?#")) == path;
}

bool is_back_office_tab(const std::string& url, std::string_view path_fragment) {
  // A plain substring test, looser than the address checks above; a URL from another site that
  // merely carries the host would also pass.
  return contains(url, env().host) && contains(url, path_fragment);
}

void ensure_publish_page(const Uploader& u, std::string_view path_fragment, bool log_front_error) {
  py::list seen;
  std::optional<Page> target;
  // The first matching tab wins; the tabs seen until then are collected, each cut to 80
  // characters, only for the log line.
  for (const Page& tab : u.page().context().pages()) {
    std::string url = tab.url();
    seen.append(pystr(prefix(url, 80)));
    if (is_back_office_tab(url, path_fragment)) {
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
  // Tabs are compared by URL, so a current page already at the target's address is kept rather
  // than re-adopted.
  if (current.is_none() || Page(current).url() != target->url()) {
    u.adopt(*target);
    u.log("_ensure: 已重新切换到发布页");
  }
  // `_page` is read again at call time, so the tab brought forward is the one current after any
  // adopt.
  auto front = [&] { Page(u.get("_page")).bring_to_front(); };
  if (log_front_error) u.guarded(front);
  else quietly(front);
}

}  // namespace up
