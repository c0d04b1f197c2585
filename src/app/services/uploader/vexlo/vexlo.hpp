// The first platform's uploader: the areas of VexloUploader, each adding its methods to the
// class in turn.
#pragma once

#include <string>

#include "common/binding.hpp"
#include "common/files.hpp"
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
void add_listing(ClassBuilder& cb);  // steps 1 and 2: pre-publish page and category check
void add_info(ClassBuilder& cb);     // steps 2.5-5: required-only view, titles, attributes, code
void add_media(ClassBuilder& cb);    // main, 3:4, video, white-background and detail images

// ---- product folder and template folders (sources.cpp) ----------------------------------
// folder/name when it resolves to a regular file inside `folder`; None otherwise (absolute
// names, "..", links leading out of the folder).
py::object file_inside(py::handle folder, py::handle name);
// Attribute-template names to try for a product: its "vx" binding, item number and display
// name, each when set, stripped.
py::list attr_template_names(py::handle product);
// The first name whose "<name>.txt" is a file inside `folder`; None when there is none.
py::object find_template(py::handle folder, py::handle names);
// Whether the settings ask for one fission copy per main image.
bool fission_by_main_images(py::handle settings);
// The product's "主图" folder, else its subfolder named exactly "轮播图" (logged with
// `found_note` after the name); raises "商品主图文件夹不存在" when neither exists.
py::object main_image_folder(const Uploader& u, py::handle product, const char* found_note);
// The images to upload: the first five, or with fission the cover image at the fission index
// (wrapping around) followed by up to four of the others.
py::list select_main_images(py::handle names, bool fission, py::handle fission_index);
// Clicks `trigger_sel` (forced) while waiting up to 10 s for a file chooser and hands it the
// paths.
void upload_through_chooser(const Uploader& u, std::string_view trigger_sel, py::handle paths);

}  // namespace vexlo
