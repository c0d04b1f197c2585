// The first platform's part of the main-image choice (which settings mean fission) and its
// upload through the page's file chooser.
#include "vexlo/vexlo.hpp"

namespace vexlo {

bool fission_by_main_images(py::handle settings) {
  if (settings.is_none()) return false;
  return settings.attr("get")("fission_mode", "不裂变").equal(pystr("按主图数量裂变"));
}

void upload_through_chooser(const Uploader& u, std::string_view trigger_sel, py::handle paths) {
  Page page = u.page();
  page.expect_file_chooser([&] { page.locator(trigger_sel).click({.force = true}); }, 10000)
      .set_files(paths);
}

}  // namespace vexlo
