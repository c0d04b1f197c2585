// The first platform's uploader: the areas of VexloUploader, each adding its methods to the
// class in turn.
#pragma once

#include <string>

#include "common/binding.hpp"
#include "common/host.hpp"
#include "common/shared.hpp"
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

}  // namespace vexlo
