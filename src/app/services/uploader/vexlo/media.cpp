// Media steps of the publish form: main images (kept for callers; step 1 uploads them on the
// pre-publish page), 3:4 main images, main video, white-background image and detail images.
#include "vexlo/vexlo.hpp"

namespace vexlo {
using namespace py::literals;
namespace {

// Caps the image count the upload waits look for.
constexpr int kMaxShown = 5;  // the upload waits ask for at most five images
// Limits how many images clear_detail_existing tries to delete, one per pass, before it rechecks
// and raises.
constexpr int kDetailClearPasses = 20;

// True once the field (the selector) shows at least `want` images.
constexpr const char* kImagesShown =
    "([area, want]) => document.querySelectorAll(area + ' img').length >= want";

// Waits up to 60 s until the field `area` shows at least min(count, 5) images.
void wait_for_images(const Uploader& u, const char* area, size_t count) {
  // For example, 9 prepared images give want = 5, while 3 images give want = 3.
  const size_t want = std::min<size_t>(count, kMaxShown);
  // The tuple reaches the page function as one argument, which it unpacks into area and want; the
  // wait ends after 60000 ms.
  u.page().wait_for_function(kImagesShown, py::make_tuple(pystr(area), want), 60000);
}

// Clears the main-image field, selects and pads the images, stores their paths for the 3:4 step,
// uploads them and waits until they show.
py::object step_upload_main_images(py::handle self, const Args& a) {
  py::handle product = a[0], settings = a[1];
  py::int_ fission_index = arg_int(a[2], "fission_index");
  Uploader u(self);
  auto [folder, names] = main_images(u, product, "（包含关键词‘轮播图’）");
  u.call("_clear_existing", pystr(sel::MAIN_IMAGE_AREA), pystr(sel::MAIN_IMAGE_DELETE));

  py::list chosen = select_main_images(names, fission_by_main_images(settings), fission_index,
                                       kMainImageLimit, false);
  u.log("主图选取: " + repr_of(chosen));
  py::list paths = paths_in(folder, chosen);
  py::list prepared(u.call("_pad_image_list", paths, product));
  // Stored before the upload, so _step_set_main_3_4 can find the paths even if the later wait
  // fails.
  u.set("_main_image_paths", prepared);

  upload_through_chooser(u, sel::MAIN_IMAGE_UPLOAD_BTN, prepared);
  u.pause(1000, 2000);
  wait_for_images(u, sel::MAIN_IMAGE_AREA, prepared.size());
  return py::none();
}

// Crops the stored main-image paths to 3:4, replaces the 3:4 field's images with the crops, and
// then removes the temporary files made by padding.
py::object step_set_main_3_4(py::handle self, const Args& a) {
  py::handle product = a[0];
  Uploader u(self);
  py::object paths = u.get_or("_main_image_paths", py::none());
  // Paths that are missing or empty skip the whole step, which also skips the temporary-file
  // cleanup.
  if (!truthy(paths)) {
    u.log("设置主图3:4: 没有步骤6的图片路径，跳过");
    return py::none();
  }
  u.log("设置主图3:4: 共 " + std::to_string(py::len(paths)) + " 张图片，裁剪为3:4并上传...");
  py::list cropped(u.call("_crop_image_list_to_3_4", paths, product));
  u.call("_clear_existing", pystr(sel::MAIN_IMAGE_3_4_AREA), pystr(sel::MAIN_IMAGE_3_4_DELETE));
  upload_through_chooser(u, sel::MAIN_IMAGE_3_4_UPLOAD_BTN, cropped);
  u.pause(1000, 2000);
  wait_for_images(u, sel::MAIN_IMAGE_3_4_AREA, cropped.size());
  u.log("设置主图3:4: 已上传 " + std::to_string(cropped.size()) + " 张3:4主图");
  // Runs only after the upload and the wait succeed; an exception before this line leaves the
  // temporary files in place.
  u.call("_cleanup_pad_temp", product);
  return py::none();
}

// Steps 8 and 9: empty the field, then set the product's file (when it has one) into it.
struct SingleFileField {
  const char* area;
  const char* del;
  // Selector that _clear_existing receives as hover_selector.
  std::string hover;
  const char* file_input;
  // Text that _find_file_containing looks for in the product folder, checked against the
  // extensions in exts.
  const char* keyword;
  py::tuple exts;
  const char* missing_line;
  const char* done_line;
  // Range of the pause after setting the file, passed to u.pause.
  int pause_lo, pause_hi;
};

// The field is cleared before the file lookup, so a product without a matching file ends up with
// an empty field rather than the old file.
void replace_single_file(const Uploader& u, py::handle product, const SingleFileField& f) {
  u.call("_clear_existing", pystr(f.area), pystr(f.del), "hover_selector"_a = pystr(f.hover));
  py::object file = u.call("_find_file_containing", product.attr("folder_path"), pystr(f.keyword), f.exts);
  if (!truthy(file)) {
    u.log(f.missing_line);
    return;
  }
  // Sets the file directly on the input element, without opening a file chooser.
  u.page().locator(f.file_input).set_input_files(file);
  u.pause(f.pause_lo, f.pause_hi);
  u.log(f.done_line + text_of(os_path().attr("basename")(file)));
}

py::object step_upload_main_video(py::handle self, const Args& a) {
  // The video area itself serves as the hover target for clearing; the pause after setting the
  // file is 3–5 s.
  replace_single_file(Uploader(self), a[0],
                      {sel::VIDEO_AREA, sel::VIDEO_DELETE, sel::VIDEO_AREA, sel::VIDEO_FILE_INPUT,
                       "视频", video_extensions(), "未找到主图视频，跳过", "已上传主图视频: ", 3000,
                       5000});
  return py::none();
}

py::object step_upload_white_bg(py::handle self, const Args& a) {
  // For the white-background image, the hover target is the image wrapper inside its area, and the
  // pause is 2–4 s.
  replace_single_file(Uploader(self), a[0],
                      {sel::WHITE_BG_AREA, sel::WHITE_BG_DELETE,
                       std::string(sel::WHITE_BG_AREA) + " .index-module_imgWrapper__xOFF7",
                       sel::WHITE_BG_FILE_INPUT, "白底图", image_extensions(), "未找到白底图，跳过",
                       "已上传白底图: ", 2000, 4000});
  return py::none();
}

// One pass: hover the first image's controls, click its delete icon; answers how many delete
// icons there were before the click.
constexpr const char* kDetailDeleteOne = R"JS(() => {
  const icons = document.querySelectorAll('[attr-field-id="商品详情"] .styles_iconDelete__y_88a');
  if (icons.length === 0) return 0;
  const hover = () => new MouseEvent('mouseenter', { bubbles: true });
  const controls = icons[0].closest('.styles_controls__vZIXJ');
  if (controls && controls.parentElement) controls.parentElement.dispatchEvent(hover());
  const wrapper = icons[0].closest('.index-module_hoverWrapper__OjtoF');
  if (wrapper) wrapper.dispatchEvent(hover());
  icons[0].click();
  return icons.length;
})JS";
constexpr const char* kDetailCount =
    R"JS(() => document.querySelectorAll('[attr-field-id="商品详情"] .styles_iconDelete__y_88a').length)JS";
constexpr const char* kDetailUploadClick =
    R"JS(document.querySelector('.styles_uploadButton__wz5he input[type="file"]').click())JS";

// Deletes one detail image per pass until the script reports none left; for example, with 3 images
// the passes return 3, 2, 1 and then 0, and the function returns on the fourth pass.
py::object clear_detail_existing(py::handle self, const Args&) {
  Uploader u(self);
  for (int pass = 0; pass < kDetailClearPasses; ++pass) {
    if (u.page().evaluate(kDetailDeleteOne).equal(py::int_(0))) return py::none();
    u.pause(500, 900);
  }
  // The last pass may have removed the last image: look once more before giving up.
  if (u.page().evaluate(kDetailCount).equal(py::int_(0))) return py::none();
  // Raised only when images remain after 20 passes and the final recount.
  raise_runtime("Failed to clear detail images after " + std::to_string(kDetailClearPasses) +
                " rounds");
}

py::object step_upload_details(py::handle self, const Args& a) {
  Uploader u(self);
  // The detail images are read from the "详情图" subfolder of the product's folder_path; when that
  // folder is missing, the form's current detail images are kept.
  py::object folder = os_path().attr("join")(a[0].attr("folder_path"), "详情图");
  if (!truthy(os_path().attr("isdir")(folder))) {
    u.log("详情图文件夹不存在，跳过");
    return py::none();
  }
  // The clear runs before the folder is listed, so an empty folder still leaves the form with no
  // detail images.
  u.call("_clear_detail_existing");
  py::list names = names_with_ext(folder, image_extensions());
  if (names.size() == 0) {
    u.log("详情图文件夹为空，跳过");
    return py::none();
  }
  u.log("上传 " + std::to_string(names.size()) + " 张详情图");
  py::list paths = paths_in(folder, names);
  Page page = u.page();
  // The click runs inside expect_file_chooser, so the chooser it opens is caught, within 10 s, and
  // receives every path in one call.
  page.expect_file_chooser([&] { page.evaluate(kDetailUploadClick); }, 10000).set_files(paths);
  u.pause(1000, 2000);
  // The two pauses add up to 4–7 s for the detail images to upload.
  u.pause(3000, 5000);
  return py::none();
}

}  // namespace

// fission_index has no default here, unlike in _step_pre_publish_fill, so Python callers must pass
// it.
void add_media(ClassBuilder& cb) {
  cb.method("_step_upload_main_images", {P("product"), P("settings"), P("fission_index")},
            step_upload_main_images,
            "Upload the chosen main images into the publish form's main-image field.");
  cb.method("_step_set_main_3_4", {P("product")}, step_set_main_3_4,
            "Step 7: upload 3:4 crops of the main images, then remove the temporary copies.");
  cb.method("_step_upload_main_video", {P("product")}, step_upload_main_video,
            "Step 8: replace the main video with the product's video, when it has one.");
  cb.method("_step_upload_white_bg", {P("product")}, step_upload_white_bg,
            "Step 9: replace the white-background image with the product's, when it has one.");
  cb.method("_step_upload_details", {P("product")}, step_upload_details,
            "Step 10: replace the detail images with the product's detail-image folder.");
  cb.method("_clear_detail_existing", {}, clear_detail_existing,
            "Delete the detail images the form shows, one per pass.");
}

}  // namespace vexlo
