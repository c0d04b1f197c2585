// Publish form of the first platform.
//
// Knobs:
//   publish          "text" (default) | "text_hidden" | "redirect" | "redirect_create" | "none"
//                    what the back office does once the product is submitted
//   publish_delay_ms delay before that outcome (default 0)
//   confirm          "none" (default) | "visible" | "hidden": confirmation dialog after the click
//   notify           false (default) | true: a notification whose continue button must be
//                    clicked before the product is submitted
//   spec_area        "visible" (default) | "hidden" | "absent"
//   loading_ms       a loading indicator (.ecom-g-spin) is shown for this long after load
//   required_only    "on" (default) | "off" | "stuck" (clicks do not turn it off) |
//                    "no_attr" (no aria-checked attribute) | "absent": the required-only switch
//   preset           {field id: count} images (a video for 主图视频) the form already shows,
//                    e.g. {"主图3:4": 2, "商品详情": 20}
//   absent           field ids ([attr-field-id]) missing from the form, e.g. ["货号"]
//   hangtag_inputs   number of file inputs in the hang-tag field (default 1)
//
// Recorded: ready (the page script ran to its end), values (title, short_title, product_code, price, stock, category from the
// pre-publish page, "attr:<name>" per attribute), files[field id] (uploaded names),
// deleted[field id] (names of the images removed), clicks (required_only, delete:<field id>,
// ...), log.
(function () {
  const $ = (sel) => document.querySelector(sel);
  const knob = SIM.knob;
  const state = SIM.state;

  const field = (id) =>
    Array.from(document.querySelectorAll("[attr-field-id]")).find((el) => el.getAttribute("attr-field-id") === id);
  for (const id of knob("absent", [])) {
    const el = field(id);
    if (el) el.remove();
  }
  state.values.category = new URLSearchParams(location.search).get("cat");

  const inputs = { "#pg-title-input": "title", "#short-title": "short_title", "#product-code": "product_code",
                   "#price": "price", "#stock": "stock" };
  for (const [sel, name] of Object.entries(inputs)) if ($(sel)) SIM.controlled($(sel), name);

  // ---- required-only switch ---------------------------------------------------------------
  const sw = $("#required-only");
  const swMode = knob("required_only", "on");
  if (swMode === "absent") sw.remove();
  if (swMode === "off") sw.setAttribute("aria-checked", "false");
  if (swMode === "no_attr") sw.removeAttribute("aria-checked");
  sw.addEventListener("click", () => {
    SIM.click("required_only");
    if (swMode === "stuck") return;
    sw.setAttribute("aria-checked", sw.getAttribute("aria-checked") === "true" ? "false" : "true");
  });

  // ---- attributes -------------------------------------------------------------------------
  document.querySelectorAll(".attr-item input.ecom-g-input").forEach((input) => {
    SIM.controlled(input, "attr:" + input.closest("[attr-field-id]").getAttribute("attr-field-id"));
  });
  const dropdowns = [];
  document.querySelectorAll(".attr-item .ecom-g-select").forEach((select) => {
    const key = "attr:" + select.closest("[attr-field-id]").getAttribute("attr-field-id");
    const multiple = select.classList.contains("ecom-g-select-multiple");
    const selector = select.querySelector(".ecom-g-select-selector");
    const dropdown = document.createElement("div");
    dropdown.className = "ecom-g-select-dropdown ecom-g-select-dropdown-hidden";
    dropdowns.push(dropdown);
    let chosen = [];
    const render = () => {
      selector.textContent = chosen.join("、");
      state.values[key] = multiple ? chosen.slice() : chosen[0] || "";
      dropdown.querySelectorAll(".ecom-g-select-item-option").forEach((o) =>
        o.classList.toggle("ecom-g-select-item-option-selected", chosen.includes(o.title)));
    };
    const close = () => dropdown.classList.add("ecom-g-select-dropdown-hidden");
    for (const text of select.dataset.options.split("|")) {
      const option = document.createElement("div");
      option.className = "ecom-g-select-item-option";
      option.title = text;
      option.textContent = text;
      option.addEventListener("click", () => {
        if (!multiple) {
          chosen = [text];
          close();
        } else {
          chosen = chosen.includes(text) ? chosen.filter((c) => c !== text) : chosen.concat([text]);
        }
        render();
      });
      dropdown.appendChild(option);
    }
    selector.addEventListener("mousedown", () => {
      const opening = dropdown.classList.contains("ecom-g-select-dropdown-hidden");
      dropdowns.forEach((d) => d.classList.add("ecom-g-select-dropdown-hidden"));
      if (opening) dropdown.classList.remove("ecom-g-select-dropdown-hidden");
    });
    document.body.appendChild(dropdown);
    render();
  });
  const hangTag = field("吊牌图");
  if (hangTag) {
    const count = knob("hangtag_inputs", 1);
    const input = hangTag.querySelector("input[type=file]");
    if (count === 0) input.remove();
    for (let i = 1; i < count; i += 1) hangTag.appendChild(input.cloneNode());
    hangTag.querySelectorAll("input[type=file]").forEach((el) => SIM.recordFiles(el, "吊牌图"));
  }

  // ---- upload fields ----------------------------------------------------------------------
  state.deleted = {};
  const ICON_DELETE = '<svg width="16" height="16"><use href="#icon-shanchu"></use></svg>删除';
  function removeItem(id, item) {
    item.remove();
    SIM.click("delete:" + id);
    state.deleted[id] = (state.deleted[id] || []).concat([item.dataset.name]);
  }

  // White-background image: its delete action sits in a popover shown while the image is
  // hovered (and while the pointer is on the popover itself).
  const popover = $("#white-popover");
  let popoverTarget = null;
  let hideTimer = null;
  const hidePopover = () => {
    popover.classList.add("ecom-g-popover-hidden");
    popoverTarget = null;
  };
  const hideSoon = () => {
    clearTimeout(hideTimer);
    hideTimer = setTimeout(hidePopover, 100);
  };
  popover.addEventListener("mouseenter", () => clearTimeout(hideTimer));
  popover.addEventListener("mouseleave", hideSoon);
  popover.querySelector(".index-module_actionAfter__MtUIB").addEventListener("click", () => {
    if (popoverTarget) removeItem("白底图", popoverTarget);
    hidePopover();
  });

  function addImage(id, name) {
    const item = document.createElement("div");
    item.className = "index-module_imgWrapper__xOFF7";
    item.dataset.name = name;
    const img = document.createElement("img");
    img.alt = name;
    item.appendChild(img);
    if (id === "白底图") {
      item.addEventListener("mouseenter", () => {
        clearTimeout(hideTimer);
        popoverTarget = item;
        popover.classList.remove("ecom-g-popover-hidden");
      });
      item.addEventListener("mouseleave", hideSoon);
    } else {
      const del = document.createElement("div");
      del.className = "index-module_actionAfter__MtUIB";
      del.innerHTML = ICON_DELETE;
      del.addEventListener("click", () => removeItem(id, item));
      item.appendChild(del);
    }
    field(id).querySelector(".image-list").appendChild(item);
  }

  function addVideo(name) {
    const item = document.createElement("div");
    item.className = "video-item";
    item.dataset.name = name;
    item.innerHTML =
      '<video></video><span class="video-name"></span><div class="styles_item-mask__vL0tj">' +
      '<div class="styles_item-mask-item__SSwT2">预览</div><div class="styles_item-mask-item__SSwT2">替换</div>' +
      '<div class="styles_item-mask-item__SSwT2">删除</div></div>';
    item.querySelector(".video-name").textContent = name;
    item.querySelector(".styles_item-mask-item__SSwT2:last-child").addEventListener("click", () =>
      removeItem("主图视频", item));
    field("主图视频").querySelector(".video-list").appendChild(item);
  }

  // Detail images: the delete icon works once the image's controls were hovered.
  function addDetail(name) {
    const item = document.createElement("div");
    item.className = "index-module_hoverWrapper__OjtoF detail-item";
    item.dataset.name = name;
    item.innerHTML =
      '<img><div class="styles_controls__vZIXJ"><span class="styles_iconDelete__y_88a">删除</span></div>';
    item.querySelector("img").alt = name;
    item.addEventListener("mouseenter", () => (item.dataset.hovered = "1"));
    item.querySelector(".styles_iconDelete__y_88a").addEventListener("click", () => {
      if (item.dataset.hovered) removeItem("商品详情", item);
      else SIM.note("detail delete ignored: not hovered");
    });
    field("商品详情").querySelector(".detail-list").appendChild(item);
  }

  const adders = { 主图: addImage, "主图3:4": addImage, 白底图: addImage, 主图视频: (id, n) => addVideo(n),
                   商品详情: (id, n) => addDetail(n) };
  for (const [id, add] of Object.entries(adders)) {
    const el = field(id);
    if (!el) continue;
    const input = el.querySelector("input[type=file]");
    const trigger = input.closest(".index-module_batchImageUpload__JtBRX, .styles_uploadButton__wz5he");
    if (trigger) trigger.addEventListener("click", (e) => { if (e.target !== input) input.click(); });
    SIM.recordFiles(input, id, (files) => {
      files.forEach((f) => add(id, f.name));
      input.value = "";
    });
    const preset = (knob("preset", {}) || {})[id] || 0;
    for (let i = 1; i <= preset; i += 1) add(id, id === "主图视频" ? "旧视频.mp4" : "旧图" + i + ".jpg");
  }

  // ---- spec area and loading indicators (page-stability wait) -------------------------
  const specArea = $("#spec-area");
  const specMode = knob("spec_area", "visible");
  if (specMode === "hidden") specArea.style.display = "none";
  if (specMode === "absent") specArea.remove();
  const loadingMs = knob("loading_ms", 0);
  if (loadingMs > 0) {
    const spin = document.createElement("div");
    spin.className = "ecom-g-spin";
    spin.textContent = "加载中";
    document.body.appendChild(spin);
    setTimeout(() => spin.remove(), loadingMs);
  }

  // ---- publishing ---------------------------------------------------------------------
  if (knob("confirm", "none") === "none") $("#confirm-modal").remove();
  state.publishClicks = 0;
  state.submitted = 0;

  function outcome() {
    state.submitted += 1;
    const mode = knob("publish", "text");
    if (mode === "text" || mode === "text_hidden") {
      const div = document.createElement("div");
      div.className = "success-text" + (mode === "text_hidden" ? " hidden" : "");
      div.textContent = "商品提交成功";
      $("#result").appendChild(div);
    } else if (mode === "redirect") {
      location.href = "/ffa/g/list?tab=all&from=publish";
    } else if (mode === "redirect_create") {
      history.pushState({}, "", "/ffa/g/create?cid=" + Date.now() + "&saved=1");
    }
  }

  function submit() {
    const delay = knob("publish_delay_ms", 0);
    if (knob("notify", false)) {
      $("#notify").style.display = "block";
      return;
    }
    if (delay > 0) setTimeout(outcome, delay);
    else outcome();
  }

  $("#notify-continue").addEventListener("click", () => {
    SIM.click("notify_continue");
    $("#notify").style.display = "none";
    outcome();
  });

  $("#publish").addEventListener("click", () => {
    state.publishClicks += 1;
    const confirm = knob("confirm", "none");
    if (confirm === "visible") {
      $("#confirm-modal").style.display = "block";
      return;
    }
    submit();
  });
  // The dialog is removed when the knob says there is none.
  if ($("#confirm-ok")) {
    $("#confirm-ok").addEventListener("click", () => {
      SIM.click("confirm_ok");
      $("#confirm-modal").style.display = "none";
      submit();
    });
  }

  state.ready = true; // the page script ran to its end
})();
