// The delivery-time step both uploaders share: the "delivery_time" setting (0 same day,
// 1 within 24 hours, 2 within 48 hours) chooses a radio option of the publish form by its
// label. A page that lacks the option is only logged: the step never fails.
#pragma once

#include "common/binding.hpp"
#include "common/host.hpp"

namespace up {

// What differs between the back offices.
struct DeliveryTimeForm {
  const char* labels[3];  // option label for the settings 0, 1 and 2 (any other value: 2)
  const char* options;    // the radio options of the field, in page order
  int pause_ms;           // pause after the click
};

// Clicks the first option containing the label the settings choose (waiting up to 5 s for it
// to show), logs "发货时间: <label>" and pauses; a failure is logged as
// "发货时间设置失败: <error>".
void set_delivery_time(const Uploader& u, py::handle settings, const DeliveryTimeForm& form);

template <const DeliveryTimeForm* Form>
py::object set_delivery_time_body(py::handle self, const Args& a) {
  set_delivery_time(Uploader(self), arg_dict(a[0], "settings"), *Form);
  return py::none();
}

// _set_delivery_time(settings): `settings` must be exactly a dict.
template <const DeliveryTimeForm* Form>
void add_delivery_time_step(ClassBuilder& cb) {
  cb.method("_set_delivery_time", {P("settings")}, set_delivery_time_body<Form>,
            "Choose the delivery-time option the settings name (never fails).");
}

}  // namespace up
