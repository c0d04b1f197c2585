// Typed view of the Playwright sync-API objects the host hands in (page, locator, context).
// Every call goes to the Python object; errors (time-outs included) propagate as
// py::error_already_set.
//
// Handles the browser keeps for us (element and script handles, a file chooser's input) are
// released when the C++ object that holds them goes: a call that answers one answers a
// Handle, and a caller that ignores the answer releases it at once. Files handed to the page
// go by paths the browser can open (see browser_path).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/pyutil.hpp"

namespace up {

// Whether a browser call failed because its page, its context or the browser is closed: no
// later call on that target can succeed.
bool is_target_closed(const py::error_already_set& e);

// A page handle (an element or a script value) the browser holds on to until it is disposed;
// disposed when this object goes. A handle that cannot be disposed any more (its page is
// closed) is dropped silently.
class Handle {
 public:
  explicit Handle(py::object o) : o_(std::move(o)) {}
  Handle(Handle&& other) noexcept : o_(std::move(other.o_)) {}
  Handle& operator=(Handle&& other) noexcept;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { dispose(); }
  const py::object& obj() const { return o_; }  // None when the call answered no handle
  void dispose() noexcept;

 private:
  py::object o_;
};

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
  void press(std::string_view key) const { o_.attr("press")(pystr(key)); }
  void check(ClickOpts opts = {}) const;
  void hover(std::optional<int> timeout = {}) const;
  std::string input_value() const { return text_of(o_.attr("input_value")()); }
  std::string inner_text() const { return text_of(o_.attr("inner_text")()); }
  std::optional<std::string> get_attribute(std::string_view name) const;
  void set_input_files(py::handle paths, std::optional<int> timeout = {}) const;
  void scroll_into_view_if_needed(std::optional<int> timeout = {}) const;
  py::object evaluate(std::string_view script) const;
  py::object evaluate(std::string_view script, py::handle arg) const;
  // The script runs once on the array of every matching element (none waited for).
  py::object evaluate_all(std::string_view script, py::handle arg) const;

 private:
  py::object o_;
};

class Context;

// A file chooser the page opened: it takes the files as the page's file input would. The
// handle of the input behind it is released when the chooser goes.
class FileChooser {
 public:
  explicit FileChooser(py::object o) : o_(std::move(o)) {}
  FileChooser(FileChooser&& other) noexcept : o_(std::move(other.o_)) {}
  FileChooser(const FileChooser&) = delete;
  FileChooser& operator=(const FileChooser&) = delete;
  ~FileChooser();
  void set_files(py::handle paths) const;

 private:
  py::object o_;
};

class Page {
 public:
  explicit Page(py::object o) : o_(std::move(o)) {}
  const py::object& obj() const { return o_; }
  bool is_none() const { return o_.is_none(); }

  std::string url() const;  // "" when the page has no address
  // The address of the document the page shows, read in the page itself. `url()` is the
  // driver's cached copy, brought up to date by an event that can come after a read which
  // waited for a navigation to commit has already answered from the new document. Raises
  // while the document is being replaced.
  std::string document_url() const;
  std::string title() const { return text_of(o_.attr("title")()); }
  Context context() const;
  void goto_(std::string_view url) const { o_.attr("goto")(pystr(url)); }
  void bring_to_front() const { o_.attr("bring_to_front")(); }
  void close() const { o_.attr("close")(); }
  void press(std::string_view key) const { o_.attr("keyboard").attr("press")(pystr(key)); }
  Locator locator(std::string_view sel) const { return Locator(o_.attr("locator")(pystr(sel))); }
  Handle add_style_tag(std::string_view css) const;  // the style element
  py::object evaluate(std::string_view script) const;
  // Outside values always travel as the script's argument, never spliced into its text.
  py::object evaluate(std::string_view script, py::handle arg) const;
  void wait_for_load_state(std::string_view state, std::optional<int> timeout = {}) const;
  // The element, once it is in `state` (no element for "hidden" and "detached").
  Handle wait_for_selector(std::string_view sel, std::string_view state,
                           std::optional<int> timeout = {}) const;
  void wait_for_url(std::string_view glob, std::optional<int> timeout = {}) const;
  // Polls until script(arg) answers a true value; answers that value's handle.
  Handle wait_for_function(std::string_view script, py::handle arg,
                           std::optional<int> timeout = {}) const;
  void wait_for_timeout(int ms) const { o_.attr("wait_for_timeout")(ms); }
  // with page.expect_file_chooser(timeout=...) as info: trigger(); chooser = info.value
  FileChooser expect_file_chooser(const std::function<void()>& trigger,
                                  std::optional<int> timeout = {}) const;

 private:
  py::object o_;
};

// A listener of a browser context's opened pages, removed from the context when this object
// goes (however the wait that needed it ends).
class PageSubscription {
 public:
  PageSubscription(py::object context, py::object listener);
  PageSubscription(const PageSubscription&) = delete;
  PageSubscription& operator=(const PageSubscription&) = delete;
  ~PageSubscription();

 private:
  py::object context_, listener_;
};

class Context {
 public:
  explicit Context(py::object o) : o_(std::move(o)) {}
  const py::object& obj() const { return o_; }
  std::vector<Page> pages() const;
  // Every context of the browser this context belongs to (this one included).
  std::vector<Context> browser_contexts() const;
  // `listener` is called with each page the context opens, for as long as the answer lives.
  [[nodiscard]] PageSubscription subscribe_pages(py::object listener) const {
    return PageSubscription(o_, std::move(listener));
  }
  // with context.expect_page(timeout=...) as info: trigger(); page = info.value
  Page expect_page(const std::function<void()>& trigger, std::optional<int> timeout = {}) const;

 private:
  py::object o_;
};

// Runs `trigger` inside a Playwright "expect_*" context manager and answers its value. The
// block is left on every path, as a with statement leaves it: with the Python error that
// `trigger` raised (which the block may swallow: the answer is then None), and with a
// RuntimeError when a C++ failure ends the trigger.
py::object run_expect(py::object manager, const std::function<void()>& trigger);

}  // namespace up
