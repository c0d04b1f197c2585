// The uploader instance seen through the host's base-class contract: logging, pauses, step
// retries, the current page and the fetcher. Methods are looked up on the instance each
// time, so a host subclass that overrides one is honoured, as Python code would be.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "common/browser.hpp"
#include "common/pyutil.hpp"

namespace up {

// Module-level objects of one extension module, bound at import and kept for the process
// lifetime (plain pointers: nothing is released at interpreter exit).
struct Env {
  PyObject* os = nullptr;
  PyObject* re = nullptr;
  PyObject* random = nullptr;
  PyObject* json = nullptr;
  PyObject* time = nullptr;
  PyObject* tempfile = nullptr;
  PyObject* shutil = nullptr;
  PyObject* base_uploader = nullptr;
  PyObject* placeholder = nullptr;
  PyObject* natural_sort_key = nullptr;
  PyObject* uploader_cls = nullptr;
  PyObject* module = nullptr;       // the module itself (its __file__ locates page scripts)
  std::string origin;               // back-office origin, scheme and host
  std::string host;                 // host text alone: marks the back office's tabs
};
Env& env();

// ---- module initialisation (both entry points) ---------------------------------------------
// Records the back-office origin and the host text that marks its tabs.
void set_origin(const std::string& origin);
// Imports the module `name`, binds it in `m` under that name and keeps it; answers it.
PyObject* bind_module(py::module_ m, const char* name);
// Binds BaseUploader, PLACEHOLDER and _natural_sort_key of the host's base module in `m`, in
// this order (ImportError naming a missing one); answers BaseUploader.
py::object bind_host_base(py::module_ m);

py::handle mod(PyObject* p);  // borrowed handle to an Env member

// Marks a wait (a loop that looks at the page until something shows or its time runs out)
// for as long as it lives. While any wait runs, a browser call that fails because its page,
// context or browser is closed ends the wait at once with that error: the guards that let a
// look fail and the wait go on (guarded, quietly) pass it on, since no later look could
// succeed. Every other failure keeps its handling.
class WaitScope {
 public:
  WaitScope() { ++depth_; }
  WaitScope(const WaitScope&) = delete;
  WaitScope& operator=(const WaitScope&) = delete;
  ~WaitScope() { --depth_; }
  static bool active() { return depth_ > 0; }

 private:
  static inline int depth_ = 0;  // all calls run with the interpreter's lock held
};

// Whether a guard may swallow the error: an ordinary exception, unless a wait runs and the
// error says its target is closed.
inline bool is_swallowable(const py::error_already_set& e) {
  return is_ordinary(e) && !(WaitScope::active() && is_target_closed(e));
}

class Uploader {
 public:
  explicit Uploader(py::handle self) : self_(self) {}
  py::handle self() const { return self_; }

  void log(std::string_view line) const;
  void pause(int lo_ms, int hi_ms) const;  // sleep_random(lo, hi)
  bool retry_step(py::handle action, std::string_view name, py::handle max_retries) const;

  Page page() const { return Page(self_.attr("page")); }  // read afresh at each use
  py::object current_page_attr() const { return get_or("_page", py::none()); }
  void adopt(const Page& tab) const;  // _page, then the fetcher's _page
  py::object fetcher() const { return get_or("_fetcher", py::none()); }
  // Whether the current run's stop request (_should_stop, called only when it is set) asks to
  // stop.
  bool stop_requested() const;

  py::object get(const char* name) const { return self_.attr(name); }
  py::object get_or(const char* name, py::handle dflt) const;
  void set(const char* name, py::handle value) const;

  template <class... A>
  py::object call(const char* method, A&&... args) const {
    return self_.attr(method)(std::forward<A>(args)...);
  }

  // Runs f; an ordinary exception is logged as "swallowed: <text>" and false answered (inside
  // a wait, a closed page, context or browser is not swallowed: see WaitScope).
  template <class F>
  bool guarded(F&& f) const {
    try {
      f();
      return true;
    } catch (py::error_already_set& e) {
      if (!is_swallowable(e)) throw;
      log("swallowed: " + error_text(e));
      return false;
    }
  }

 private:
  py::handle self_;
};

// Runs f; an ordinary exception is dropped silently and false answered (inside a wait, a
// closed page, context or browser is not dropped: see WaitScope).
template <class F>
bool quietly(F&& f) {
  try {
    f();
    return true;
  } catch (py::error_already_set& e) {
    if (!is_swallowable(e)) throw;
    return false;
  }
}

// The interpreter's time.monotonic() and time.sleep(), through the module's own
// `time`. Waits and durations run on the monotonic clock: the wall clock may be set forward or
// back while they run.
double monotonic_s();
void sleep_s(double seconds);

// Calls `look` until it answers true or `seconds` of the monotonic clock have passed, calling
// `between` after each look that answered false; answers whether a look answered true. No
// look runs once the time is up. A closed page, context or browser ends the wait at once with
// its error (WaitScope).
template <class Look, class Between>
bool poll(double seconds, Look&& look, Between&& between) {
  WaitScope waiting;
  const double start = monotonic_s();
  while (monotonic_s() - start < seconds) {
    if (look()) return true;
    between();
  }
  return false;
}

// poll with a human-like pause of lo-hi ms (sleep_random) between the looks.
template <class Look>
bool poll_until(const Uploader& u, double seconds, int lo_ms, int hi_ms, Look&& look) {
  return poll(seconds, look, [&] { u.pause(lo_ms, hi_ms); });
}

}  // namespace up
