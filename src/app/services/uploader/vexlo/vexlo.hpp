// The first platform's uploader: the areas of VexloUploader, each adding its methods to the
// class in turn.
#pragma once

#include <string>

#include "common/binding.hpp"
#include "common/files.hpp"
#include "common/host.hpp"
#include "common/shared.hpp"
#include "common/sources.hpp"
#include "common/steps.hpp"
#include "vexlo/selectors.hpp"

namespace vexlo {
using namespace up;

// Back-office addresses (origin fixed at build time).
inline const std::string kOrigin = BACKOFFICE_ORIGIN;
inline const std::string kManageUrl = kOrigin + "/ffa/g/list?tab=all";
inline const std::string kPrePublishUrl = kOrigin + "/ffa/g/create";

// The module's CategoryMatchError (bound at import).
PyObject* category_match_error();

void add_driver(ClassBuilder& cb);        // publish_product, _ensure_publish_page, _scroll_to_step
void add_publish_step(ClassBuilder& cb);  // step 14 and its helpers
void add_page_utils(ClassBuilder& cb);    // pause banner, width cut, stability wait, file search
void add_images(ClassBuilder& cb);        // square padding, 3:4 cropping, temporary folders
void add_listing(ClassBuilder& cb);  // steps 1 and 2: pre-publish page and category check
void add_info(ClassBuilder& cb);     // steps 2.5-5: required-only view, titles, attributes, code
void add_media(ClassBuilder& cb);    // main, 3:4, video, white-background and detail images
void add_specs(ClassBuilder& cb);    // steps 11-11.6: spec values with previews, template specs
void add_pricing(ClassBuilder& cb);  // step 12: price, stock and the interval price rules
void add_sku_filters(ClassBuilder& cb);     // the batch row's filter selects: reset, option picking
void add_merchant_codes(ClassBuilder& cb);  // step 12.5
void add_listing_settings(ClassBuilder& cb);  // steps 13 and 13.5: listing status, delivery time

// The SKU filter selects of the batch-setting row, in page order (select 0 filters the
// first-level values, select 1 the second-level ones).
Locator filter_selects(const Uploader& u);

// The uploader attribute that holds the spec value on which the user answered "stop" when no
// existing value matched it (None otherwise; cleared by publish_product at every start). Once
// it is set the run asks nothing more and ends as a stop request ends it: the spec step stops
// (also when the step retry runs it again) and the driver answers the stop after that step.
inline constexpr const char* kStoppedValueAttr = "_spec_value_stopped";

// The product's template binding that names its attribute template.
inline constexpr const char* kTemplateKind = "vx";

// ---- main images (sources.cpp; the folder, listing and choice are common/sources) -------
// At most this many main images go up; with fission the others after the cover keep their
// natural order when fewer remain.
inline constexpr size_t kMainImageLimit = 5;
// Whether the settings ask for one fission copy per main image.
bool fission_by_main_images(py::handle settings);
// Clicks `trigger_sel` (forced) while waiting up to 10 s for a file chooser and hands it the
// paths.
void upload_through_chooser(const Uploader& u, std::string_view trigger_sel, py::handle paths);

}  // namespace vexlo
