/*
 * Wraps the browser library's sync objects: most methods forward to the Python object with a
 * keyword dict built from the optional arguments, so an unset option leaves the library's default.
 * Clean-up paths (Handle::dispose, the FileChooser, PageSubscription and ExpectBlock destructors)
 * run through releasing(), which keeps any pending Python error and discards the clean-up's own
 * failure, so they can run while an exception unwinds. run_expect drives an expect_* context
 * manager through ExpectBlock the way a with statement would, guaranteeing __exit__ runs once.
 */
#include "common/browser.hpp"

#include "common/files.hpp"

namespace up {
using namespace py::literals;

namespace {
// An empty dict when unset, so the keyword is left out rather than passed as None.
py::dict timeout_kw(std::optional<int> timeout) {
  py::dict kw;
  if (timeout) kw["timeout"] = *timeout;
  return kw;
}

// Runs `f` while keeping the error the interpreter may hold at that moment, and drops any
// failure of `f`: for clean-up that runs on every path, exceptions in flight included.
template <class F>
void releasing(F&& f) noexcept {
  // Fetching takes the pending error out so f runs with none set; Clear drops whatever f left;
  // Restore puts back the saved error, or nothing when none was pending.
  PyObject *type, *value, *trace;
  PyErr_Fetch(&type, &value, &trace);
  try {
    f();
  } catch (...) {
  }
  PyErr_Clear();
  PyErr_Restore(type, value, trace);
}

bool message_says_closed(const std::string& text) {
  // Matches errors by text for those whose type is not named TargetClosedError.
  return contains(text, "Target page, context or browser has been closed") ||
         contains(text, "Target closed") || contains(text, "Browser has been closed");
}
}  // namespace

bool is_target_closed(const py::error_already_set& e) {
  // Any class in the exception's MRO named TargetClosedError counts, so subclasses match without
  // importing the library.
  for (py::handle cls : py::reinterpret_borrow<py::tuple>(e.type().attr("__mro__")))
    if (text_of(cls.attr("__name__")) == "TargetClosedError") return true;
  // Otherwise only Exception subclasses whose text names a closed target count.
  return e.matches(PyExc_Exception) && message_says_closed(error_text(e));
}

Handle& Handle::operator=(Handle&& other) noexcept {
  if (this != &other) {
    // The handle held so far is disposed before the other's is taken; a self-move does nothing.
    dispose();
    o_ = std::move(other.o_);
  }
  return *this;
}

void Handle::dispose() noexcept {
  // Null (moved-from) or None (the call answered no handle) leaves nothing to dispose.
  if (!o_ || o_.is_none()) return;
  // Moved out first so o_ is empty even when dispose raises, and a second dispose does nothing.
  py::object o = std::move(o_);
  releasing([&] { o.attr("dispose")(); });
}

FileChooser::~FileChooser() {
  if (!o_) return;
  // Disposes the element handle of the file input behind the chooser.
  releasing([&] { o_.attr("element").attr("dispose")(); });
}

void FileChooser::set_files(py::handle paths) const { o_.attr("set_files")(browser_paths(paths)); }

Locator Locator::filter_has_text(std::string_view text) const {
  // "has_text"_a passes the text as the keyword argument has_text.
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
  // force is passed only when true.
  if (opts.force) kw["force"] = true;
  if (opts.position) {
    py::dict pos;
    // Position {3, 4} is passed as position={"x": 3, "y": 4}.
    pos["x"] = opts.position->first;
    pos["y"] = opts.position->second;
    kw["position"] = pos;
  }
  o_.attr("click")(**kw);
}

void Locator::fill(std::string_view text, std::optional<int> timeout) const {
  o_.attr("fill")(pystr(text), **timeout_kw(timeout));
}

void Locator::check(ClickOpts opts) const {
  py::dict kw = timeout_kw(opts.timeout);
  if (opts.force) kw["force"] = true;
  o_.attr("check")(**kw);
}

void Locator::type(std::string_view text, std::optional<int> delay) const {
  py::dict kw;
  // Typing delay in ms is its own option, separate from the timeout.
  if (delay) kw["delay"] = *delay;
  o_.attr("type")(pystr(text), **kw);
}

void Locator::hover(std::optional<int> timeout) const { o_.attr("hover")(**timeout_kw(timeout)); }

void Locator::set_input_files(py::handle paths, std::optional<int> timeout) const {
  o_.attr("set_input_files")(browser_paths(paths), **timeout_kw(timeout));
}

std::optional<std::string> Locator::get_attribute(std::string_view name) const {
  py::object v = o_.attr("get_attribute")(pystr(name));
  // None means the attribute is absent and answers nullopt, unlike an empty value.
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

py::object Locator::evaluate_all(std::string_view script, py::handle arg) const {
  return o_.attr("evaluate_all")(pystr(script), arg);
}

std::string Page::url() const {
  py::object u = o_.attr("url");
  // An empty or None url answers "".
  return truthy(u) ? text_of(u) : std::string();
}

std::string Page::document_url() const { return text_of(evaluate("() => location.href")); }

Context Page::context() const { return Context(o_.attr("context")); }

Handle Page::add_style_tag(std::string_view css) const {
  return Handle(o_.attr("add_style_tag")("content"_a = pystr(css)));
}

py::object Page::evaluate(std::string_view script) const {
  return o_.attr("evaluate")(pystr(script));
}

py::object Page::evaluate(std::string_view script, py::handle arg) const {
  return o_.attr("evaluate")(pystr(script), arg);
}

void Page::wait_for_load_state(std::string_view state, std::optional<int> timeout) const {
  o_.attr("wait_for_load_state")(pystr(state), **timeout_kw(timeout));
}

Handle Page::wait_for_selector(std::string_view sel, std::string_view state,
                               std::optional<int> timeout) const {
  py::dict kw = timeout_kw(timeout);
  kw["state"] = pystr(state);
  return Handle(o_.attr("wait_for_selector")(pystr(sel), **kw));
}

void Page::wait_for_url(std::string_view glob, std::optional<int> timeout) const {
  o_.attr("wait_for_url")(pystr(glob), **timeout_kw(timeout));
}

Handle Page::wait_for_function(std::string_view script, py::handle arg,
                               std::optional<int> timeout) const {
  py::dict kw = timeout_kw(timeout);
  kw["arg"] = arg;
  return Handle(o_.attr("wait_for_function")(pystr(script), **kw));
}

FileChooser Page::expect_file_chooser(const std::function<void()>& trigger,
                                      std::optional<int> timeout) const {
  return FileChooser(run_expect(o_.attr("expect_file_chooser")(**timeout_kw(timeout)), trigger));
}

std::vector<Page> Context::pages() const {
  std::vector<Page> out;
  // Iteration yields borrowed handles; each Page takes its own reference.
  for (py::handle p : o_.attr("pages")) out.emplace_back(py::reinterpret_borrow<py::object>(p));
  return out;
}

std::vector<Context> Context::browser_contexts() const {
  std::vector<Context> out;
  for (py::handle c : o_.attr("browser").attr("contexts"))
    out.emplace_back(py::reinterpret_borrow<py::object>(c));
  return out;
}

PageSubscription::PageSubscription(py::object context, py::object listener)
    : context_(std::move(context)), listener_(std::move(listener)) {
  // The listener is registered at construction; the destructor removes the same object.
  context_.attr("on")("page", listener_);
}

PageSubscription::~PageSubscription() {
  // Removal goes through releasing so the destructor never throws and a pending error survives.
  releasing([&] { context_.attr("remove_listener")("page", listener_); });
}

Page Context::expect_page(const std::function<void()>& trigger, std::optional<int> timeout) const {
  return Page(run_expect(o_.attr("expect_page")(**timeout_kw(timeout)), trigger));
}

namespace {
// An open "expect_*" block of Playwright: left exactly once, on every path.
class ExpectBlock {
 public:
  // __enter__ runs in the constructor; its answer holds the event's value once the block is left.
  // If __enter__ raises, no destructor runs and nothing needs leaving.
  explicit ExpectBlock(py::object manager)
      : manager_(std::move(manager)), info_(manager_.attr("__enter__")()) {}
  ExpectBlock(const ExpectBlock&) = delete;
  ExpectBlock& operator=(const ExpectBlock&) = delete;
  ~ExpectBlock() {
    // open_ is false once leave ran, so __exit__ is called at most once.
    if (!open_) return;
    // A C++ failure ended the block: leave it as a with statement leaves on an error, so it
    // stops waiting for its event.
    releasing([&] {
      // A RuntimeError instance passed as the exception value, as the with statement would pass
      // one.
      py::object err = py::handle(PyExc_RuntimeError)(pystr("the block was interrupted"));
      leave(py::handle(PyExc_RuntimeError), err, py::none());
    });
  }
  const py::object& info() const { return info_; }
  // Leaves the block with a Python error; answers whether the block swallowed it.
  bool leave_with(const py::error_already_set& e) {
    // A missing traceback is passed to __exit__ as None.
    py::handle trace = e.trace() ? py::handle(e.trace()) : py::handle(Py_None);
    return truthy(leave(e.type(), e.value(), trace));
  }
  void leave() { leave(py::none(), py::none(), py::none()); }

 private:
  py::object leave(py::handle type, py::handle value, py::handle trace) {
    // Cleared before __exit__ so the destructor does not retry a failing exit.
    open_ = false;
    return manager_.attr("__exit__")(type, value, trace);
  }
  py::object manager_;
  py::object info_;
  bool open_ = true;
};
}  // namespace

py::object run_expect(py::object manager, const std::function<void()>& trigger) {
  ExpectBlock block(std::move(manager));
  try {
    trigger();
  } catch (py::error_already_set& e) {
    // A swallowed error answers None; otherwise the same error is rethrown, and the block, already
    // left, is not left again.
    if (block.leave_with(e)) return py::none();
    throw;
  }
  // A normal exit passes (None, None, None), after which info.value holds the awaited object.
  block.leave();
  return block.info().attr("value");
}

}  // namespace up
