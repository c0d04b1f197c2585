// Step 15: publish the form, watch each click's outcome for its window, stop on the
// slider-verification dialog, repair SKU errors by re-running the pricing steps (at most three
// repairs an attempt), then return to the product list. Once the run has clicked publish, a
// stop request asked before a further click ends the step without it.
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "common/steps.hpp"
#include "korvo/korvo.hpp"

namespace korvo {
namespace {

constexpr double kWindowS = 30.0;  // polling window after each publish click
constexpr int kMaxRepairs = 3;      // SKU repairs before giving up

// The slider-verification dialog the back office shows once the day's upload limit is
// reached: the first candidate that matches anything decides, and counts only when shown.
constexpr const char* kSliderProbe = R"JS(() => {
  const candidates = [
    '[data-testid="beast-core-modal-inner"]',
    '[class*="captcha-wrapper__slider"]',
    '[class^="MDL_innerWrapper"]',
  ];
  for (const sel of candidates) {
    const el = document.querySelector(sel);
    if (!el) continue;
    const st = window.getComputedStyle(el);
    return st.display !== 'none' && st.visibility !== 'hidden' &&
      parseFloat(st.opacity) > 0 && el.offsetWidth > 0 && el.offsetHeight > 0;
  }
  return false;
})JS";

// Milliseconds a whole number can hold in the log lines (a little below the integer's limit,
// so that the conversion never overflows).
constexpr double kMaxMs = 9.0e18;

// Whole milliseconds (truncated) of `seconds`; a value the integer cannot hold is clamped to
// its end, NaN counts as 0. The times passed here are bounded (see run_last_click), so the
// clamp only keeps the conversion defined.
long long whole_ms(double seconds) {
  const double ms = seconds * 1000.0;
  if (std::isnan(ms)) return 0;
  return static_cast<long long>(std::clamp(ms, -kMaxMs, kMaxMs));
}

// The publish window and the step's timings run on the monotonic clock: a change of the
// wall clock neither closes the window early nor stretches it.
long long ms_since(double start) { return whole_ms(monotonic_s() - start); }

// The page has left the publish form: a (non-empty) address without the form's path.
bool left_form(const std::string& url) { return !url.empty() && !contains(url, kFormPath); }

enum class Outcome { None, AddressChanged, SuccessTitle };

// One look for the back office's acknowledgement: the address moved away from the form to
// another page of the back office (a blank page, a browser error page or another site is no
// success), or the success title is shown and holds 提交成功. `url` receives the address read.
// With an empty `old_url` any such address counts, whatever the page showed before.
Outcome publish_outcome(const Uploader& u, const std::string& old_url, std::string& url) {
  auto moved = [&] { return left_form(url) && url != old_url && is_back_office_address(url); };
  url = u.page().url();
  if (moved()) return Outcome::AddressChanged;
  Locator titles = u.page().locator(sel::PUBLISH_SUCCESS);
  if (titles.count() > 0) {
    Locator title = titles.first();
    if (title.is_visible() && contains(title.inner_text(), "提交成功")) return Outcome::SuccessTitle;
  }
  // A page read waits while a navigation the click started commits: the reads above may have
  // answered from the page that navigation brought, while the address above was read before
  // it, and the driver's cached address may still lag behind them. The page is judged by the
  // address its document has after them (a document being replaced fails the look).
  const std::string after = u.page().document_url();
  if (after != url) {
    url = after;
    if (moved()) return Outcome::AddressChanged;
  }
  return Outcome::None;
}

// When (monotonic seconds) this run last clicked publish, as kept on the uploader; none before
// its first click. A kept value no past click can have (not a number, NaN, infinite, later
// than now, or so far back that its age in milliseconds is past any count) counts as a click
// made now: its window then ends as any click's does.
std::optional<double> run_last_click(const Uploader& u) {
  py::object at = u.get_or(kPublishClickedAtAttr, py::none());
  if (at.is_none()) return std::nullopt;
  const double now = monotonic_s();
  if (!PyFloat_Check(at.ptr()) && !PyLong_Check(at.ptr())) return now;
  const double t = PyFloat_AsDouble(at.ptr());
  if (t == -1.0 && PyErr_Occurred()) {  // an int too large for a double
    PyErr_Clear();
    return now;
  }
  if (!std::isfinite(t) || t > now || (now - t) * 1000.0 >= kMaxMs) return now;
  return t;
}

// A confirmation dialog after the publish click; this back office has none (the entry is the
// placeholder), so nothing runs here.
void confirm_publish(const Uploader& u) {
  py::object confirm = sel_entry("PUBLISH_CONFIRM_BTN");
  if (is_placeholder(confirm)) return;
  quietly([&] {
    Locator btn = u.page().locator(text_of(confirm));
    if (btn.count() > 0 && btn.is_visible()) {
      btn.click({.force = true});
      u.log("已点击发布确认");
      u.pause(500, 1000);
    }
  });
}

// Runs `f`, a part of a look at the form or of a repair, and answers whether it ran through.
// An ordinary exception is logged as "<label> exception: <text>" and false answered, and the
// step goes on; a RuntimeError (the step's own verdicts: the slider dialog, a pricing step
// that gave up) passes. A closed page, context or browser passes as well while the step
// watches a click (WaitScope); the retry's first look, made before that, logs it like any
// other failure, and the watch that follows meets it again.
template <class F>
bool run_logging_failure(const Uploader& u, const std::string& label, F&& f) {
  try {
    f();
    return true;
  } catch (py::error_already_set& e) {
    if (!is_swallowable(e) || e.matches(PyExc_RuntimeError)) throw;
    u.log(label + " exception: " + error_text(e));
    return false;
  }
}

// Stops the run when the slider-verification dialog shows; a failing probe is only logged,
// and the look it belongs to goes on.
void check_slider_dialog(const Uploader& u) {
  bool shown = false;
  run_logging_failure(u, "[DIAG] Captcha check", [&] { shown = truthy(u.page().evaluate(kSliderProbe)); });
  if (!shown) return;
  u.log("检测到滑动验证弹窗，今日上传数量已达上限，任务终止");
  raise_runtime("发布失败：触发Korvo滑动验证，今日上传数量已达上限");
}

// The product's price as the repair's interval rules take it: its text, "" when it has none.
py::object base_price_text(py::handle product) {
  py::object price = product.attr("price");
  return truthy(price) ? py::object(py::str(price)) : py::object(pystr(""));
}

// How long the looks at an earlier click may keep failing once its window is over before the
// attempt ends with its time-out: a further click is made only after a look that ran through.
constexpr double kLateLooksS = 10.0;

// What one attempt of the step keeps while it publishes.
struct Attempt {
  // When (monotonic seconds) the click the attempt watches was made: the run's last click as
  // the attempt starts (none before the run's first click), then each click the attempt makes.
  std::optional<double> last_click;
  // Whether this attempt has clicked: its last click's window running out is then the
  // attempt's time-out. A click an earlier attempt made is watched for the rest of its window,
  // and only then may this attempt click again, after one more look.
  bool attempt_clicked = false;
  // Whether the last click still waits for its first look: every click is looked at at least
  // once, however long the work after it took, so a click that went through is never
  // reported as a time-out.
  bool look_owed = false;
  // When the first look at the earlier click after its window's end began; none before.
  std::optional<double> late_since;
  // Set once a look begun after that window's end ran through and saw no acknowledgement: the
  // click may be made again, straight after that look (it then starts a window of its own).
  // While it is unset after such a look, that look failed.
  bool seen_nothing_late = false;
  int repairs = 0;      // SKU repairs, each counted before its click
  long long polls = 0;
  // The address that is no acknowledgement: the one the attempt started on, as long as the
  // run has made no click on the form. Once it has (an earlier attempt, or this one), it is
  // empty: any back-office page away from the form is then that click's acknowledgement.
  std::string old_url;
};

enum class End { Published, TimedOut, Stopped };

// What one look at the last click's outcome found: nothing yet, the acknowledgement, the SKU
// errors the form shows (it refused the click), or nothing known (the look failed).
enum class Look { Nothing, Acknowledged, SkuErrors, Failed };

// Whether the last click's window is over for a look begun at `t`: its first look made, and
// the window's time run out.
bool window_over(const Attempt& at, double t) {
  return !at.look_owed && t - at.last_click.value() >= kWindowS;
}

// Notes a look at an earlier attempt's click that began at `began`, after that click's window
// was over: the first such look starts the bound on failing looks, and what it found decides
// whether a click may follow at once.
void note_late_look(Attempt& at, double began, Look look) {
  if (!at.late_since) at.late_since = began;
  at.seen_nothing_late = look != Look::Failed;
}

// The tab a click goes to and the address of its document, read in the page itself just
// before the click (the cached address may still show the form after a navigation has left
// it). Raises when the address cannot be read (the document is being replaced).
struct ClickTarget {
  Page page;
  std::string url;
  // Only a click on the publish form itself can submit the product.
  bool on_form() const { return is_form_document(url); }
};

ClickTarget click_target(const Uploader& u) {
  Page page = u.page();
  std::string url = page.document_url();
  return {std::move(page), std::move(url)};
}

// Clicks publish on `target`, the click counted before it is made. The browser's click also
// waits while the page handles it and for a navigation it starts, and reports a time-out when
// either takes longer, although the form may have taken the submission: a click whose outcome
// is unknown is a click, watched for its whole window before any further click. Only a click
// on the form is the run's: its time is kept on the uploader, where a retry of the step reads
// it, and from then on any back-office page away from the form is its acknowledgement. A click
// made on another page is watched by its attempt alone; a retry does not take that page for an
// acknowledgement.
void click_publish(const Uploader& u, Attempt& at, const ClickTarget& target) {
  const double now = monotonic_s();
  at.last_click = now;
  at.attempt_clicked = true;
  at.look_owed = true;
  if (target.on_form()) {
    u.set(kPublishClickedAtAttr, py::float_(now));
    at.old_url.clear();
  }
  target.page.locator(sel::PUBLISH_BTN).click({.force = true});
}

// The step's own click: an attempt's first when the run has not clicked yet, or a retry's once
// the last click's window ran out and a look after it saw nothing. It is logged and followed
// by the confirmation. A repair's click (repair_click) differs on purpose: it is announced by
// the repair's own line and goes without the confirmation.
void step_click(const Uploader& u, Attempt& at, const ClickTarget& target) {
  click_publish(u, at, target);
  u.log("[DIAG] Publish button clicked");
  u.pause(1000, 2000);
  confirm_publish(u);
  u.call("_dismiss_continue_popup");
}

// A repair's click (see step_click). The address is read as for the step's first click: one
// that cannot be read makes no click, and the repair counts as one whose click failed.
void repair_click(const Uploader& u, Attempt& at) {
  click_publish(u, at, click_target(u));
  u.pause(1000, 2000);
  u.call("_dismiss_continue_popup");
}

// The retry's first look. An earlier attempt of this step in this run may have submitted the
// form and failed before it saw the acknowledgement: a page that has since left the form for
// the back office, or shows the success message, is the success, and the product is not
// submitted a second time. A look that fails (a navigation the earlier click started commits
// while it runs) has seen nothing: the watch goes on looking.
Look retry_first_look(const Uploader& u) {
  Outcome before = Outcome::None;
  std::string url;
  if (!run_logging_failure(u, "[DIAG] _step_publish already-submitted check",
                           [&] { before = publish_outcome(u, "", url); }))
    return Look::Failed;
  if (before == Outcome::AddressChanged)
    u.log("[DIAG] _step_publish already submitted: URL changed -> " + prefix(url, 80));
  if (before == Outcome::SuccessTitle)
    u.log("[DIAG] _step_publish already submitted: 提交成功 text found");
  return before == Outcome::None ? Look::Nothing : Look::Acknowledged;
}

// One poll of the last click's outcome: the notification dismissed, the acknowledgement, the
// slider dialog (which ends the run), the SKU errors the form shows.
Look look_at_outcome(const Uploader& u, const Attempt& at, const std::string& poll,
                     long long elapsed) {
  Look look = Look::Nothing;
  const bool ran = run_logging_failure(u, poll, [&] {
    u.call("_dismiss_continue_popup");
    std::string url;
    const Outcome outcome = publish_outcome(u, at.old_url, url);
    if (outcome == Outcome::AddressChanged) {
      u.log(poll + " SUCCESS: URL changed -> " + prefix(url, 80));
      look = Look::Acknowledged;
      return;
    }
    if (outcome == Outcome::SuccessTitle) {
      u.log(poll + " SUCCESS: 提交成功 text found");
      look = Look::Acknowledged;
      return;
    }
    check_slider_dialog(u);
    const bool sku_err = truthy(u.call("_check_sku_errors"));
    u.log(poll + " elapsed=" + std::to_string(elapsed) + "ms retried=" + std::to_string(at.repairs) +
          "/" + std::to_string(kMaxRepairs) + " sku_err=" + (sku_err ? "True" : "False"));
    if (sku_err) look = Look::SkuErrors;
  });
  return ran ? look : Look::Failed;
}

// Repairs the prices and stock the form refused (the pricing steps again) and clicks publish
// again; answers whether it got through to its click and the address after it. Without a
// product and settings there is nothing to repair with: only the detection is logged.
bool repair(const Uploader& u, Attempt& at, py::handle product, py::handle settings,
            const std::string& poll) {
  const std::string nth = std::to_string(at.repairs + 1);
  u.log("检测到SKU错误（第" + nth + "次），重新设置价格与库存");
  if (product.is_none() || !truthy(settings)) return false;
  return run_logging_failure(u, poll, [&] {
    u.log("[DIAG] Re-running _step_price_stock (retry " + nth + ")");
    u.call("_step_price_stock", product, settings);
    u.call("_apply_price_range", settings, base_price_text(product));
    u.pause(300, 500);
    u.call("_verify_sku_prices_set");
    u.log("[DIAG] Price verification after retry " + nth + ", clicking publish");
    // Counted before its click, whatever the click and the pause after it then do (a button
    // that is gone, a pause that raises): the repair limit bounds the loop.
    ++at.repairs;
    repair_click(u, at);
  });
}

// A further click once an earlier attempt's click went unanswered for its window, made only
// when the tab's document is the form: the page may have moved on (to the acknowledgement, or
// being replaced by it) since the look that licensed the click. Answers whether it was made;
// an address that cannot be read, or another page, makes no click.
bool further_click(const Uploader& u, Attempt& at) {
  std::optional<ClickTarget> target;
  if (!run_logging_failure(u, "[DIAG] _step_publish address check", [&] { target = click_target(u); }))
    return false;
  if (!target->on_form()) {
    u.log("[DIAG] _step_publish no click, the tab left the form -> " + prefix(target->url, 80));
    return false;
  }
  step_click(u, at, *target);
  return true;
}

// Watches the last click (there is one: an earlier attempt's or this attempt's own) for its
// window, a poll every 0.5 s; each repair's click starts a window of its own. Once an earlier
// attempt's click went unanswered for its whole window, the form may be submitted again, but
// only right after a look begun after the window's end that ran through and saw no
// acknowledgement (the retry's first look may have been one), only on the form, and unless the
// user asks to stop. A further click the form's absence prevents counts as a late look that
// failed. Looks that keep failing after the window's end end the attempt as a time-out once
// 10 s have passed since the first of them began, after one last look that may still see the
// acknowledgement; a stop request is heard after each of them.
End watch(const Uploader& u, Attempt& at, py::handle product, py::handle settings) {
  WaitScope waiting;
  // One poll: its label ("[DIAG] poll #n") and what it found.
  auto poll = [&] {
    at.look_owed = false;
    std::string label = "[DIAG] poll #" + std::to_string(++at.polls);
    const Look look = look_at_outcome(u, at, label, ms_since(at.last_click.value()));
    return std::pair{std::move(label), look};
  };
  for (;;) {
    const double now = monotonic_s();
    const bool over = window_over(at, now);
    if (over && at.attempt_clicked) return End::TimedOut;
    if (over && at.seen_nothing_late) {
      if (u.stop_requested()) return End::Stopped;
      if (further_click(u, at)) continue;
      note_late_look(at, now, Look::Failed);  // the next look judges the page
      sleep_s(0.5);
      continue;
    }
    if (over && at.late_since) {  // the last look after the window's end failed
      // Nothing is pending a click: a stop request is heard before the next look.
      if (u.stop_requested()) return End::Stopped;
      if (now - *at.late_since >= kLateLooksS) {
        // The last look: it may see the acknowledgement, and licenses no click or repair.
        return poll().second == Look::Acknowledged ? End::Published : End::TimedOut;
      }
    }

    const auto [label, look] = poll();
    if (look == Look::Acknowledged) return End::Published;
    if (look == Look::SkuErrors) {
      // The form refused the last click with SKU errors, so nothing of it is pending: a stop
      // request ends the step here, before the repair would click again.
      if (u.stop_requested()) return End::Stopped;
      if (at.repairs >= kMaxRepairs) {
        u.log("SKU错误持续出现（已重试" + std::to_string(at.repairs) + "次），放弃重试");
        raise_runtime("发布失败：价格与库存设置" + std::to_string(at.repairs) + "次重试后仍未生效");
      }
      if (repair(u, at, product, settings, label)) continue;  // its click is looked at at once
    }
    if (over) {
      note_late_look(at, now, look);
      if (at.seen_nothing_late) continue;  // the click follows this look, without a pause
    }
    sleep_s(0.5);
  }
}

py::object step_publish(py::handle self, const Args& a) {
  py::handle product = a[0], settings = a[1];
  Uploader u(self);
  u.log("[DIAG] === _step_publish ENTERED v2 ===\n");
  Attempt at;
  at.old_url = u.page().url();
  const double step_start = monotonic_s();
  u.log("[DIAG] _step_publish start, old_url=" + prefix(at.old_url, 80));
  at.last_click = run_last_click(u);

  // Before any click of this run, a page away from the form is no success: the step clicks
  // without looking. Once the run has clicked, the last click is looked at first.
  End end = End::Published;
  if (!at.last_click) {
    step_click(u, at, click_target(u));
    end = watch(u, at, product, settings);
  } else {
    at.old_url.clear();  // the run has clicked on the form
    const double began = monotonic_s();
    const Look first = retry_first_look(u);
    if (first != Look::Acknowledged) {
      u.log("[DIAG] _step_publish watching the earlier click, " +
            std::to_string(ms_since(at.last_click.value())) + "ms into its window");
      // Late only when it began after the window's end: a look that outlasts the end may have
      // missed an acknowledgement given while it ran.
      if (window_over(at, began)) note_late_look(at, began, first);
      end = watch(u, at, product, settings);
    }
  }

  if (end == End::Stopped) {
    u.log("收到停止请求，不再点击发布");
    u.set(kPublishStoppedAttr, py::bool_(true));
    return py::none();
  }
  if (end == End::TimedOut) {
    u.log("[DIAG] _step_publish TIMEOUT after " + std::to_string(ms_since(at.last_click.value())) +
          "ms, " + std::to_string(at.polls) + " polls, " + std::to_string(at.repairs) + " retries");
    raise_runtime("发布超时，未检测到页面跳转或成功文字");
  }
  u.log("[DIAG] _step_publish done, total=" + std::to_string(ms_since(step_start)) +
        "ms polls=" + std::to_string(at.polls) + " retries=" + std::to_string(at.repairs));
  u.log("发布成功");
  open_product_list(u, kManageUrl);
  u.pause(1000, 1000);
  return py::none();
}

py::object dismiss_continue_popup(py::handle self, const Args&) {
  Uploader u(self);
  quietly([&] {
    Locator btn = u.page().locator(sel::PUBLISH_NOTIFICATION_CONTINUE);
    if (btn.count() == 0) return;
    Locator first = btn.first();
    if (!first.is_visible()) return;
    u.log("检测到发布通知弹窗，尝试关闭");
    first.click({.force = true});
    u.pause(500, 1000);
  });
  return py::none();
}

py::object wait_for_publish_success(py::handle self, const Args& a) {
  std::string old_url = text_of(arg_str(a[0], "old_url"));
  const double limit = ms_to_seconds(arg_int(a[1], "timeout"));
  Uploader u(self);
  auto look = [&] {
    bool found = false;
    quietly([&] {
      u.call("_dismiss_continue_popup");
      std::string url;
      const Outcome outcome = publish_outcome(u, old_url, url);
      if (outcome == Outcome::AddressChanged) u.log("检测到页面跳转: " + prefix(url, 80));
      if (outcome == Outcome::SuccessTitle) u.log("检测到「提交成功」");
      found = outcome != Outcome::None;
    });
    return found;
  };
  return py::bool_(poll(limit, look, [] { sleep_s(0.5); }));
}

}  // namespace

void add_publish_step(ClassBuilder& cb) {
  cb.method("_step_publish", {P("product"), P("settings", py::none())}, step_publish,
            "Step 15: publish the form, repair SKU errors, and wait until the back office "
            "acknowledges it.");
  cb.method("_dismiss_continue_popup", {}, dismiss_continue_popup,
            "Click the continue button of the notification shown after publishing.");
  cb.method("_wait_for_publish_success", {P("old_url"), P("timeout", 45000)},
            wait_for_publish_success,
            "Poll until the page left the publish form or shows the success message.");
}

}  // namespace korvo
