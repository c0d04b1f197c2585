// Entering one value of the first spec type the way the form offers it: typed into a spec type
// made by hand, created through the type's cascader (its popup, or the inline create slot of
// a type that holds values), or picked among the existing values of the two-column selector
// in either of its layouts. Every attempt answers whether the value now exists and never
// raises.
#include "vexlo/spec_page.hpp"

namespace vexlo {
namespace {

// Decimal text of a count, for log lines.
std::string num(long long n) { return std::to_string(n); }

// Wraps a Python-side locator object passed as an argument, borrowing its reference.
Locator locator_arg(py::handle obj) { return Locator(py::reinterpret_borrow<py::object>(obj)); }

// ---- mode choice and text entry ----------------------------------------------------------

constexpr const char* kTextInput = ".style_skuValueBox__QqbEj .style_forCreate__c19CW input.ecom-g-input";
// Used when the create slot's input class is absent: any text input inside the first type's value
// box.
constexpr const char* kTextInputFallback = R"(.style_skuValueBox__QqbEj input[type="text"])";
// Counted only for the diagnostic line; it does not decide the mode.
constexpr const char* kCascaderInput = ".ecom-g-cascader-input";
// Bubbling input and change events, so that the form's listeners see the filled value as typed by
// a user.
constexpr const char* kFireInputAndChangeJs = R"JS((el) => {
  el.dispatchEvent(new Event('input', { bubbles: true }));
  el.dispatchEvent(new Event('change', { bubbles: true }));
})JS";
// 50 polls of 90 to 110 ms each take about 5 s, which is the figure the failure log states.
constexpr int kUploadEntryPolls = 50;

// The value input of the first spec type (never one of another type).
Locator first_type_text_input(const Page& page) {
  // Scoped to the first spec container, so a value is never typed into a later type's input.
  Locator first = first_spec_container(page);
  Locator input = first.locator(kTextInput);
  if (input.count() == 0) input = first.locator(kTextInputFallback);
  return input;
}

// Success is judged by the number of preview file inputs rising. Because the form adds one per
// value of the first type while spec images are on, a count going from 3 to 4 after the blur means
// the value was accepted.
py::object try_text_spec_input(py::handle self, const Args& a) {
  py::str spec_name = arg_str(a[0], "spec_name");
  Uploader u(self);
  return py::bool_(attempt(u, "_try_text_spec_input", [&] {
    Page page = u.page();
    Locator input = first_type_text_input(page);
    // The last matching input is the one used; when none exists or the last is hidden, this
    // answers false without typing.
    if (input.count() == 0 || !input.last().is_visible()) {
      u.log("_try_text_spec_input: no visible text input found");
      return false;
    }
    input.last().click();
    u.pause(200, 400);
    input.last().fill(text_of(spec_name), 3000);
    u.pause(200, 400);
    input.last().evaluate(kFireInputAndChangeJs);
    u.pause(300, 500);

    // Counted before the blur, because the blur is what adds the value; a count taken later could
    // already include it.
    const long long before = preview_input_count(u);
    // The form adds the value when its input loses the focus.
    Locator again = first_type_text_input(page);
    // The input is looked up again because the fill may have re-rendered it. Without a visible
    // input, Tab is pressed on the page itself.
    if (again.count() > 0 && again.last().is_visible()) {
      again.last().click();
      u.pause(100, 200);
      again.last().press("Tab");
    } else {
      page.press("Tab");
    }
    u.pause(200, 400);
    u.log("_try_text_spec_input: filled \"" + text_of(spec_name) + "\", blured, pre_upload=" +
          num(before) + ", polling...");

    {
      WaitScope waiting;
      for (int round = 1; round <= kUploadEntryPolls; ++round) {
        u.pause(90, 110);
        const long long now = preview_input_count(u);
        // Only a strict rise counts; an unchanged count keeps polling.
        if (now > before) {
          u.log("_try_text_spec_input: upload entry appeared (round " + num(round) + ", count " +
                num(before) + "->" + num(now) + ")");
          return true;
        }
      }
    }
    u.log("_try_text_spec_input: upload entry NOT appeared after 5000ms (count=" +
          num(preview_input_count(u)) + ")");
    // False only says that no upload entry appeared; the text may still sit in the input.
    return false;
  }));
}

// Mode order: manual mode or no cascader picker types the value, an inline slot tries creation and
// then selection, and anything else goes through the popup. Any ordinary error is logged as
// "spec_create failed" and answers false.
py::object try_direct_spec_input(py::handle self, const Args& a) {
  py::str spec_name = arg_str(a[0], "spec_name");
  Uploader u(self);
  return py::bool_(attempt(u, "spec_create", [&] {
    // The _manual_spec_mode attribute of the uploader overrides all detection below.
    if (truthy(u.get_or("_manual_spec_mode", py::bool_(false))))
      return truthy(u.call("_try_text_spec_input", spec_name));
    Page page = u.page();
    Locator first = first_spec_container(page);
    const long long pickers = first.locator(kCascaderPicker).count();
    u.log("spec_create: cascader count in first_container=" + num(pickers));
    // These counts feed only the diagnostic line below.
    const long long containers = spec_containers(page).count();
    const long long slots = first.locator(sel::SPEC_INLINE_CREATE_SLOT).count();
    const long long inputs = first.locator(kCascaderInput).count();
    u.log("[DIAG] spec_type_detect: manual_mode=False, container_count=" + num(containers) +
          ", cascader_picker=" + num(pickers) + ", inline_slot=" + num(slots) +
          ", cascader_input=" + num(inputs));
    if (pickers == 0) {
      u.log("spec_create: text mode detected (no cascader)");
      return truthy(u.call("_try_text_spec_input", spec_name));
    }
    // The slot is looked for again: the type may have rendered it since the count above.
    Locator slot = first.locator(sel::SPEC_INLINE_CREATE_SLOT);
    if (slot.count() > 0) {
      u.log("spec_create: inline create mode detected");
      // The slot's Python object is passed on, so the callee searches inside that slot. The
      // selector is tried only when creation answers false.
      if (truthy(u.call("_try_inline_spec_create", spec_name, slot.first().obj()))) return true;
      u.log("spec_create: inline create failed, trying two-column selector");
      return truthy(u.call("_try_inline_spec_select", spec_name, slot.first().obj()));
    }
    u.log("spec_create: popup mode detected");
    // The first container is handed over; the popup route clicks the last cascader picker inside
    // it.
    return truthy(u.call("_try_popup_spec_create", spec_name, first.obj()));
  }));
}

// Runs the mode choice once more and discards its answer, so this always returns None after the
// pause.
py::object do_dropdown_spec_flow(py::handle self, const Args& a) {
  py::str spec_name = arg_str(a[0], "spec_name");
  Uploader u(self);
  u.call("_try_direct_spec_input", spec_name);
  u.pause(500, 800);
  return py::none();
}

// ---- creation through the cascader ---------------------------------------------------------

constexpr const char* kPopupFooter = ".styles_popupFooter__O9rRA";
// Eight passes of 400 to 700 ms each watch for about 3 to 6 s whether the popup footer has gone.
constexpr int kFooterPasses = 8;

// After the create link was clicked: the name typed and confirmed, the popup's OK pressed and
// its closing watched. A confirmed name counts as created, whatever the popup does after.
bool finish_creation(const Uploader& u, const std::string& tag, py::handle spec_name) {
  // Precondition: the create link was already clicked, so the name input and the confirm control
  // are expected in the page.
  Page page = u.page();
  u.log(tag + ": clicked create-type link");
  u.pause(400, 700);
  page.locator(sel::SPEC_POPUP_NAME_INPUT).fill(text_of(spec_name), 3000);
  u.pause(200, 400);
  page.locator(sel::SPEC_POPUP_CONFIRM).click({.force = true, .timeout = 3000});
  u.log(tag + ": confirmed name '" + text_of(spec_name) + "'");
  u.pause(300, 500);
  // The OK button may never appear. A timeout here is logged and the watch still runs, because the
  // confirm alone may have closed the popup.
  try {
    Locator ok = page.locator(sel::SPEC_POPUP_OK_BTN);
    ok.wait_for("visible", 4000);
    ok.click({.force = true, .timeout = 2000});
    u.log(tag + ": clicked OK button");
    u.pause(500, 800);
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    u.log(tag + ": OK button not found, checkmark alone may suffice");
  }
  // A closed page ends the watch with its error: no closing of the popup is confirmed then.
  WaitScope waiting;
  // Each pass ends with true on a hidden footer, clicks OK again while it is visible, and
  // otherwise only waits.
  for (int pass = 1; pass <= kFooterPasses; ++pass) {
    u.pause(400, 700);
    try {
      if (!page.locator(kPopupFooter).is_visible()) {
        u.log(tag + ": popup closed, confirmed");
        return true;
      }
      Locator ok = page.locator(sel::SPEC_POPUP_OK_BTN);
      if (ok.is_visible()) {
        u.log(tag + ": clicking OK again (round " + num(pass) + ")");
        ok.click({.force = true, .timeout = 2000});
      } else {
        u.log(tag + ": popup visible but OK gone, waiting");
      }
    } catch (py::error_already_set& e) {
      // An error that is_swallowable accepts ends the watch with true; other errors propagate to
      // the caller's attempt.
      if (!is_swallowable(e)) throw;
      u.log(tag + ": popup check done");
      return true;
    }
  }
  // The warning is the only trace of a popup that stayed open; the answer does not change.
  u.log(tag + ": WARNING popup persisted after 8 rounds");
  return true;
}

// The picker is clicked at most three times to bring up the create-type link.
constexpr int kPopupTries = 3;

py::object try_popup_spec_create(py::handle self, const Args& a) {
  py::str spec_name = arg_str(a[0], "spec_name");
  Uploader u(self);
  const std::string tag = "spec_create(popup)";
  return py::bool_(attempt(u, tag, [&] {
    Page page = u.page();
    // Only the last cascader picker in the given container is clicked.
    Locator picker = locator_arg(a[1]).locator(kCascaderPicker).last();
    Locator link = page.locator(sel::SPEC_POPUP_CREATE_LINK);
    bool seen = false;
    {
      WaitScope waiting;  // a closed page ends the tries with its error
      // The pause grows by 500 ms per try: 1000 to 1500 ms, then 1500 to 2000 ms, then 2000 to
      // 2500 ms. Each try also waits up to 8 s for the link.
      for (int t = 0; t < kPopupTries && !seen; ++t) {
        const std::string retry = "(retry=" + num(t) + ")";
        picker.click({.force = true, .timeout = 5000});
        u.log(tag + ": clicked cascader " + retry);
        u.pause(1000 + 500 * t, 1500 + 500 * t);
        // quietly answers true only when the wait and the log line ran without error.
        seen = quietly([&] {
          link.wait_for("visible", 8000);
          u.log(tag + ": create-type link appeared " + retry);
        });
        if (seen) break;
        u.log(tag + ": create-type link not visible " + retry);
        // On a miss, a cancel control that is present is clicked to close the popup before the
        // picker is clicked again.
        u.guarded([&] {
          Locator cancel = page.locator(sel::SPEC_POPUP_CANCEL);
          if (cancel.count() < 1) return;
          cancel.click({.force = true, .timeout = 1000});
          u.pause(200, 400);
        });
      }
    }
    if (!seen) {
      u.log(tag + ": create-type link never appeared after 3 retries");
      return false;
    }
    // Reached only after the link was seen; finish_creation's answer is the method's answer.
    link.click({.force = true, .timeout = 3000});
    return finish_creation(u, tag, spec_name);
  }));
}

// A single try: the multiple-picker inside the slot is clicked and the link gets 5 s to appear,
// with no retries as in the popup route.
py::object try_inline_spec_create(py::handle self, const Args& a) {
  py::str spec_name = arg_str(a[0], "spec_name");
  Uploader u(self);
  const std::string tag = "spec_create(inline)";
  return py::bool_(attempt(u, tag, [&] {
    Page page = u.page();
    // Failing to click the slot's picker raises and is answered false by attempt.
    locator_arg(a[1]).locator(kCascaderPickerMultiple).click({.force = true, .timeout = 5000});
    u.log(tag + ": clicked create slot cascader");
    u.pause(800, 1200);
    Locator link = page.locator(sel::SPEC_POPUP_CREATE_LINK);
    if (!quietly([&] {
          link.wait_for("visible", 5000);
          u.log(tag + ": create-type link found");
        })) {
      u.log(tag + ": create-type link not found in dropdown");
      return false;
    }
    link.click({.force = true, .timeout = 3000});
    return finish_creation(u, tag, spec_name);
  }));
}

// ---- two-column selectors --------------------------------------------------------------------

constexpr const char* kItemLabel = "span.styles_normal__p_Im7";

// The selectors of one popup layout: its two columns and the items in each. tag prefixes every log
// line of that layout.
struct Layout {
  const char* tag;
  const char* left_col;
  const char* right_col;
  const char* left_item;
  const char* right_item;
  bool older;  // the list-menu layout: its columns are scrolled through before reading
};

// Layouts are constexpr objects with static storage, so they can be template arguments of
// select_body.
constexpr Layout kOldLayout = {"spec_select(old)", sel::SPEC_CASCADER_LEFT_MENU,
                               sel::SPEC_CASCADER_RIGHT_MENU, sel::SPEC_CASCADER_LEFT_ITEM,
                               sel::SPEC_CASCADER_RIGHT_ITEM, true};
constexpr Layout kNewLayout = {"spec_select(new)", sel::SPEC_CASCADER_LEFT_COL_V2,
                               sel::SPEC_CASCADER_RIGHT_COL_V2, sel::SPEC_CASCADER_LEFT_ITEM_V2,
                               sel::SPEC_CASCADER_RIGHT_ITEM_V2, false};

// The newer layout labels its items with a span; an item without one is read whole.
py::object label_text(const Locator& item) {
  try {
    return stripped(item.locator(kItemLabel).inner_text());
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    return stripped(item.inner_text());
  }
}

// The older layout names a type only in its title attribute; a missing attribute gives an empty
// string.
py::object type_title(const Locator& item, const Layout& l) {
  if (l.older) return stripped(item.get_attribute("title").value_or(""));
  return label_text(item);
}

// In the older layout the value's visible text is preferred, and its title is read only when that
// text cannot be read.
py::object value_text(const Locator& item, const Layout& l) {
  if (!l.older) return label_text(item);
  try {
    return stripped(item.inner_text());
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    return stripped(item.get_attribute("title").value_or(""));
  }
}

// Nothing matched: the user decides whether the value is skipped.
// A "stop" answer is remembered for the run (kStoppedValueAttr): nothing is asked again.
bool ask_to_skip(const Uploader& u, py::handle spec_name) {
  // Once stop was answered in this run, false comes back without asking again. With no
  // _ask_category_continue callback, false also comes back without asking.
  if (stop_answered(u)) return false;
  py::object ask = u.get_or("_ask_category_continue", py::none());
  if (!truthy(ask)) return false;
  if (!truthy(ask(spec_name, pystr("未找到匹配")))) {
    u.log("用户选择停止：规格无法匹配");
    u.set(kStoppedValueAttr, spec_name);
    return false;
  }
  u.log("用户选择继续，跳过此规格");
  // Answering true makes the caller treat a skipped value as a success, although nothing was
  // ticked.
  u.set(kSkippedValueAttr, spec_name);
  return true;
}

// Ticks the matched value and confirms the popup.
bool tick_value(const Uploader& u, const Locator& popup, const Locator& value, const Layout& l) {
  // check() is tried first; on an ordinary error the checkbox is clicked instead.
  Locator checkbox = value.locator(sel::SPEC_CASCADER_CHECKBOX);
  try {
    checkbox.check({.force = true, .timeout = 3000});
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    checkbox.click({.force = true, .timeout = 3000});
  }
  u.pause(300, 500);
  try {
    Locator ok = popup.locator(sel::SPEC_POPUP_OK_BTN);
    ok.wait_for("visible", 3000);
    ok.click({.force = true, .timeout = 2000});
    u.log(std::string(l.tag) + ": clicked OK");
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    u.log(std::string(l.tag) + ": OK button not clickable");
  }
  u.pause(400, 600);
  // Always true once the checkbox was ticked, even when OK could not be clicked.
  return true;
}

// Each left-column type is shown by hovering, or by clicking when the hover fails. Its right
// column is then scanned, and the first value equal to the name is ticked. Types are taken in
// column order, so a name listed under two types is ticked under the first.
bool select_in_popup(const Uploader& u, py::handle spec_name, const Locator& popup, const Layout& l) {
  const std::string tag = l.tag;
  if (l.older) u.log("[DIAG] spec_select(old): creating left_menu/right_menu locators...");
  Locator left = popup.locator(l.left_col);
  Locator right = popup.locator(l.right_col);
  if (l.older) {
    // The older layout is scrolled through first, so that every left item is rendered before it is
    // counted.
    u.call("_scroll_cascader_menu", left.obj(), "left");
    u.log("[DIAG] spec_select(old): left_menu.count()=" + num(left.count()) +
          ", right_menu.count()=" + num(right.count()));
  }
  Locator types = left.locator(l.left_item);
  // Counted once, after the scroll; items rendered later are not visited.
  const long long n = types.count();
  u.log(tag + ": " + num(n) + " left-column types found");
  for (long long i = 0; i < n; ++i) {
    Locator type = types.nth(i);
    py::object title = type_title(type, l);
    u.log(tag + ": trying type [" + num(i) + "] '" + text_of(title) + "'");
    if (!quietly([&] { type.hover(3000); }))
      u.guarded([&] { type.click({.force = true, .timeout = 3000}); });
    u.pause(500, 800);
    if (l.older) u.call("_scroll_cascader_menu", right.obj(), "right");
    Locator values = right.locator(l.right_item);
    const long long m = values.count();
    for (long long j = 0; j < m; ++j) {
      Locator value = values.nth(j);
      py::object text = value_text(value, l);
      u.log("[DIAG] " + tag + ": right[" + num(j) + "] " + repr_of(text) + " vs target " +
            repr_of(spec_name));
      // Python equality, exact and case-sensitive. The item text is stripped, the wanted name is
      // not.
      if (!text.equal(spec_name)) continue;
      u.log(tag + ": matched " + repr_of(spec_name) + " via type " + repr_of(title));
      return tick_value(u, popup, value, l);
    }
  }
  u.log(tag + ": no match for '" + text_of(spec_name) + "' after " + num(n) + " types");
  return ask_to_skip(u, spec_name);
}

// One instance per layout is registered as its own method; the attempt logs errors under the
// layout's tag.
template <const Layout& L>
py::object select_body(py::handle self, const Args& a) {
  py::str spec_name = arg_str(a[0], "spec_name");
  Uploader u(self);
  return py::bool_(attempt(u, L.tag, [&] { return select_in_popup(u, spec_name, locator_arg(a[1]), L); }));
}

// Runs one route of the dispatcher: when `find` shows its element, the route's answer is final;
// an error on the way moves on (the `missed` line) to the next route.
template <class Find, class Route>
std::optional<bool> route(const Uploader& u, Find&& find, Route&& take, const std::string& missed) {
  try {
    find();
    return take();
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    u.log(missed);
    return std::nullopt;
  }
}

// After the slot's picker is opened, three routes are tried in order: the create link (3 s), the
// old popup (3 s), and the new popup (5 s). The first route whose element appears decides the
// answer.
py::object try_inline_spec_select(py::handle self, const Args& a) {
  py::str spec_name = arg_str(a[0], "spec_name");
  py::handle create_slot = a[1];
  Uploader u(self);
  if (!attempt(u, "spec_select(inline)", [&] {
        // When the click fails, attempt logs it and the method answers false before any route is
        // tried.
        locator_arg(create_slot).locator(kCascaderPickerMultiple).click({.force = true, .timeout = 5000});
        u.log("[DIAG] spec_select: cascader click done, before sleep...");
        u.log("spec_select(inline): clicked cascader, checking dropdown");
        u.pause(600, 900);
        return true;
      }))
    return py::bool_(false);

  Page page = u.page();
  Locator link = page.locator(sel::SPEC_POPUP_CREATE_LINK);
  if (auto r = route(
          u, [&] { link.wait_for("visible", 3000); },
          [&] {
            u.log("spec_select(inline): create-type link found, using popup create");
            // The slot itself is passed as the container, so the popup route clicks the last
            // cascader picker inside the slot.
            return truthy(u.call("_try_popup_spec_create", spec_name, create_slot));
          },
          "spec_select(inline): create-type link not found, detecting popup style"))
    return py::bool_(*r);

  Locator old_popup = page.locator(sel::SPEC_CASCADER_POPUP);
  if (auto r = route(
          u, [&] { old_popup.wait_for("visible", 3000); },
          [&] {
            u.log("[DIAG] spec_select: old-style popup (ul/li cascader menu) detected");
            return truthy(u.call("_try_inline_spec_select_old", spec_name, old_popup.obj()));
          },
          "[DIAG] spec_select: old-style popup not found, trying new div panel style"))
    return py::bool_(*r);

  // Only the first new-style popup is used; the old-style locator is not narrowed.
  Locator new_popup = page.locator(sel::SPEC_CASCADER_POPUP_V2).first();
  if (auto r = route(
          u, [&] { new_popup.wait_for("visible", 5000); },
          [&] {
            u.log("[DIAG] spec_select: new-style popup (div panel) detected");
            return truthy(u.call("_try_inline_spec_select_new", spec_name, new_popup.obj()));
          },
          "spec_select(inline): cascader popup not found (neither old nor new style)"))
    return py::bool_(*r);
  // Reached only when all three routes missed.
  return py::bool_(false);
}

// Scrolls a column through its whole range in steps of 60 px (the page renders options as
// they scroll into view), then back to its top.
constexpr const char* kScrollThroughJs = R"JS((el) => {
  const saved = el.scrollTop;
  const range = el.scrollHeight - el.clientHeight;
  for (let y = 0; y <= range; y += 60) el.scrollTop = y;
  el.scrollTop = saved;
})JS";

// Argument 1 is only a label for the failure log. Ordinary errors are logged and swallowed, and
// the answer is always None.
py::object scroll_cascader_menu(py::handle self, const Args& a) {
  Uploader u(self);
  try {
    Locator menu = locator_arg(a[0]);
    u.pause(100, 200);
    // For a scrollHeight of 500 and a clientHeight of 200, the range is 300, so the column is
    // scrolled to 0, 60, 120, 180, 240 and 300 before its old position comes back.
    menu.evaluate(kScrollThroughJs);
    u.pause(200, 400);
    // Set to the top so that the next count and scan start from the first option.
    menu.evaluate("(el) => { el.scrollTop = 0; }");
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    u.log("spec_select: scroll " + text_of(a[1]) + " menu failed: " + error_text(e));
  }
  return py::none();
}

}  // namespace

// Registers the value-entry methods under the names that the dispatcher and the routes call
// through u.call.
void add_spec_values(ClassBuilder& cb) {
  cb.method("_try_direct_spec_input", {P("spec_name")}, try_direct_spec_input,
            "Create one value of the first spec type the way the form offers it.");
  cb.method("_try_text_spec_input", {P("spec_name")}, try_text_spec_input,
            "Type a new value into the first spec type's value input.");
  cb.method("_do_dropdown_spec_flow", {P("spec_name")}, do_dropdown_spec_flow,
            "Last resort for a value: one more creation through the mode choice.");
  cb.method("_try_popup_spec_create", {P("spec_name"), P("first_container")},
            try_popup_spec_create, "Create a value through the spec type's cascader popup.");
  cb.method("_try_inline_spec_create", {P("spec_name"), P("create_slot")}, try_inline_spec_create,
            "Create a value through the inline create slot's cascader.");
  cb.method("_try_inline_spec_select", {P("spec_name"), P("create_slot")}, try_inline_spec_select,
            "Pick an existing value in the create slot's popup, or create it through its link.");
  cb.method("_try_inline_spec_select_old", {P("spec_name"), P("popup")}, select_body<kOldLayout>,
            "Pick the value in the list-menu layout of the two-column popup.");
  cb.method("_try_inline_spec_select_new", {P("spec_name"), P("popup")}, select_body<kNewLayout>,
            "Pick the value in the panel layout of the two-column popup.");
  // The label defaults to an empty string, which only changes the failure log line.
  cb.method("_scroll_cascader_menu", {P("menu_locator"), P("label", "")}, scroll_cascader_menu,
            "Scroll a popup column through its whole range so every option is rendered.");
}

}  // namespace vexlo
