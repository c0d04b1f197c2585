// Steps 13 and 13.5: the listing status (on sale or into the warehouse) and the dispatch time
// of in-stock goods, each a radio option of the publish form chosen by clicking its label.
#include "common/delivery.hpp"
#include "vexlo/vexlo.hpp"

namespace vexlo {
namespace {

constexpr const char* kStatusLabels = R"([attr-field-id="商品状态"] label.ecom-g-radio-wrapper)";
// Labels for "delivery_time" 0 (same day), 1 (next day) and 2 (within 48 hours), and the
// delivery-time field's radio labels.
constexpr DeliveryTimeForm kDeliveryTime = {
    {"当日发", "次日发", "48小时"},
    R"( [attr-field-id="现货发货时间"] label.ecom-g-radio-wrapper)",
    1000,
};

py::object step_product_status(py::handle self, const Args& a) {
  py::dict settings = arg_dict(a[0], "settings");
  Uploader u(self);
  py::object listing = dict_get(settings, "listing", pystr("上架"));
  Locator labels = u.page().locator(kStatusLabels);
  // "上架" puts the product on sale (the first option); anything else keeps it off sale.
  Locator choice = listing.equal(pystr("上架")) ? labels.first() : labels.last();
  choice.wait_for("visible", 5000);
  choice.click({.force = true});
  u.log("商品状态: " + text_of(listing));
  return py::none();
}

}  // namespace

void add_listing_settings(ClassBuilder& cb) {
  cb.method("_step_product_status", {P("settings")}, step_product_status,
            "Step 13: choose whether the product goes on sale when published.");
  add_delivery_time_step<&kDeliveryTime>(cb);  // step 13.5
}

}  // namespace vexlo
