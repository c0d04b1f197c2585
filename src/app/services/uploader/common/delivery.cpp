#include "common/delivery.hpp"

namespace up {

void set_delivery_time(const Uploader& u, py::handle settings, const DeliveryTimeForm& form) {
  // The setting is compared by value with 0, 1 and 2; anything else means the last option.
  py::object setting = dict_get(settings, "delivery_time", py::int_(2));
  const char* label = form.labels[2];
  for (int i = 0; i < 2; ++i)
    if (setting.equal(py::int_(i))) label = form.labels[i];
  try {
    Locator option = u.page().locator(form.options).filter_has_text(label);
    option.first().wait_for("visible", 5000);
    option.first().click({.force = true});
    u.log(std::string("发货时间: ") + label);
    u.pause(form.pause_ms, form.pause_ms);
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    u.log("发货时间设置失败: " + error_text(e));
  }
}

}  // namespace up
