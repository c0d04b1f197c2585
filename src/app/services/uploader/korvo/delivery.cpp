// Step 14.6: the delivery-time option of the publish form.
#include "common/delivery.hpp"
#include "korvo/korvo.hpp"

namespace korvo {
namespace {
constexpr DeliveryTimeForm kDeliveryTime = {
    {"当日发货及揽收", "24小时发货及揽收", "48小时发货及揽收"}, ".RDG_radio_5-188-0", 500};
}  // namespace

void add_delivery_time(ClassBuilder& cb) { add_delivery_time_step<&kDeliveryTime>(cb); }

}  // namespace korvo
