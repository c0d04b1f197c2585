// Typed view of the Playwright sync-API objects the host hands in (page, locator, context).
// Every call goes to the Python object; errors (time-outs included) propagate as
// py::error_already_set.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/pyutil.hpp"

namespace up {

struct ClickOpts {
  bool force = false;
  std::optional<int> timeout;  // ms; the library's default when unset
  std::optional<std::pair<int, int>> position;  // x, y from the element's top-left corner
};

class Locator {
 public:
  explicit Locator(py::object o) : o_(std::move(o)) {}
  const py::object& obj() const { return o_; }

  Locator first() const { return Locator(o_.attr("first")); }
  Locator last() const { return Locator(o_.attr("last")); }
  Locator nth(long long i) const { return Locator(o_.attr("nth")(i)); }
  Locator locator(std::string_view sel) const { return Locator(o_.attr("locator")(pystr(sel))); }
  Locator filter_has_text(std::string_view text) const;
  Locator filter_has(const Locator& inner) const;

  long long count() const;
  bool is_visible() const { return truthy(o_.attr("is_visible")()); }
  bool is_checked() const { return truthy(o_.attr("is_checked")()); }
  bool is_disabled() const { return truthy(o_.attr("is_disabled")()); }
  void wait_for(std::string_view state, std::optional<int> timeout = {}) const;
  void click(ClickOpts opts = {}) const;
  void fill(std::string_view text, std::optional<int> timeout = {}) const;
  void type(std::string_view text, std::optional<int> delay = {}) const;
  void check() const { o_.attr("check")(); }
  void hover(std::optional<int> timeout = {}) const;
  std::string input_value() const { return text_of(o_.attr("input_value")()); }
  std::string inner_text() const { return text_of(o_.attr("inner_text")()); }
  std::optional<std::string> get_attribute(std::string_view name) const;
  void set_input_files(py::handle paths, std::optional<int> timeout = {}) const;
  void scroll_into_view_if_needed(std::optional<int> timeout = {}) const;
  py::object evaluate(std::string_view script) const;
  py::object evaluate(std::string_view script, py::handle arg) const;

 private:
  py::object o_;
};

class Context;

// A file chooser the page opened: it takes the files as the page's file input would.
class FileChooser {
 public:
  explicit FileChooser(py::object o) : o_(std::move(o)) {}
  void set_files(py::handle paths) const { o_.attr("set_files")(paths); }

 private:
  py::object o_;
};

class Page {
 public:
  explicit Page(py::object o) : o_(std::move(o)) {}
  const py::object& obj() const { return o_; }
  bool is_none() const { return o_.is_none(); }

  std::string url() const;  // "" when the page has no address
  std::string title() const { return text_of(o_.attr("title")()); }
  Context context() const;
  void goto_(std::string_view url) const { o_.attr("goto")(pystr(url)); }
  void bring_to_front() const { o_.attr("bring_to_front")(); }
  void close() const { o_.attr("close")(); }
  void press(std::string_view key) const { o_.attr("keyboard").attr("press")(pystr(key)); }
  Locator locator(std::string_view sel) const { return Locator(o_.attr("locator")(pystr(sel))); }
  py::object evaluate(std::string_view script) const;
  // Outside values always travel as the script's argument, never spliced into its text.
  py::object evaluate(std::string_view script, py::handle arg) const;
  void wait_for_load_state(std::string_view state, std::optional<int> timeout = {}) const;
  void wait_for_selector(std::string_view sel, std::string_view state,
                         std::optional<int> timeout = {}) const;
  void wait_for_url(std::string_view glob, std::optional<int> timeout = {}) const;
  // Polls until script(arg) answers a true value.
  void wait_for_function(std::string_view script, py::handle arg,
                         std::optional<int> timeout = {}) const;
  void wait_for_timeout(int ms) const { o_.attr("wait_for_timeout")(ms); }
  // with page.expect_file_chooser(timeout=...) as info: trigger(); chooser = info.value
  FileChooser expect_file_chooser(const std::function<void()>& trigger,
                                  std::optional<int> timeout = {}) const;

 private:
  py::object o_;
};

class Context {
 public:
  explicit Context(py::object o) : o_(std::move(o)) {}
  const py::object& obj() const { return o_; }
  std::vector<Page> pages() const;
  // Every context of the browser this context belongs to (this one included).
  std::vector<Context> browser_contexts() const;
  void on_page(py::handle listener) const { o_.attr("on")("page", listener); }
  void remove_page_listener(py::handle listener) const {
    o_.attr("remove_listener")("page", listener);
  }
  // with context.expect_page(timeout=...) as info: trigger(); page = info.value
  Page expect_page(const std::function<void()>& trigger, std::optional<int> timeout = {}) const;

 private:
  py::object o_;
};

// Runs `trigger` inside a Playwright "expect_*" context manager and answers its value.
py::object run_expect(py::object manager, const std::function<void()>& trigger);

}  // namespace up
