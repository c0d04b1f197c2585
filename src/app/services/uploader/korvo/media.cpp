// Media steps of the publish form: the main video (a 9:16 one, chosen by the aspect-ratio
// reader, its crop dialog confirmed) and the wait for its upload, the detail images with the
// field's upload counter, and the white-background and long images, whose fields show a
// delete icon only while the image is hovered.
#include <chrono>
#include <cstdio>

#include "common/files.hpp"
#include "korvo/korvo.hpp"
#include "korvo/video_reader.hpp"

namespace korvo {
namespace {

using Clock = std::chrono::steady_clock;

// Seconds since `start`, one decimal ("2.4").
std::string seconds_since(Clock::time_point start) {
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", s);
  return buf;
}

std::string basename_of(py::handle path) { return text_of(os_path().attr("basename")(path)); }

// ---- step 8: main video --------------------------------------------------------------------

constexpr const char* kPlatformName = "Korvo";
constexpr double kTargetRatio = 9.0 / 16.0;

// Measures each candidate in turn and answers the first whose ratio is exactly 9:16 (None
// when none is); later candidates are not read.
py::object first_portrait(const Uploader& u, const py::list& videos, const char* chosen_line) {
  const py::float_ target(kTargetRatio);
  const std::string target_text = formatted(target, ".6f");
  for (py::handle video : videos) {
    const std::string name = basename_of(video);
    py::object ratio = u.call("_get_video_aspect_ratio", video);
    u.log("  " + name + " → 宽高比: " + formatted(ratio, ".6f") + " (目标: " + target_text + ")");
    if (ratio.equal(target)) {
      u.log(chosen_line + name);
      return py::reinterpret_borrow<py::object>(video);
    }
    u.log(ratio.equal(py::float_(0.0)) ? "  ✗ 无法读取尺寸，跳过" : "  ✗ 比例不匹配，跳过");
  }
  return py::none();
}

py::object step_upload_main_video(py::handle self, const Args& a) {
  Uploader u(self);
  py::object del = sel_entry("VIDEO_DELETE");
  if (!is_placeholder(del)) u.call("_clear_existing", sel_entry("VIDEO_AREA"), del);

  py::object path = os_path();
  py::object folder = a[0].attr("folder_path");
  py::list all;
  if (truthy(path.attr("isdir")(folder))) {
    u.log("扫描视频文件: " + text_of(folder) + " (含子文件夹)");
    const py::tuple exts = video_extensions();
    walk_files(folder, [&](py::handle dir, py::handle name) {
      if (truthy(name.attr("lower")().attr("endswith")(exts))) {
        py::object full = path.attr("join")(dir, name);
        all.append(full);
        u.log("  发现视频: " + text_of(path.attr("relpath")(full, folder)));
      }
      return true;
    });
  }
  if (all.size() == 0) {
    u.log("未找到任何视频文件，跳过");
    return py::none();
  }
  u.log("共找到 " + std::to_string(all.size()) + " 个视频文件");
  u.log("目标宽高比: 9:16 = " + formatted(py::float_(kTargetRatio), ".6f"));

  // Videos made for this platform carry its name: they are tried first.
  py::list named, others;
  for (py::handle video : all) (contains(basename_of(video), kPlatformName) ? named : others).append(video);
  u.log("文件名含'Korvo'的视频: " + std::to_string(named.size()) + " 个");
  py::object chosen = first_portrait(u, named, "  ✓ 选用Korvo视频: ");
  if (chosen.is_none()) {
    u.log(named.size() == 0 ? "未找到文件名含'Korvo'的视频，检查其他视频"
                            : "Korvo视频比例均不符合9:16，检查其他视频");
    u.log("其他视频: " + std::to_string(others.size()) + " 个");
    chosen = first_portrait(u, others, "  ✓ 选用视频: ");
  }
  if (chosen.is_none()) {
    u.log("所有视频比例均不符合9:16，跳过上传");
    return py::none();
  }

  const std::string name = basename_of(chosen);
  u.log("触发视频本地上传: " + name);
  u.page().locator(sel::VIDEO_FILE_INPUT).set_input_files(chosen);
  u.pause(1000, 2000);
  u.call("_dismiss_video_crop_modal");
  u.pause(2000, 3000);
  u.log("已上传主图视频: " + name);
  u.set("_video_uploaded", py::bool_(true));
  return py::none();
}

// One look for the crop dialog; confirmed when it shows. Failures are only logged.
py::object dismiss_video_crop_modal(py::handle self, const Args&) {
  Uploader u(self);
  u.guarded([&] {
    Page page = u.page();
    Locator modal = page.locator(sel::VIDEO_CROP_MODAL);
    if (modal.count() > 0 && modal.is_visible()) {
      u.log("检测到视频裁剪弹窗，点击确认");
      page.locator(sel::VIDEO_CROP_CONFIRM).click({.force = true, .timeout = 5000});
      u.pause(1000, 2000);
    }
  });
  return py::none();
}

// ---- step 14: wait for the video upload ------------------------------------------------------

constexpr int kVideoPolls = 30;

// True once the video field shows the uploaded video or its cover picture (the field's own
// icons do not count), and on a form without the field.
constexpr const char* kVideoShown = R"JS(() => {
  const field = document.querySelector('#basic\\.explanation_video');
  if (!field) return true;
  const video = field.querySelector('video');
  if (video && video.src) return true;
  const img = field.querySelector('img:not([class*="icon"])');
  if (img && img.src) return true;
  return false;
})JS";

py::object step_wait_video_upload(py::handle self, const Args&) {
  Uploader u(self);
  if (!truthy(u.get_or("_video_uploaded", py::bool_(false)))) {
    u.log("未上传视频，跳过等待");
    return py::none();
  }
  for (int i = 1; i <= kVideoPolls; ++i) {
    if (truthy(u.page().evaluate(kVideoShown))) {
      u.log("视频上传已完成");
      return py::none();
    }
    u.log("等待视频上传完成... (" + std::to_string(i) + "/" + std::to_string(kVideoPolls) + ")");
    u.pause(2500, 3500);
  }
  u.log("视频上传等待超时，继续执行");
  return py::none();
}

// ---- step 9: detail images ---------------------------------------------------------------

constexpr int kDetailClearPasses = 50;
constexpr const char* kDetailCounter = R"(span[class*="quick_decoration_v2_num"])";
// True once the counter's number (the digits before its slash) reaches the expected count
// (the argument).
constexpr const char* kDetailCountReached = R"JS((want) => {
  const el = document.querySelector('span[class*="quick_decoration_v2_num"]');
  if (!el) return false;
  const m = (el.textContent || '').match(/(\d+)\//);
  return !!m && parseInt(m[1], 10) >= want;
})JS";

py::object clear_detail_existing(py::handle self, const Args&) {
  Uploader u(self);
  const Clock::time_point start = Clock::now();
  auto finish = [&] { u.log("_clear_detail_existing 耗时: " + seconds_since(start) + "s"); };
  for (int pass = 0; pass < kDetailClearPasses; ++pass) {
    Locator icons = u.page().locator(sel::DETAIL_DELETE_BTN);
    const long long left = icons.count();
    if (left == 0) {
      u.log("详情图已全部删除");
      finish();
      return py::none();
    }
    u.log("删除详情图，剩余 " + std::to_string(left) + " 张");
    try {
      icons.first().click({.force = true, .timeout = 3000});
    } catch (py::error_already_set& e) {
      if (!is_ordinary(e)) throw;
      u.log("删除详情图点击失败: " + error_text(e));
      finish();
      return py::none();
    }
    u.pause(500, 800);
  }
  u.log("详情图删除达到最大轮数，继续执行");
  finish();
  return py::none();
}

// Whether the field took the images: its counter is waited for, then read once. A shortfall
// is only logged.
void confirm_detail_count(const Uploader& u, size_t expected) {
  const std::string want = std::to_string(expected);
  try {
    u.page().wait_for_function(kDetailCountReached, py::int_(expected), 8000);
    u.log("详情图上传确认: 计数已达到 " + want + " 张");
    return;
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
  }
  try {
    Page page = u.page();
    Locator counter = page.locator(kDetailCounter).first();
    if (counter.count() > 0) {
      py::object m = mod(env().re).attr("search")(R"((\d+)/)", pystr(counter.inner_text()));
      if (!m.is_none())
        u.log("详情图上传确认(回退): " + text_of(py::int_(m.attr("group")(1))) + "/" + want);
      else
        u.log("详情图上传确认: 计数文本格式不匹配，可能上传失败");
    } else {
      u.log("详情图上传确认: 未找到计数元素，可能上传失败");
      u.log("  调试: 页面URL=" + prefix(page.url(), 80));
    }
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    u.log("详情图上传确认: 计数检查失败 (" + error_text(e) + ")，可能上传失败");
  }
}

py::object step_upload_details(py::handle self, const Args& a) {
  Uploader u(self);
  py::object path = os_path();
  py::object dir = path.attr("join")(a[0].attr("folder_path"), "详情图");
  if (!truthy(path.attr("isdir")(dir))) {
    u.log("详情图文件夹不存在，跳过");
    return py::none();
  }
  py::list files = paths_in(dir, names_with_ext(dir, image_extensions()));
  if (files.size() == 0) {
    u.log("详情图文件夹为空，跳过");
    return py::none();
  }
  const std::string count = std::to_string(files.size());
  u.log("详情图: 共 " + count + " 张");
  u.call("_clear_detail_existing");
  u.log("上传 " + count + " 张详情图...");
  u.page().locator(sel::DETAIL_FILE_INPUT).set_input_files(files);
  u.log("等待 " + count + " 张详情图出现...");
  confirm_detail_count(u, files.size());
  u.log("详情图上传完成: " + count + " 张");
  return py::none();
}

// ---- steps 10 and 11: white-background and long images -------------------------------------

// A one-image field whose image shows its delete icon only while hovered.
struct ImageField {
  const char* area;
  const char* file_input;
  const char* tag;   // log tag, "[白底图]"
  const char* what;  // the image's name in the log, "白底图"
  std::optional<int> upload_timeout;
  int pause_lo, pause_hi;  // after the upload
};

constexpr ImageField kWhiteBg{sel::WHITE_BG_AREA, sel::WHITE_BG_FILE_INPUT, "[白底图]", "白底图",
                              std::nullopt, 1000, 2000};
constexpr ImageField kLongImage{sel::LONG_IMAGE_AREA, sel::LONG_IMAGE_FILE_INPUT, "[长图]", "长图",
                                10000, 500, 1000};

// Deletes the image the field shows: hover its container, click its delete icon, wait for
// the icon to go. Only the first count may raise; everything after it is only logged.
void delete_shown_image(const Uploader& u, const ImageField& f, Clock::time_point start) {
  const std::string tag = f.tag;
  const std::string icons = std::string(f.area) + R"( i[class*="DeleteIcon"])";
  Page page = u.page();
  const long long n = page.locator(icons).count();
  u.log(tag + " 原" + f.what + "删除图标数量: " + std::to_string(n));
  if (n <= 0) {
    u.log(tag + " 无原" + f.what + "，跳过删除");
    return;
  }
  const std::string hover = std::string(f.area) + R"( [class*="imgContainer"])";
  u.log(tag + " hover wrapper: " + hover);
  try {
    page.locator(hover).first().hover(3000);
    u.pause(300, 500);
    u.log(tag + " 点击删除图标...");
    page.locator(icons).first().click({.timeout = 3000});
    u.pause(500, 1000);
    const bool gone = quietly([&] {
      page.locator(icons).first().wait_for("hidden", 5000);
      u.log(tag + " 原" + f.what + "已删除 (耗时 " + seconds_since(start) + "s)");
    });
    if (!gone)
      u.log(tag + " 删除后图标仍存在: " + std::to_string(page.locator(icons).count()) + "个, 继续");
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    u.log(tag + " 删除失败: " + error_text(e));
  }
}

// Replaces the field's image with `file`; nothing checks that the new image shows.
void replace_image(const Uploader& u, const ImageField& f, py::handle file, Clock::time_point start) {
  const std::string tag = f.tag;
  delete_shown_image(u, f, start);
  u.log(tag + " 开始上传... (耗时 " + seconds_since(start) + "s)");
  u.page().locator(f.file_input).set_input_files(file, f.upload_timeout);
  u.pause(f.pause_lo, f.pause_hi);
  u.log(tag + " 上传完成: " + basename_of(file) + " (总耗时 " + seconds_since(start) + "s)");
}

py::object step_upload_white_bg(py::handle self, const Args& a) {
  Uploader u(self);
  py::object file = u.call("_find_file_containing", a[0].attr("folder_path"), pystr("白底图"),
                           image_extensions());
  if (!truthy(file)) {
    u.log("未找到白底图，跳过");
    return py::none();
  }
  const Clock::time_point start = Clock::now();
  u.log("[白底图] 开始, 文件: " + basename_of(file));
  replace_image(u, kWhiteBg, file, start);
  return py::none();
}

py::object step_upload_long_image(py::handle self, const Args&) {
  Uploader u(self);
  const Clock::time_point start = Clock::now();
  py::object paths = u.get_or("_main_image_paths", py::none());
  if (!truthy(paths)) {
    u.log("[长图] 无主图路径可用，跳过");
    return py::none();
  }
  // The first main image: for a fission copy, the cover its fission index chose.
  py::object image = paths[py::int_(0)];
  u.log("[长图] 开始, 用首图作为长图: " + basename_of(image));
  if (u.page().locator(sel::LONG_IMAGE_AREA).count() == 0) {
    u.log("[长图] 当前类目无长图区域，跳过");
    return py::none();
  }
  replace_image(u, kLongImage, image, start);
  return py::none();
}

// ---- the video aspect-ratio reader -----------------------------------------------------------

// str(OSError(err, strerror(err), path)): the interpreter's own wording of a failed open.
std::string os_error_text(int err, py::handle path) {
  py::object os_error = py::module_::import("builtins").attr("OSError");
  return text_of(os_error(err, mod(env().os).attr("strerror")(err), path));
}

py::object get_video_aspect_ratio(py::handle, const Args& a) {
  py::str path = arg_str(a[0], "video_path");
  py::object logger = import_from(import("app.utils.logger"), "get_logger")();
  const std::string head = "  [视频检测] " + basename_of(path);
  auto info = [&](const std::string& rest) { logger.attr("info")(pystr(head + rest)); };
  try {
    py::bytes fs_path = mod(env().os).attr("fsencode")(path);
    return py::float_(video::aspect_ratio(std::string(fs_path), info));
  } catch (const video::ReadError& e) {
    info(": 异常 - " + (e.err ? os_error_text(e.err, path) : std::string(e.what())));
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    info(": 异常 - " + error_text(e));
  }
  return py::float_(0.0);
}

}  // namespace

void add_media(ClassBuilder& cb) {
  cb.method("_step_upload_main_video", {P("product")}, step_upload_main_video,
            "Step 8: upload the product's first 9:16 video (platform-named ones first).");
  cb.method("_step_upload_white_bg", {P("product")}, step_upload_white_bg,
            "Step 10: replace the white-background image with the product's, when it has one.");
  cb.method("_step_upload_long_image", {P("product")}, step_upload_long_image,
            "Step 11: the first main image becomes the long image, where the form has one.");
  cb.method("_step_upload_details", {P("product")}, step_upload_details,
            "Step 9: replace the detail images with the product's detail-image folder.");
  cb.method("_clear_detail_existing", {}, clear_detail_existing,
            "Delete the detail images the form shows, one per pass.");
  cb.method("_step_wait_video_upload", {}, step_wait_video_upload,
            "Step 14: wait until the video field shows the uploaded video.");
  cb.static_method("_get_video_aspect_ratio", {P("video_path")}, get_video_aspect_ratio,
                   "Width / height of an MP4 or MOV file's first video track; 0.0 when unknown.");
  cb.method("_dismiss_video_crop_modal", {}, dismiss_video_crop_modal,
            "Confirm the crop-video dialog when it shows.");
}

}  // namespace korvo
