// Step 11: one value of the first spec type per SKU image, each with its square preview image;
// and the spec-area helpers it relies on: leaving the smart assistant, emptying the first spec
// type, closing the effect-preview popup, dropping a half-made value, creating a spec type,
// switching spec images on and uploading a value's preview.
#include "vexlo/spec_page.hpp"

namespace vexlo {
using namespace py::literals;
namespace {

std::string num(long long n) { return std::to_string(n); }
std::string quoted_name(py::handle name) { return "spec '" + text_of(name) + "'"; }

// ---- housekeeping --------------------------------------------------------------------------

py::object switch_to_manual_spec(py::handle self, const Args&) {
  Uploader u(self);
  try {
    Locator panel = u.page().locator(sel::SPEC_SMART_ASSISTANT);
    if (panel.count() > 0 && panel.is_visible()) {
      u.log("检测到智能填写助手面板，切换到手动填写模式...");
      u.page().locator(sel::SPEC_SWITCH_MANUAL_BTN).click({.timeout = 5000});
      u.log("已点击切换手动填写，等待智能面板消失...");
      panel.wait_for("hidden", 10000);
      u.log("手动填写模式已激活");
      u.pause(800, 1200);
    } else {
      u.log("已经是手动填写模式或无需切换");
    }
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    u.log("切换手动填写模式异常: " + error_text(e));
  }
  return py::none();
}

// The first spec type's name and its and the whole page's value delete controls.
constexpr const char* kFirstSpecStatusJs = R"JS(() => {
  const first = Array.from(document.querySelectorAll('.ecom-g-space-item'))
    .find((el) => el.querySelector('.style_specName__s1kNE'));
  const sel = 'span[data-kora="删除规格值"]';
  if (!first) return { found: false, globalBtns: 0, firstItemBtns: 0 };
  const name = first.querySelector('.style_specName__s1kNE');
  return {
    found: true,
    firstSpecName: name ? name.textContent : '',
    firstItemBtns: first.querySelectorAll(sel).length,
    globalBtns: document.querySelectorAll(sel).length,
  };
})JS";

// Clicks the first value delete control of the first spec type through the page.
constexpr const char* kFirstSpecDeleteJs = R"JS(() => {
  const first = Array.from(document.querySelectorAll('.ecom-g-space-item'))
    .find((el) => el.querySelector('.style_specName__s1kNE'));
  const btn = first && first.querySelector('span[data-kora="删除规格值"]');
  if (!btn) return false;
  btn.click();
  return true;
})JS";

constexpr int kClearRounds = 30;

// Logs the first spec type's state for pass `p`; answers whether it is empty (or absent).
bool first_type_emptied(const Uploader& u, int p) {
  py::object info = u.page().evaluate(kFirstSpecStatusJs);
  u.log("_clear[" + num(p) + "]: spec='" + text_of(dict_get(info, "firstSpecName", pystr(""))) +
        "' firstBtns=" + text_of(dict_get(info, "firstItemBtns", py::none())) +
        " global=" + text_of(dict_get(info, "globalBtns", py::none())));
  const bool found = truthy(dict_get(info, "found", py::none()));
  if (found && !dict_get(info, "firstItemBtns", py::none()).equal(py::int_(0))) return false;
  u.log(found ? "_clear: 第一个规格类型已清空" : "_clear: 未找到规格类型容器");
  return true;
}

py::object clear_first_spec_type(py::handle self, const Args&) {
  Uploader u(self);
  for (int p = 0; p < kClearRounds; ++p) {
    if (first_type_emptied(u, p)) return py::none();
    Locator hover_target = first_spec_container(u.page()).locator(kSpecValueContent).first();
    try {
      hover_target.hover(3000);
      u.pause(200, 400);
    } catch (py::error_already_set& e) {
      if (!is_ordinary(e)) throw;
      u.log("_clear hover failed: " + error_text(e));
    }
    u.log("_clear JS click: " + text_of(u.page().evaluate(kFirstSpecDeleteJs)));
    u.pause(500, 800);
  }
  // The last pass may have taken the last value: look once more before giving up.
  if (first_type_emptied(u, kClearRounds)) return py::none();
  raise_runtime("Failed to clear first spec type after " + num(kClearRounds) + " rounds");
}

py::object dismiss_preview_popup(py::handle self, const Args&) {
  Uploader u(self);
  u.guarded([&] {
    u.page().press("Escape");
    u.pause(100, 200);
    u.log("dismiss_preview: pressed Escape");
  });
  u.guarded([&] {
    Locator close = u.page().locator(sel::SPEC_PREVIEW_POPUP_CLOSE).first();
    if (close.count() == 0) return;
    u.guarded([&] {
      if (!close.is_visible()) return;
      close.click({.force = true, .timeout = 2000});
      u.log("dismiss_preview: clicked close button");
      u.pause(300, 500);
    });
  });
  return py::none();
}

// Drops the last value of the first spec type (only there: values of other types, and of
// other SKUs, are not this attempt's).
py::object delete_last_spec(py::handle self, const Args&) {
  Uploader u(self);
  try {
    Locator buttons = first_spec_container(u.page()).locator(kValueDelete);
    if (buttons.count() > 0 && buttons.last().is_visible()) {
      buttons.last().click({.force = true, .timeout = 3000});
      u.log("_delete_last_spec: deleted last spec value");
      u.pause(500, 800);
      return py::bool_(true);
    }
    u.log("_delete_last_spec: no spec delete button found");
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    u.log("_delete_last_spec failed: " + error_text(e));
  }
  return py::bool_(false);
}

// ---- spec types and the spec-image switch ------------------------------------------------

constexpr const char* kUnnamedTypeSelect =
    ".style_skuNameBox__mC883 .ecom-g-select:has(.ecom-g-select-selection-placeholder)";
constexpr const char* kTypeNameInput = R"(input[placeholder="请输入规格类型"])";
constexpr const char* kTypeNameInputFallback = ".styles_skuNameInput__eV89r";

py::object create_spec_type(py::handle self, const Args& a) {
  py::str spec_name = arg_str(a[0], "spec_name");
  Uploader u(self);
  return py::bool_(attempt(u, "_create_spec_type_vx", [&] {
    Page page = u.page();
    Locator add_btn = page.locator(sel::SPEC_ADD_TYPE_BTN);
    if (!(add_btn.count() > 0 && add_btn.is_visible())) {
      u.log("_create_spec_type_vx: add-button not found");
      return false;
    }
    add_btn.click({.force = true, .timeout = 5000});
    u.log("_create_spec_type_vx: clicked add-button");
    u.pause(800, 1200);

    Locator select = page.locator(kUnnamedTypeSelect);
    if (select.count() == 0) {
      u.log("_create_spec_type_vx: select dropdown not found");
      return false;
    }
    select.last().click({.force = true, .timeout = 3000});
    u.log("_create_spec_type_vx: clicked select to open dropdown");
    u.pause(500, 800);

    Locator create_link = page.locator(sel::SPEC_POPUP_CREATE_LINK);
    if (!quietly([&] { create_link.wait_for("visible", 5000); })) {
      u.log("_create_spec_type_vx: create-link not found");
      return false;
    }
    create_link.click({.force = true, .timeout = 3000});
    u.log("_create_spec_type_vx: clicked create-link");
    u.pause(400, 700);

    Locator name_inp = page.locator(kTypeNameInput);
    if (name_inp.count() == 0) name_inp = page.locator(kTypeNameInputFallback);
    name_inp.fill(text_of(spec_name), 3000);
    u.log("_create_spec_type_vx: filled name=" + text_of(spec_name));
    u.pause(200, 400);

    page.locator(sel::SPEC_POPUP_CONFIRM).click({.force = true, .timeout = 3000});
    u.log("_create_spec_type_vx: clicked confirm");
    u.pause(300, 500);
    return true;
  }));
}

py::object enable_spec_image(py::handle self, const Args&) {
  Uploader u(self);
  return py::bool_(attempt(u, "_enable_spec_image_vx", [&] {
    Locator sw = u.page().locator(sel::SPEC_IMAGE_SWITCH);
    if (sw.count() == 0) {
      u.log("_enable_spec_image_vx: switch not found");
      return false;
    }
    std::optional<std::string> aria = sw.get_attribute("aria-checked");
    u.log("_enable_spec_image_vx: aria-checked=" + aria.value_or("None"));
    if (aria == "false") {
      sw.click({.force = true, .timeout = 3000});
      u.log("_enable_spec_image_vx: clicked to enable");
      u.pause(500, 800);
    } else {
      u.log("_enable_spec_image_vx: already enabled");
    }
    return true;
  }));
}

// ---- preview upload ----------------------------------------------------------------------

// The images shown in the values' preview boxes.
constexpr const char* kPreviewImageCountJs =
    R"JS(() => document.querySelectorAll('[class*="style_imgUpload"] img').length)JS";

// Whether the preview boxes now show more images than `preCount`, with their distribution.
constexpr const char* kPreviewVerifyJs = R"JS((preCount) => {
  const boxes = Array.from(document.querySelectorAll('[class*="style_imgUpload"]'));
  let total = 0;
  const dist = [];
  boxes.forEach((box, i) => {
    const n = box.querySelectorAll('img').length;
    total += n;
    if (n > 0) dist.push('box' + i + ':' + n);
  });
  return { total: total, preCount: preCount, increased: total > preCount, boxes: boxes.length,
           imgDist: dist.join(',') };
})JS";

constexpr int kVerifyPolls = 100;

py::object upload_spec_preview(py::handle self, const Args& a) {
  py::object img_path = arg_str(a[0], "img_path");
  const py::int_ retries = arg_int(a[1], "max_retries");
  // Any integer the host passes: the number of tries is written as the interpreter adds it,
  // and the loop never counts past its bound.
  const std::string tries = text_of(add(retries, py::int_(1)));
  const long long max_retries = to_ll(retries);
  Uploader u(self);
  const std::string fname = text_of(os_path().attr("basename")(img_path));

  u.guarded([&] { u.page().wait_for_selector(sel::SPEC_PREVIEW_UPLOAD, "attached", 10000); });
  u.pause(200, 300);

  for (long long attempt_no = 0; attempt_no <= max_retries; ++attempt_no) {
    const std::string attempt_text = std::to_string(static_cast<unsigned long long>(attempt_no) + 1);
    Page page = u.page();
    Locator inputs = page.locator(sel::SPEC_PREVIEW_UPLOAD);
    u.log("spec_preview: " + num(inputs.count()) + " file inputs found, attempt " +
          attempt_text + "/" + tries);
    Locator file_input = inputs.last();
    file_input.wait_for("attached", 5000);
    py::object pre = page.evaluate(kPreviewImageCountJs);
    u.log("spec_preview: pre-upload img count = " + text_of(pre));
    // The padded path replaces the original: a square copy pads to itself on a later try.
    img_path = u.call("_pad_single_image", img_path);
    file_input.set_input_files(img_path);

    py::object result;
    bool increased = false;
    {
      WaitScope waiting;
      for (int round = 0; round < kVerifyPolls && !increased; ++round) {
        u.pause(90, 110);
        result = page.evaluate(kPreviewVerifyJs, pre);
        increased = truthy(dict_get(result, "increased", py::none()));
      }
      if (!increased) {
        result = page.evaluate(kPreviewVerifyJs, pre);
        increased = truthy(dict_get(result, "increased", py::none()));
      }
    }
    const std::string total = text_of(dict_get(result, "total", py::none()));
    u.log("spec_preview verify: boxes=" + text_of(dict_get(result, "boxes", py::none())) +
          " imgs=" + total + " (pre=" + text_of(pre) + ") dist=[" +
          text_of(dict_get(result, "imgDist", pystr(""))) + "]");
    if (increased) {
      u.log("spec_preview: " + fname + " uploaded OK");
      return py::bool_(true);
    }
    u.log("spec_preview: " + fname + " verify failed (total=" + total + ", pre=" + text_of(pre) +
          "), retry " + attempt_text + "/" + tries);
    u.pause(500, 1000);
    if (attempt_no == max_retries) break;  // the last try: no count past the bound
  }
  u.log("spec_preview: " + fname + " MAY have failed after " + tries + " attempts");
  return py::bool_(false);
}

// ---- step 11 -------------------------------------------------------------------------------

// Fixed layers 4 px from the right edge at z-index 1000 cover the spec area's controls.
constexpr const char* kPopupHideCss =
    R"CSS([style*="z-index: 1000"][style*="position: fixed"][style*="right: 4px"] { display: none !important; })CSS";

// Smart SKU is on when the settings say so, else when the spec template's first spec does.
bool smart_sku_on(py::handle settings, py::handle product) {
  if (settings_smart_sku(settings)) return true;
  std::optional<py::object> first = first_template_spec(product);
  return first && truthy(dict_get(*first, "smart_sku", py::bool_(false)));
}

// The name of the spec template's first spec; "" when it cannot be read.
py::object first_template_spec_name(const Uploader& u, py::handle product) {
  py::object name = pystr("");
  try {
    if (std::optional<py::object> first = first_template_spec(product))
      name = dict_get(*first, "name", pystr(""));
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    u.log("read template for first spec name failed: " + error_text(e));
  }
  return name;
}

// Fails the step: `why` followed by the values of the SKU images that did not get one.
[[noreturn]] void values_not_created(const std::string& why, py::handle values) {
  raise_runtime(why + "规格值未创建: " + repr_of(values));
}

// The value names of every SKU image.
py::list all_value_names(const Uploader& u, const SkuImages& sku) {
  py::list names;
  for (py::handle file_name : sku.names) names.append(u.call("_extract_sku_name", file_name));
  return names;
}

// Empties the first spec type, or creates it (with spec images) when the form has none. A
// form that cannot gain the type fails the step: none of the images can get its value.
void prepare_first_spec_type(const Uploader& u, py::handle product, const SkuImages& sku) {
  py::object count = u.page().evaluate(kSpecTypeCountJs);
  u.log("_step_handle_specs: existing spec containers = " + text_of(count));
  const bool create = !truthy(count);
  u.log("[DIAG] has_spec_containers=" + text_of(count) + ", branch=" +
        (create ? "create" : "clear+reuse"));
  if (!create) {
    u.call("_clear_first_spec_type");
    return;
  }
  u.log("_step_handle_specs: no spec containers, creating first spec type");
  py::object name = first_template_spec_name(u, product);
  if (!truthy(name)) {
    u.log("_step_handle_specs: cannot determine first spec name, cannot create");
    values_not_created("无法确定首个规格类型的名称，", all_value_names(u, sku));
  }
  u.log("_step_handle_specs: creating first spec type '" + text_of(name) + "'");
  if (!truthy(u.call("_create_spec_type_vexlo", name))) {
    u.log("_step_handle_specs: create spec type failed");
    values_not_created("规格类型 '" + text_of(name) + "' 创建失败，", all_value_names(u, sku));
  }
  u.log("_step_handle_specs: created spec type '" + text_of(name) + "'");
  u.set("_manual_spec_mode", py::bool_(true));
  u.call("_enable_spec_image_vexlo");
  u.log("_step_handle_specs: spec image switch handled");
}

// Whether the user chose to skip the value in the creation just made.
bool skipped_by_user(const Uploader& u, py::handle name) {
  if (u.get_or(kSkippedValueAttr, py::none()).is_none()) return false;
  u.log(quoted_name(name) + " skipped by user");
  return true;
}

// After an attempt that did not bring the value with its preview box: what it added to the
// first type, and only that, is dropped, so that no later attempt or road adds the value a
// second time; the pause comes before a next attempt. Answers whether the first type is back
// as the attempt found it.
bool undo_attempt(const Uploader& u, long long values_before, bool pause) {
  if (first_type_value_count(u) > values_before) u.call("_delete_last_spec");
  if (pause) u.pause(800, 1200);
  return first_type_value_count(u) <= values_before;
}

constexpr int kAttempts = 3;

// How one SKU image ended.
enum class Outcome {
  done,           // its value is on the form with its image (or has no preview box), or the
                  // user chose to skip it
  not_created,    // neither the attempts nor the fallback brought its value about
  image_missing,  // its value is on the form, its preview box took no image
  stopped,        // the user answered "stop" on it
};

// One SKU image: its value created (three attempts, then the fallback) and its preview
// uploaded. The value goes onto the form once, whichever road makes it: an attempt that does
// not bring it with its preview box is undone before the next one, and what cannot be undone
// is the value made. A value the form shows without a preview box takes no image.
Outcome build_value(const Uploader& u, py::handle name, py::handle img_path) {
  bool confirmed = false;  // the value is on the form with its preview box
  auto create = [&](const char* method) {
    u.set(kSkippedValueAttr, py::none());
    return truthy(u.call(method, name));
  };

  for (int a = 0; a < kAttempts; ++a) {
    const std::string round = " (round " + num(a + 1) + "/3)";
    u.call("_dismiss_preview_popup");
    if (!confirmed) {
      const long long before = preview_input_count(u);
      const long long values_before = first_type_value_count(u);
      u.log("[DIAG] before _try_direct_spec_input: _manual_spec_mode=" +
            text_of(u.get_or("_manual_spec_mode", pystr("NOT_SET"))));
      const bool created = create("_try_direct_spec_input");
      if (stop_answered(u)) return Outcome::stopped;
      if (created && skipped_by_user(u, name)) return Outcome::done;
      if (!created) {
        u.log(quoted_name(name) + " creation failed" + round);
      } else {
        u.pause(300, 500);
        confirmed = preview_input_count(u) > before;
        if (!confirmed)
          u.log(quoted_name(name) + " DOM not confirmed (inputs unchanged: " + num(before) + "), retry");
      }
      if (!confirmed) {
        if (undo_attempt(u, values_before, a < kAttempts - 1)) continue;
        // The form keeps what the attempt added: that is the value.
        confirmed = preview_input_count(u) > before;
        if (!confirmed) {
          u.log(quoted_name(name) + " kept on the form without a preview box, upload skipped");
          return Outcome::done;
        }
      }
    }
    if (truthy(u.call("_upload_spec_preview", img_path))) {
      u.pause(300, 300);
      return Outcome::done;
    }
    u.log(quoted_name(name) + " upload verify failed" + round);
  }

  // A value that exists already only needs its preview; creating it again would add a
  // second value of the same name. A value the fallback does not bring about with its own
  // preview box gets no upload: the newest preview box then belongs to another value. The
  // value itself counts as made when the first type holds one more value (a form whose spec
  // images are off shows no preview box for it).
  bool created = true, previewed = true;
  if (confirmed) {
    u.log(quoted_name(name) + " upload failed after 3 retries, trying fallback upload");
  } else {
    u.log(quoted_name(name) + " failed after 3 retries, trying dropdown fallback");
    const long long before = preview_input_count(u);
    const long long values_before = first_type_value_count(u);
    create("_do_dropdown_spec_flow");
    if (stop_answered(u)) return Outcome::stopped;
    if (skipped_by_user(u, name)) return Outcome::done;
    previewed = preview_input_count(u) > before;
    created = previewed || first_type_value_count(u) > values_before;
    if (!created) u.log(quoted_name(name) + " fallback created no value, upload skipped");
    else if (!previewed) u.log(quoted_name(name) + " fallback value has no preview box, upload skipped");
  }
  bool uploaded = true;
  if (previewed) {
    uploaded = truthy(u.call("_upload_spec_preview", img_path));
    u.log(quoted_name(name) + (uploaded ? " fallback upload OK" : " fallback upload FAILED"));
  }
  u.call("_wait_for_page_stable", "timeout_ms"_a = 10000);
  if (!created) return Outcome::not_created;
  return uploaded ? Outcome::done : Outcome::image_missing;
}

// Fails the step naming the values not created and the images whose preview box took none.
void raise_if_unfinished(py::handle missing_values, py::handle missing_images) {
  std::string msg;
  if (py::len(missing_values) > 0) msg = "规格值未创建: " + repr_of(missing_values);
  if (py::len(missing_images) > 0)
    msg += (msg.empty() ? "" : "；") + std::string("规格图片未上传: ") + repr_of(missing_images);
  if (!msg.empty()) raise_runtime(msg);
}

py::object step_handle_specs(py::handle self, const Args& a) {
  py::handle product = a[0], settings = a[1];
  Uploader u(self);
  // The user's stop ends the run: a retry of the step does nothing more.
  if (spec_step_stopped(u)) return py::none();
  u.set("_manual_spec_mode", py::bool_(false));
  py::object folder_path = product.attr("folder_path");
  u.call("_switch_to_manual_spec");

  if (!smart_sku_on(settings, product)) {
    u.log("智能识别SKU未开启（上传设置和规格模板均未勾选），跳过规格处理");
    return py::none();
  }
  std::optional<SkuImages> sku = sku_images(u, folder_path);
  if (!sku) return py::none();
  prepare_first_spec_type(u, product, *sku);

  // The handle add_style_tag answers is not needed: released at once.
  u.page().add_style_tag(kPopupHideCss);
  u.log("[CSS] injected popup-hide rule");

  // Every image is tried before the step fails on the values it could not create and the
  // images that did not go in (the driver's retry then runs the whole step again, which
  // empties the first type and makes every value anew).
  py::list missing_values, missing_images;
  for (py::handle file_name : sku->names) {
    py::object name = u.call("_extract_sku_name", file_name);
    const Outcome outcome = build_value(u, name, os_path().attr("join")(sku->folder, file_name));
    if (outcome == Outcome::not_created) missing_values.append(name);
    if (outcome == Outcome::image_missing) missing_images.append(file_name);
    // The run ends here as a stop, also when the request is withdrawn before the next step.
    if (outcome == Outcome::stopped || note_stop_request(u)) {
      u.log("spec loop: user stopped");
      return py::none();
    }
  }
  raise_if_unfinished(missing_values, missing_images);
  return py::none();
}

}  // namespace

void add_spec_builder(ClassBuilder& cb) {
  cb.method("_step_handle_specs", {P("product"), P("settings", py::none())}, step_handle_specs,
            "Step 11: one value of the first spec type per SKU image, each with its preview.");
  cb.method("_switch_to_manual_spec", {}, switch_to_manual_spec,
            "Leave the smart spec assistant for manual entry when it shows.");
  cb.method("_clear_first_spec_type", {}, clear_first_spec_type,
            "Delete every value of the first spec type; raise when it stays filled.");
  cb.method("_dismiss_preview_popup", {}, dismiss_preview_popup,
            "Close the effect-preview popup (Escape, then its close control).");
  cb.method("_delete_last_spec", {}, delete_last_spec,
            "Delete the last value of the first spec type.");
  cb.method("_create_spec_type_vexlo", {P("spec_name")}, create_spec_type,
            "Add a spec type named spec_name to the form.");
  cb.method("_enable_spec_image_vexlo", {}, enable_spec_image,
            "Switch the form's spec images on.");
  cb.method("_upload_spec_preview", {P("img_path"), P("max_retries", 6)}, upload_spec_preview,
            "Upload the square copy of an image as the newest value's preview, verified.");
}

void add_specs(ClassBuilder& cb) {
  add_spec_builder(cb);
  add_spec_values(cb);
  add_template_specs(cb);
}

}  // namespace vexlo
