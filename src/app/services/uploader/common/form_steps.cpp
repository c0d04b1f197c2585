/*
 * Runs the publish-form steps that both modules share. The title step switches to the publish tab,
 * prints diagnostics, waits for the input and fills it through the host's title and React-input
 * methods. adopt_form_tab runs before the diagnostics so that they describe the tab just adopted.
 * The script helpers locate fill scripts on disk and call their window functions with JSON data.
 */
#include "common/form_steps.hpp"

#include <vector>

#include "common/shared.hpp"

namespace up {
using namespace py::literals;

namespace {

// Adopts the first tab whose address holds `fragment` unless it is the current page already.
void adopt_form_tab(const Uploader& u, std::string_view fragment) {
  // Only the first tab whose address matches is considered, and the loop returns after it whether
  // or not a switch was needed.
  for (const Page& tab : u.page().context().pages()) {
    const std::string url = tab.url();
    if (!contains(url, fragment)) continue;
    py::object current = u.current_page_attr();
    // An identical address counts as already current. Otherwise the tab goes into both _page and
    // the fetcher and is brought to the front.
    if (current.is_none() || Page(current).url() != url) {
      u.adopt(tab);
      u.log("填写标题前显式切换到: " + prefix(url, 80));
      tab.bring_to_front();
    }
    return;
  }
}

// Prints the tabs and the title input's presence to standard output. The tab lines are
// built before anything is printed, so a tab that cannot be read prints only the error line.
void print_title_diagnostics(const Uploader& u, const char* input_sel, const char* input_label) {
  py::object print = py::module_::import("builtins").attr("print");
  auto out = [&](const std::string& line) { print(pystr(line)); };
  try {
    py::object current = u.current_page_attr();
    const std::string current_url = current.is_none() ? "" : Page(current).url();
    std::vector<std::string> tabs;
    size_t i = 0;
    for (const Page& tab : u.page().context().pages()) {
      const std::string url = tab.url();
      // The active marker compares addresses only, so every tab on the current address shows it.
      // With no current page, every tab with an empty address shows it.
      tabs.push_back("  Tab[" + std::to_string(i++) + "]: url=" + (url.empty() ? "N/A" : url) +
                     ", title=" + tab.title() + " " + (url == current_url ? "<<< ACTIVE" : ""));
    }
    out("\n[诊断] === 填写标题前页面状态 ===");
    out("[诊断] self._page.url: " + (current.is_none() ? "NONE" : Page(current).url()));
    out("[诊断] self._page.title: " + (current.is_none() ? "NONE" : Page(current).title()));
    out("[诊断] 所有标签页 (" + std::to_string(tabs.size()) + "):");
    for (const std::string& line : tabs) out(line);
    out(std::string("[诊断] ") + input_label + "存在: " +
        (current.is_none() ? std::string("NONE")
                           : std::to_string(Page(current).locator(input_sel).count())));
    out("[诊断] ========================\n");
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    out("[诊断] 出错: " + error_text(e));
  }
}

}  // namespace

void fill_title_on_form(const Uploader& u, py::handle product, py::handle fission_index,
                        std::string_view form_fragment, const char* input_sel,
                        const char* input_label) {
  adopt_form_tab(u, form_fragment);
  print_title_diagnostics(u, input_sel, input_label);
  u.page().wait_for_selector(input_sel, "visible", 15000);
  u.pause(500, 1000);
  // The host's _get_title_from_file chooses the title for this product and fission index. A falsy
  // answer, such as None or an empty text, is refused.
  py::object title = u.call("_get_title_from_file", product, fission_index);
  if (!truthy(title)) raise_runtime("无法获取商品标题");
  if (!truthy(u.call("_js_fill_react_input", pystr(input_sel), title, pystr("标题"))))
    raise_runtime(std::string("未找到标题输入框 ") + input_sel);
}

py::object page_script_path(const char* name) {
  py::object path = os_path();
  py::object me = import(text_of(mod(env().module).attr("__name__")).c_str());
  py::object root = path.attr("abspath")(me.attr("__file__"));
  // Four dirname calls climb from the module file to the folder above the app package; for
  // example, /r/app/services/uploader/x.so becomes /r.
  for (int i = 0; i < 4; ++i) root = path.attr("dirname")(root);
  return path.attr("join")(root, "scraper_tool", "scraper_js", name);
}

py::object fill_function_answer(const Page& page, const char* fn, py::handle data) {
  // With ensure_ascii off, non-ASCII names stay as themselves in the JSON text, and JSON.parse
  // reads them back unchanged.
  py::object json_text = mod(env().json).attr("dumps")(data, "ensure_ascii"_a = false);
  return page.evaluate("([fn, json]) => window[fn](JSON.parse(json))",
                       py::make_tuple(pystr(fn), json_text));
}

py::list call_fill_function(const Page& page, const char* fn, py::handle data) {
  py::object answer = fill_function_answer(page, fn, data);
  // A mapping without a "log" key, and any answer that is not a mapping, both give an empty list.
  if (PyDict_Check(answer.ptr())) return py::list(answer.attr("get")("log", py::list()));
  return py::list();
}

}  // namespace up
