// Step 14: publish the form, confirm, wait for the back office's acknowledgement, adopt the
// newest tab and return to the product list.
#include "common/steps.hpp"
#include "vexlo/vexlo.hpp"

namespace vexlo {
namespace {

py::object step_publish(py::handle self, const Args&) {
  Uploader u(self);
  std::string old_url = u.page().url();
  u.page().locator(sel::PUBLISH_BTN).click({.force = true});
  u.pause(1000, 2000);

  Locator confirm = u.page().locator(sel::PUBLISH_CONFIRM_BTN);
  if (confirm.count() > 0 && confirm.is_visible()) {
    confirm.click({.force = true});
    u.log("已点击发布确认");
    u.pause(500, 1000);
  }
  u.call("_dismiss_continue_popup");
  if (!truthy(u.call("_wait_for_publish_success", pystr(old_url), 10000)))
    raise_runtime("发布超时，未检测到页面跳转或成功文字");
  u.log("发布成功");
  u.pause(1000, 2000);

  // Work on the tab opened most recently from now on.
  u.guarded([&] {
    u.set("_page", py::none());
    py::object fetcher = u.fetcher();
    if (!truthy(fetcher)) return;
    py::object context = fetcher.attr("_context");
    if (!truthy(context)) return;
    const std::vector<Page> pages = Context(context).pages();
    if (pages.empty()) return;
    u.adopt(pages.back());
    pages.back().bring_to_front();
  });

  open_product_list(u, kManageUrl);
  u.pause(2000, 3000);
  return py::none();
}

py::object dismiss_continue_popup(py::handle self, const Args&) {
  Uploader u(self);
  u.guarded([&] {
    Locator btn = u.page().locator(sel::PUBLISH_NOTIFICATION_CONTINUE);
    if (btn.count() > 0 && btn.is_visible()) {
      u.log("检测到发布通知弹窗，点击「不修改，继续发布」");
      btn.click({.force = true});
      u.pause(500, 1000);
    }
  });
  return py::none();
}

py::object wait_for_publish_success(py::handle self, const Args& a) {
  std::string old_url = text_of(arg_str(a[0], "old_url"));
  const double limit_s = static_cast<double>(to_ll(arg_int(a[1], "timeout"))) / 1000.0;
  Uploader u(self);
  auto look = [&] {
    bool found = false;
    u.guarded([&] {
      u.call("_dismiss_continue_popup");
      std::string url = u.page().url();
      // Only a page of the back office acknowledges the publication: an address change to
      // anywhere else (a blank page, a browser error page, another site) is no success.
      if (!url.empty() && url != old_url && !contains(url, "/create") &&
          is_back_office_address(url)) {
        u.log("检测到页面跳转: " + prefix(url, 80));
        found = true;
        return;
      }
      if (u.page().locator(sel::PUBLISH_SUCCESS).count() > 0) {
        u.log("检测到「商品提交成功」文字");
        found = true;
      }
    });
    return found;
  };
  return py::bool_(poll(limit_s, look, [] { sleep_s(0.5); }));
}

}  // namespace

void add_publish_step(ClassBuilder& cb) {
  cb.method("_step_publish", {}, step_publish,
            "Step 14: publish the form and wait until the back office acknowledges it.");
  cb.method("_dismiss_continue_popup", {}, dismiss_continue_popup,
            "Click the continue button of the notification shown after publishing.");
  cb.method("_wait_for_publish_success", {P("old_url"), P("timeout", 10000)},
            wait_for_publish_success,
            "Poll until the page left the publish form or shows the success message.");
}

}  // namespace vexlo
