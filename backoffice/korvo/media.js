// Media fields of the second platform's publish form: main video (with its crop dialog),
// detail images with their upload counter, white-background and long images.
//
// Knobs:
//   video_field         true (default) | false: the category's form has no video field
//   video_crop          false (default) | true: a new video opens the crop dialog; the field
//                       takes the video once 确定 is clicked
//   video_shows         "video" (default) | "cover" (a picture of it) | "never": what the field
//                       shows for a video it took
//   video_shown_after   n (default 0): the video (or cover) reports its address only from the
//                       (n + 1)th look on, as an upload that finishes late
//   details_preset      n (default 0): detail images the form already shows
//   detail_delete       "ok" (default) | "stuck" (a click removes nothing) | "hidden" (the
//                       delete icons are not shown, so they cannot be clicked)
//   detail_drop         k (default 0): the field drops the last k images of each upload
//   detail_counter      "count" (default, "n/20") | "garbled" (no number before the slash) |
//                       "missing" (no counter element)
//   white_bg_preset, long_image_preset
//                       n (default 0): images the field already shows; each shows its delete
//                       icon only while its container is hovered
//   white_bg_delete, long_image_delete
//                       "ok" (default) | "stuck": whether the icon's click removes the image
//   white_bg_wrapper, long_image_wrapper
//                       true (default) | false: images sit in no hoverable container
//   long_image_field    true (default) | false: the category's form has no long-image field
//
// Recorded: files.video / details / white_bg / long_image (names received),
// deleted.details / white_bg / long_image (names removed), clicks.video_crop_confirm.
(function () {
  const $ = (sel) => document.querySelector(sel);
  const knob = SIM.knob;
  const state = SIM.state;
  state.deleted = state.deleted || {};

  function noteDeleted(field, name) {
    state.deleted[field] = (state.deleted[field] || []).concat([name]);
  }

  // A picture standing for an image file (its name kept on the element).
  function picture(name, file) {
    const img = document.createElement("img");
    img.alt = name;
    img.src = file ? URL.createObjectURL(file) : "/static/icon.svg";
    return img;
  }

  // ---- main video -------------------------------------------------------------------------
  const videoField = document.getElementById("basic.explanation_video");
  const videoInput = videoField.querySelector('input[type="file"]');
  const crop = $("#video-crop");
  let pendingVideo = null;

  // The element reports its address only once it was looked at `after` times.
  function lateSrc(el, src, after) {
    let looks = 0;
    Object.defineProperty(el, "src", {
      configurable: true,
      get() {
        looks += 1;
        return looks > after ? src : "";
      },
    });
  }

  function takeVideo(file) {
    const preview = videoField.querySelector(".video-preview");
    preview.innerHTML = "";
    const mode = knob("video_shows", "video");
    if (mode === "never") return;
    const el = document.createElement(mode === "cover" ? "img" : "video");
    el.className = mode === "cover" ? "video-cover" : "";
    lateSrc(el, URL.createObjectURL(file), knob("video_shown_after", 0));
    preview.appendChild(el);
  }

  if (!knob("video_field", true)) videoField.remove();
  SIM.recordFiles(videoInput, "video", (files) => {
    if (!files.length) return;
    if (knob("video_crop", false)) {
      pendingVideo = files[0];
      crop.style.display = "block";
    } else {
      takeVideo(files[0]);
    }
  });
  crop.querySelector('[data-tracking-viewid="make_sure"]').addEventListener("click", () => {
    SIM.click("video_crop_confirm");
    crop.style.display = "none";
    if (pendingVideo) takeVideo(pendingVideo);
    pendingVideo = null;
  });

  // ---- detail images ----------------------------------------------------------------------
  const details = $(".decoration-container .detail-images");
  const counter = $('.decoration-container span[class*="quick_decoration_v2_num"]');
  const counterMode = knob("detail_counter", "count");
  if (counterMode === "missing") counter.remove();

  function updateCounter() {
    const n = details.children.length;
    counter.textContent = counterMode === "garbled" ? "已上传 " + n + " 张 / 共20张" : n + "/20";
  }

  function addDetail(name, file) {
    const item = document.createElement("div");
    item.className = "detail-img";
    item.dataset.name = name;
    item.appendChild(picture(name, file));
    const icon = document.createElement("i");
    icon.className = "DeleteIcon_v2_delete__kLVDO";
    if (knob("detail_delete", "ok") === "hidden") icon.style.display = "none";
    icon.addEventListener("click", () => {
      if (knob("detail_delete", "ok") === "stuck") return;
      item.remove();
      noteDeleted("details", name);
      updateCounter();
    });
    item.appendChild(icon);
    details.appendChild(item);
  }

  for (let i = 1; i <= knob("details_preset", 0); i += 1) addDetail("旧详情" + i + ".jpg");
  updateCounter();
  SIM.recordFiles($('.decoration-container input[type="file"]'), "details", (files) => {
    const kept = files.slice(0, Math.max(0, files.length - knob("detail_drop", 0)));
    kept.forEach((f) => addDetail(f.name, f));
    updateCounter();
  });

  // ---- white-background and long images ----------------------------------------------------
  function oneImageField(area, key) {
    const box = area.querySelector(".one-image");
    const add = (name, file) => {
      const holder = knob(key + "_wrapper", true) ? document.createElement("div") : box;
      if (holder !== box) {
        holder.className = "index-module_imgContainer__x7Kp2";
        box.appendChild(holder);
      }
      holder.appendChild(picture(name, file));
      const icon = document.createElement("i");
      icon.className = "DeleteIcon_v2_deleteIcon__m3N4p";
      icon.addEventListener("click", () => {
        if (knob(key + "_delete", "ok") === "stuck") return;
        if (holder === box) box.innerHTML = "";
        else holder.remove();
        noteDeleted(key, name);
      });
      holder.appendChild(icon);
    };
    for (let i = 1; i <= knob(key + "_preset", 0); i += 1) add("旧" + key + i + ".jpg");
    SIM.recordFiles(area.querySelector('input[type="file"]'), key, (files) => {
      files.forEach((f) => add(f.name, f));
    });
  }

  oneImageField($('[data-tracking-impr-viewid="upload_white_bg_img"]'), "white_bg");
  const longArea = $('[data-tracking-impr-viewid="upload_long_img"]');
  if (knob("long_image_field", true)) oneImageField(longArea, "long_image");
  else longArea.remove();
})();
