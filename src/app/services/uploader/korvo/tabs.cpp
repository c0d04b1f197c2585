// Finding and adopting the tab that holds the publish form: in the open tabs of every browser
// context, in a tab just opened, or in one that opens while we wait; and the way to the form
// from the product list (publish similar).
#include <optional>

#include "korvo/korvo.hpp"

namespace korvo {
namespace {
using namespace py::literals;

constexpr const char* kFormGlob = "**/goods/goods_add*";
constexpr const char* kListPath = "/goods/goods_list";
constexpr const char* kSimilarOptionLabel = R"(label[data-testid="beast-core-checkbox"])";

std::string addr(const Page& p) { return prefix(p.url(), 80); }

// "Address not found" message of both tab searches: every open tab's address cut to `width`
// characters (an empty one shown as `blank`), in the interpreter's list form.
std::string no_publish_tab_error(const std::vector<Page>& pages, size_t width,
                                 const std::string& blank) {
  py::list shown;
  for (const Page& p : pages) {
    std::string url = p.url();
    shown.append(pystr(url.empty() ? blank : prefix(url, width)));
  }
  return "未找到发布页标签页 (共" + std::to_string(pages.size()) + "页: " + repr_of(shown) + ")";
}

// Gives a freshly opened tab time to reach the publish form; a tab that stays elsewhere is
// only logged.
void wait_for_form_address(const Uploader& u, const Page& tab, int timeout_ms) {
  try {
    tab.wait_for_url(kFormGlob, timeout_ms);
    u.log("新标签页已导航: " + addr(tab));
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    u.log("等待导航超时，当前URL: " + addr(tab));
  }
}

// Adopts `tab`, brings it to the front and lets it load.
void adopt_and_settle(const Uploader& u, const Page& tab, const char* done_line) {
  u.adopt(tab);
  tab.bring_to_front();
  tab.wait_for_load_state("domcontentloaded", 10000);
  u.pause(2000, 3000);
  u.log(done_line + addr(tab));
}

std::optional<Page> newest_publish_tab(const std::vector<Page>& pages) {
  for (auto it = pages.rbegin(); it != pages.rend(); ++it)
    if (is_publish_tab(it->url())) return *it;
  return std::nullopt;
}

py::object find_publish_page(py::handle self, const Args&) {
  Uploader u(self);
  const std::vector<Page> pages = u.page().context().pages();
  if (auto tab = newest_publish_tab(pages)) {
    u.log("[Diag] Found publish page in current context: " + addr(*tab));
    return tab->obj();
  }
  try {
    const Context current = u.page().context();
    const std::vector<Context> contexts = current.browser_contexts();
    u.log("[Diag] Browser has " + std::to_string(contexts.size()) +
          " context(s), current context has " + std::to_string(pages.size()) + " page(s)");
    for (const Context& ctx : contexts) {
      if (ctx.obj().is(current.obj())) continue;
      const std::vector<Page> others = ctx.pages();
      for (auto it = others.rbegin(); it != others.rend(); ++it) {
        const std::string url = it->url();
        u.log("[Diag] Other context page: " + prefix(url, 80));
        if (is_publish_tab(url)) {
          u.log("[Diag] Found publish page in other context: " + prefix(url, 80));
          return it->obj();
        }
      }
    }
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    u.log("[Diag] Cross-context scan error: " + error_text(e));
  }
  return py::none();
}

py::object handle_new_tab_page(py::handle self, const Args& a) {
  Uploader u(self);
  Page tab(py::reinterpret_borrow<py::object>(a[0]));
  u.log("新标签页已捕获: " + addr(tab));
  wait_for_form_address(u, tab, 5000);
  adopt_and_settle(u, tab, "已切换到发布页: ");
  return py::none();
}

py::object identity(py::handle obj) {
  return py::reinterpret_steal<py::object>(PyLong_FromVoidPtr(obj.ptr()));
}

// The sync browser driver delivers what the browser reported (opened tabs, address changes)
// only while one of its calls runs; waiting on the event alone would never see a new tab.
// A zero-length wait on the page lets it deliver them before each look at the tab list.
void deliver_browser_events(const Uploader& u) { quietly([&] { u.page().wait_for_timeout(0); }); }

py::object wait_for_new_tab(py::handle self, const Args& a) {
  py::object timeout = arg_int(a[0], "timeout");
  Uploader u(self);
  const double start = monotonic_s();
  const double limit = ms_to_seconds(timeout);

  py::set pages_before;
  for (const Page& p : u.page().context().pages()) pages_before.add(identity(p.obj()));
  py::object event = import("threading").attr("Event")();
  py::list captured;
  captured.append(py::none());
  py::object on_page = make_callable("_on_page", [pages_before, captured, event](std::span<py::handle> args) {
    if (args.size() == 1 && !pages_before.contains(identity(args[0]))) {
      captured[0] = args[0];
      event.attr("set")();
    }
    return py::object(py::none());
  });
  const PageSubscription subscription = u.page().context().subscribe_pages(on_page);

  // Captures the first tab of the current list that was not open when the wait began.
  auto capture_new = [&](const char* found_line) {
    for (const Page& p : u.page().context().pages()) {
      if (pages_before.contains(identity(p.obj()))) continue;
      captured[0] = p.obj();
      event.attr("set")();
      u.log(found_line + addr(p));
      return;
    }
  };

  {
    WaitScope waiting;
    deliver_browser_events(u);
    capture_new("同步检测捕获新标签页: ");
    while (monotonic_s() - start < limit) {
      if (truthy(event.attr("wait")("timeout"_a = 2))) break;
      deliver_browser_events(u);
      if (captured[0].is_none()) capture_new("循环检测捕获新标签页: ");
      if (!captured[0].is_none()) break;
    }
  }

  if (!captured[0].is_none()) {
    Page tab(captured[0]);
    u.log("新标签页已捕获: " + addr(tab));
    wait_for_form_address(u, tab, 15000);
    adopt_and_settle(u, tab, "已切换到发布页: ");
  } else {
    const std::vector<Page> pages = u.page().context().pages();
    std::optional<Page> tab = newest_publish_tab(pages);
    if (!tab) raise_runtime(no_publish_tab_error(pages, 60, "blank"));
    adopt_and_settle(u, *tab, "已切换到发布页(fallback): ");
  }
  return py::none();
}

// ---- product list and publish similar ------------------------------------------------------

py::object step_manage_search(py::handle self, const Args&) {
  Uploader u(self);
  if (contains(u.page().url(), kListPath)) return py::none();
  std::optional<Page> list_tab;
  for (const Page& p : u.page().context().pages()) {
    if (contains(p.url(), kListPath)) {
      list_tab = p;
      break;
    }
  }
  if (list_tab) {
    u.log("切换到已有管理页标签: " + addr(*list_tab));
    for (const Page& p : u.page().context().pages()) {
      const std::string url = p.url();
      if (!contains(url, kFormPath)) continue;
      quietly([&] {
        p.close();
        u.log("关闭发布页标签: " + prefix(url, 80));
      });
    }
    u.adopt(*list_tab);
    list_tab->bring_to_front();
    return py::none();
  }
  u.log("导航到管理页: " + kManageUrl);
  u.page().goto_(kManageUrl);
  u.page().wait_for_load_state("domcontentloaded");
  u.pause(2500, 4000);
  u.log("页面已加载: " + u.page().title());
  return py::none();
}

// The list's publish-similar action: the first selector whose first match becomes visible.
std::optional<Locator> find_similar_button(const Uploader& u) {
  for (const char* selector : {sel::PUBLISH_SIMILAR_BTN, sel::PUBLISH_SIMILAR_FALLBACK}) {
    Locator matches = u.page().locator(selector);
    const long long n = matches.count();
    u.log("发布相似品选择器 [" + prefix(selector, 60) + "...] 匹配: " + std::to_string(n));
    if (n == 0) continue;
    Locator candidate = matches.first();
    if (quietly([&] { candidate.wait_for("visible", 5000); })) return candidate;
  }
  return std::nullopt;
}

py::object step_publish_similar(py::handle self, const Args&) {
  Uploader u(self);
  u.call("_log_page_state", pystr("发布相似品前"));
  std::optional<Locator> button = find_similar_button(u);
  if (!button) raise_runtime("未找到'发布相似品'按钮");
  u.pause(300, 500);
  u.log("点击发布相似品按钮");
  button->evaluate("el => el.click()");
  u.pause(800, 1500);

  std::optional<Locator> dialog;
  quietly([&] {
    u.page().wait_for_selector(sel::SIMILAR_POPUP, "visible", 8000);
    Locator found = u.page().locator(sel::SIMILAR_POPUP).first();
    u.log("弹窗已匹配");
    dialog = found;
  });
  if (!dialog) raise_runtime("未检测到发布相似品弹窗");

  try {
    if (dialog->locator(sel::SIMILAR_FIRST_OPTION).first().is_checked()) {
      u.log("取消勾选复选框");
      dialog->locator(kSimilarOptionLabel).first().click({.force = true});
      u.pause(300, 500);
    }
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    u.log("复选框操作跳过: " + error_text(e));
  }

  u.log("点击确认按钮（expect_page 捕获新标签页）");
  std::optional<std::string> missed;  // why no new tab was taken over
  try {
    Page tab = u.page().context().expect_page(
        [&] { dialog->locator(sel::SIMILAR_CONFIRM_BTN).first().click({.force = true}); }, 20000);
    u.log("已点击确认按钮");
    u.log("expect_page 捕获新标签页: " + addr(tab));
    u.call("_handle_new_tab_page", tab.obj());
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    missed = error_text(e);
  }

  if (missed) {
    u.log("expect_page 未捕获新标签页 (" + *missed + ")，回退到轮询扫描");
    u.pause(1500, 2500);
    bool found = false;
    for (int n = 1; n <= 15 && !found; ++n) {
      py::object tab = u.call("_find_publish_page");
      if (!tab.is_none()) {
        u.log("第" + std::to_string(n) + "轮扫描发现发布页");
        u.call("_handle_new_tab_page", tab);
        found = true;
      } else {
        u.log("第" + std::to_string(n) + "轮未发现发布页，等待2秒后重试");
        u.pause(1000, 2000);
      }
    }
    if (!found) raise_runtime(no_publish_tab_error(u.page().context().pages(), 80, ""));
  }

  u.call("_ensure_publish_page");
  u.log("已切换到商品发布页");
  return py::none();
}

}  // namespace

void add_tab_helpers(ClassBuilder& cb) {
  cb.method("_handle_new_tab_page", {P("new_page")}, handle_new_tab_page,
            "Take over a tab that has just opened: let it reach the publish form, adopt it.");
  cb.method("_find_publish_page", {}, find_publish_page,
            "The open tab that holds the publish form (newest first, the current browser "
            "context first), or None.");
  cb.method("_wait_for_new_tab", {P("timeout", 30000)}, wait_for_new_tab,
            "Wait for a tab to open and adopt it; fall back to an open publish tab.");
}

void add_manage_list(ClassBuilder& cb) {
  cb.method("_step_manage_search", {P("product")}, step_manage_search,
            "Put the product list in front (an open list tab, else navigate there).");
  cb.method("_step_publish_similar", {}, step_publish_similar,
            "Start publish-similar from the product list and adopt the publish form's tab.");
}

}  // namespace korvo
