// Spec section of the first platform's publish form: spec types with their values, notes and
// preview images, the smart assistant, the spec-image switch, new spec types, and the value
// popups of a cascader spec type (create link, two-column selectors in both layouts).
//
// A spec type made by hand ("text") takes new values typed into its create slot (added when
// the input loses the focus). A "cascader" type without values shows its picker, which opens
// the value popup; once it holds values it shows an inline create slot whose multi-select
// cascader opens what the knob slot_dropdown says.
//
// Knobs:
//   specs            spec types at load: [{name, values: [..], notes: [..], kind: "text" |
//                    "cascader"}] (default: none)
//   spec_images      "off" (default) | "on" | "absent" | "no_attr": the spec-image switch; while
//                    on, every value of the first spec type has a preview box
//   smart_assistant  "none" (default) | "shown" | "stuck" (its switch button does not hide it)
//   add_type         "shown" (default) | "hidden" | "absent" | "inert" (clicking it adds no
//                    row): the 添加规格类型 button
//   type_link        true (default) | false: whether a new type's name dropdown offers its
//                    create link
//   type_name_input  "placeholder" (default) | "class_only": how the new type's name input looks
//   value_boxes_late ms (default 0): after a spec type is added or named, the spec area shows
//                    no value box until this long after the last such change
//   popup_link_from  the picker click (1, 2, ...) from which the value popup shows its create
//                    link (default 1; null: never)
//   popup_ok         "ok" (default) | "absent" (the check alone adds the value and closes the
//                    popup) | "stuck" (OK adds the values but the popup stays open)
//   slot_dropdown    "create" (default) | "old" | "new" | "none": what the inline create slot's
//                    cascader opens (the create link, a two-column layout, nothing)
//   late_slot        false (default) | true: a cascader type holding values shows the picker of
//                    a type without values in place of its inline create slot until the
//                    document receives the event "sim:slots"
//   popup_entry      "ok" (default) | {"ignore": [n, ..]}: the n-th value (from 1) confirmed
//                    through a value popup is not added, though the popup closes as usual
//   value_groups     what the two-column popups offer: [{name, values: [..]}]
//   text_entry       "ok" (default) | "ignored": whether a typed value is added; or
//                    {"ignore": [n, ..], "no_preview": [n, ..], "refuse": [name, ..]}: the n-th
//                    typed value (from 1) is not added, or is added without a preview box; a
//                    value of a refused name is never added
//   preview_upload   "ok" (default) | "never" | N: the first N preview uploads show no image
//   preview_popup    "none" (default) | "escape" | "button": the effect-preview popup, opened
//                    whenever a value is added and the first type holds two or more; while it
//                    is open no value can be added. Escape closes it, or only its close button
//   fixed_overlay    false (default) | true: a fixed layer over the page, 4 px from the right
//   delete_works     true (default) | false: value delete controls do nothing
//
// Recorded: specs (per named type: name, values, notes, images), spec_deleted ("type:value"),
// files.spec_preview, values["spec_note:<type>:<value>"], clicks (add_type, spec_image_switch,
// smart_switch, picker, popup_ok, spec_delete), log. Every change of the spec types fires the
// event "sim:specs" on document.
(function () {
  const knob = SIM.knob;
  const state = SIM.state;
  const el = (tag, cls, text) => {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  };

  const types = knob("specs", []).map((t) => ({
    name: t.name,
    named: true,
    kind: t.kind || "text",
    values: (t.values || []).map((v, i) => ({ name: v, note: (t.notes || [])[i] || "", image: null })),
  }));
  const imagesMode = knob("spec_images", "off");
  let imagesOn = imagesMode === "on";
  let previewUploads = 0;
  let typedValues = 0;
  let popupValues = 0;
  let boxesFrom = 0;  // no value box shows before this time (value_boxes_late)
  let slotsShown = !knob("late_slot", false);
  let previewOpen = false;
  state.spec_deleted = [];

  // ---- the section ------------------------------------------------------------------------
  const field = el("div");
  field.setAttribute("attr-field-id", "商品规格");
  field.id = "spec-field";
  document.getElementById("spec-section").appendChild(field);

  const smartMode = knob("smart_assistant", "none");
  if (smartMode !== "none") {
    const panel = el("div", "sim-smart-panel");
    panel.setAttribute("data-testid", "sku-info-smart-assistant");
    panel.appendChild(el("span", "", "智能填写助手：上传图片自动识别规格"));
    const btn = el("button", "style_switchButton__Wn3rT", "切换手动填写");
    btn.addEventListener("click", () => {
      SIM.click("smart_switch");
      if (smartMode !== "stuck") panel.style.display = "none";
    });
    panel.appendChild(btn);
    field.appendChild(panel);
  }

  if (imagesMode !== "absent") {
    const pic = el("div", "style_specPic__FXbfy");
    pic.appendChild(el("span", "", "规格图片"));
    const sw = el("button", "ecom-g-switch");
    sw.setAttribute("role", "switch");
    const show = () => {
      if (imagesMode !== "no_attr") sw.setAttribute("aria-checked", String(imagesOn));
    };
    sw.addEventListener("click", () => {
      SIM.click("spec_image_switch");
      imagesOn = !imagesOn;
      show();
      render();
    });
    show();
    pic.appendChild(sw);
    field.appendChild(pic);
  }

  const list = el("div", "sim-spec-types");
  field.appendChild(list);

  const addMode = knob("add_type", "shown");
  if (addMode !== "absent") {
    const add = el("button", "ecom-g-btn", "添加规格类型");
    if (addMode === "hidden") add.style.display = "none";
    add.addEventListener("click", () => {
      SIM.click("add_type");
      if (addMode === "inert") return;
      types.push({ name: "", named: false, kind: "text", values: [] });
      typesChanged();
    });
    field.appendChild(add);
  }

  if (knob("fixed_overlay", false)) {
    const layer = el("div", "sim-fixed-layer");
    layer.setAttribute("style", "position: fixed; z-index: 1000; right: 4px; top: 0px; bottom: 0px; left: 0px;");
    document.body.appendChild(layer);
  }

  // ---- values -------------------------------------------------------------------------------
  const firstNamed = () => types.find((t) => t.named);

  function addValues(type, names, noPreview) {
    if (previewOpen) {
      SIM.note("value blocked by the preview popup: " + names.join(","));
      return false;
    }
    for (const name of names) type.values.push({ name: name, note: "", image: null, noPreview: Boolean(noPreview) });
    render();
    const mode = knob("preview_popup", "none");
    if (mode !== "none" && type === firstNamed() && type.values.length >= 2) openPreviewPopup(mode);
    return true;
  }

  function deleteValue(type, value) {
    SIM.click("spec_delete");
    if (!knob("delete_works", true)) return;
    type.values.splice(type.values.indexOf(value), 1);
    state.spec_deleted.push(type.name + ":" + value.name);
    render();
  }

  function previewShowsImage() {
    previewUploads += 1;
    const mode = knob("preview_upload", "ok");
    if (mode === "never") return false;
    return typeof mode === "number" ? previewUploads > mode : true;
  }

  function valueItem(type, value, withPreview) {
    const item = el("div", "style_valueItem__p2Xk1");
    item.appendChild(el("span", "style_valueName__d8Qe3", value.name));
    const note = el("input", "style_remarkInput__Hq4w0");
    note.placeholder = "备注";
    note.value = value.note;
    SIM.controlled(note, "spec_note:" + type.name + ":" + value.name, (v) => {
      value.note = v;
      publish();
    });
    item.appendChild(note);
    if (withPreview && !value.noPreview) {
      const box = el("div", "style_imgUpload__Rk3p0");
      const input = el("input");
      input.type = "file";
      input.accept = "image/*";
      SIM.recordFiles(input, "spec_preview", (files) => {
        input.value = "";  // the same file chosen again is a new upload
        if (files.length && previewShowsImage()) {
          value.image = files[0].name;
          render();
        }
      });
      box.appendChild(input);
      if (value.image) {
        const img = el("img");
        img.alt = value.image;
        box.appendChild(img);
      }
      item.appendChild(box);
    }
    const del = el("span", "style_valueDelete__s8Ha1", "删除");
    del.setAttribute("data-kora", "删除规格值");
    del.addEventListener("click", () => deleteValue(type, value));
    item.appendChild(del);
    return item;
  }

  function createSlot(type) {
    const slot = el("div", "style_forCreate__c19CW");
    if (type.kind === "cascader") {
      const picker = el("div", "ecom-g-cascader-picker ecom-g-cascader-picker-multiple", "选择规格值");
      picker.addEventListener("click", () => openSlotDropdown(type));
      slot.appendChild(picker);
      return slot;
    }
    const input = el("input", "ecom-g-input");
    input.type = "text";
    input.placeholder = "添加规格值";
    const commit = () => {
      const text = input.value;
      if (!text.trim()) return;
      typedValues += 1;
      const mode = knob("text_entry", "ok");
      const listed = (key) => typeof mode === "object" && (mode[key] || []).includes(typedValues);
      const refused = typeof mode === "object" && (mode.refuse || []).includes(text);
      if (mode === "ignored" || listed("ignore") || refused) return SIM.note("typed value ignored: " + text);
      addValues(type, [text], listed("no_preview"));
    };
    input.addEventListener("blur", commit);
    input.addEventListener("keydown", (e) => { if (e.key === "Enter") input.blur(); });
    slot.appendChild(input);
    return slot;
  }

  function typeBlock(type) {
    const block = el("div", "ecom-g-space-item sim-spec-type");
    const nameBox = el("div", "style_skuNameBox__mC883");
    if (type.named) {
      nameBox.appendChild(el("span", "style_specName__s1kNE", type.name));
    } else {
      const select = el("div", "ecom-g-select");
      select.appendChild(el("span", "ecom-g-select-selection-placeholder", "请选择规格类型"));
      select.addEventListener("click", () => openTypeDropdown(type));
      nameBox.appendChild(select);
    }
    block.appendChild(nameBox);
    if (!type.named) return block;
    const slotLate = type.kind === "cascader" && type.values.length > 0 && !slotsShown;
    if (type.kind === "cascader" && (type.values.length === 0 || slotLate)) {
      const picker = el("div", "ecom-g-cascader-picker");
      const input = el("input", "ecom-g-cascader-input");
      input.readOnly = true;
      input.placeholder = "请选择规格值";
      picker.appendChild(input);
      picker.addEventListener("click", () => openPickerPopup(type));
      block.appendChild(picker);
    }
    if (Date.now() < boxesFrom) return block;
    const content = el("div", "style_specValueContent___uoY8");
    const box = el("div", "style_skuValueBox__QqbEj");
    const withPreview = imagesOn && type === firstNamed();
    for (const value of type.values) box.appendChild(valueItem(type, value, withPreview));
    if (type.kind === "text" || (type.values.length > 0 && !slotLate)) box.appendChild(createSlot(type));
    content.appendChild(box);
    block.appendChild(content);
    return block;
  }

  function publish() {
    state.specs = types.filter((t) => t.named).map((t) => ({
      name: t.name,
      values: t.values.map((v) => v.name),
      notes: t.values.map((v) => v.note),
      images: t.values.map((v) => v.image),
    }));
    document.dispatchEvent(new CustomEvent("sim:specs"));
  }

  function render() {
    list.replaceChildren(...types.map(typeBlock));
    publish();
  }

  // A spec type was added or named.
  function typesChanged() {
    const late = knob("value_boxes_late", 0);
    if (late) {
      boxesFrom = Date.now() + late;
      setTimeout(render, late + 10);
    }
    render();
  }

  document.addEventListener("sim:slots", () => {
    slotsShown = true;
    render();
  });

  // Values confirmed through a value popup (popup_entry).
  function addFromPopup(type, names) {
    const mode = knob("popup_entry", "ok");
    const kept = names.filter(() => {
      popupValues += 1;
      const ignored = typeof mode === "object" && (mode.ignore || []).includes(popupValues);
      if (ignored) SIM.note("popup value ignored: " + popupValues);
      return !ignored;
    });
    if (kept.length) addValues(type, kept);
  }

  // ---- popups (one at a time) ---------------------------------------------------------------
  let popup = null;
  function closePopup() {
    if (popup) popup.remove();
    popup = null;
  }
  function showPopup(node) {
    closePopup();
    popup = node;
    document.body.appendChild(node);
  }

  // New spec type: its name dropdown offers a create link, then a name input and a check.
  function openTypeDropdown(type) {
    const box = el("div", "sim-type-dropdown");
    if (!knob("type_link", true)) return showPopup(box);
    const link = el("div", "styles_newSKU__o94gg");
    const a = el("a", "", "创建规格类型");
    a.addEventListener("click", () => {
      const input = el("input", knob("type_name_input", "placeholder") === "class_only" ? "styles_skuNameInput__eV89r" : "");
      if (knob("type_name_input", "placeholder") !== "class_only") input.placeholder = "请输入规格类型";
      const ok = el("span", "", "确认");
      ok.setAttribute("data-kora", "确认");
      ok.addEventListener("click", () => {
        if (!input.value.trim()) return;
        type.name = input.value;
        type.named = true;
        closePopup();
        typesChanged();
      });
      box.replaceChildren(input, ok);
    });
    link.appendChild(a);
    box.appendChild(link);
    showPopup(box);
  }

  // Footer of the value popups: OK applies the chosen values to `type`.
  function footer(type, chosen, withCancel) {
    const foot = el("div", "styles_popupFooter__O9rRA");
    if (withCancel) {
      const cancel = el("span", "", "取消");
      cancel.setAttribute("data-kora", "取消");
      cancel.addEventListener("click", closePopup);
      foot.appendChild(cancel);
    }
    if (knob("popup_ok", "ok") !== "absent") {
      const ok = el("button", "ecom-g-btn ecom-g-btn-primary", "确定");
      ok.addEventListener("click", () => {
        SIM.click("popup_ok");
        const names = chosen.splice(0, chosen.length);
        if (names.length) addFromPopup(type, names);
        if (knob("popup_ok", "ok") !== "stuck") closePopup();
      });
      foot.appendChild(ok);
    }
    return foot;
  }

  // The value popup with its create link (shown from the given picker click on).
  function createPopup(type, withLink) {
    const box = el("div", "sim-value-popup");
    const chosen = [];
    if (withLink) {
      const link = el("div", "styles_newSKU__o94gg");
      const a = el("a", "", "新建规格值");
      a.addEventListener("click", () => {
        const row = el("div", "sim-create-row");
        const input = el("input");
        input.placeholder = "请输入规格值";
        const check = el("span", "", "✓");
        check.setAttribute("data-kora", "确认");
        check.addEventListener("click", () => {
          const name = input.value;
          if (!name.trim()) return;
          row.remove();
          if (knob("popup_ok", "ok") === "absent") {
            addFromPopup(type, [name]);
            closePopup();
          } else {
            chosen.push(name);
            box.querySelector(".sim-chosen").textContent = chosen.join("、");
          }
        });
        row.append(input, check);
        box.insertBefore(row, box.querySelector(".sim-chosen"));
      });
      link.appendChild(a);
      box.appendChild(link);
    }
    box.appendChild(el("div", "sim-chosen"));
    box.appendChild(footer(type, chosen, true));
    return box;
  }

  const pickerClicks = new Map();
  function openPickerPopup(type) {
    SIM.click("picker");
    if (previewOpen) return SIM.note("picker blocked by the preview popup");
    const n = (pickerClicks.get(type) || 0) + 1;
    pickerClicks.set(type, n);
    const from = knob("popup_link_from", 1);
    showPopup(createPopup(type, from !== null && n >= from));
  }

  const groups = () => knob("value_groups", [
    { name: "颜色", values: ["红色", "蓝色", "黑色"] },
    { name: "尺码", values: ["S", "M", "L"] },
  ]);

  function checkbox(value, chosen) {
    const box = el("input", "ecom-g-checkbox-input");
    box.type = "checkbox";
    box.checked = chosen.includes(value);
    box.addEventListener("change", () => {
      const at = chosen.indexOf(value);
      if (box.checked && at < 0) chosen.push(value);
      if (!box.checked && at >= 0) chosen.splice(at, 1);
    });
    return box;
  }

  // Older layout: two list menus; hovering a group on the left lists its values on the right.
  function oldPopup(type) {
    const box = el("div", "ecom-g-cascader-menus styles_cascaderPopup__fgDlb");
    const chosen = [];
    const menus = el("div", "ecom-g-cascader-menus sim-menus");
    const left = el("ul", "ecom-g-cascader-menu");
    const right = el("ul", "ecom-g-cascader-menu");
    for (const group of groups()) {
      const li = el("li", "ecom-g-cascader-menu-item ecom-g-cascader-menu-item-expand", group.name);
      li.title = group.name;
      const showGroup = () => {
        right.replaceChildren(...group.values.map((v) => {
          const item = el("li", "ecom-g-cascader-menu-item");
          item.title = v;
          item.append(checkbox(v, chosen), el("span", "", v));
          return item;
        }));
      };
      li.addEventListener("mouseenter", showGroup);
      li.addEventListener("click", showGroup);
      left.appendChild(li);
    }
    menus.append(left, right);
    box.append(menus, footer(type, chosen, false));
    return box;
  }

  // Newer layout: two panels of labelled items.
  function newPopup(type) {
    const box = el("div", "ecom-g-cascader-menus styles_popupBlock__vjLB2");
    const chosen = [];
    const left = el("div", "styles_leftColumn__Stv38");
    const right = el("div", "styles_rightColumn__LYhGY");
    for (const group of groups()) {
      const item = el("div", "styles_leftItem__pRdkI");
      item.appendChild(el("span", "styles_normal__p_Im7", group.name));
      const showGroup = () => {
        right.replaceChildren(...group.values.map((v) => {
          const row = el("div", "styles_groupItem__l3XDn");
          const label = el("label");
          label.append(checkbox(v, chosen), el("span", "styles_normal__p_Im7", v));
          row.appendChild(label);
          return row;
        }));
      };
      item.addEventListener("mouseenter", showGroup);
      item.addEventListener("click", showGroup);
      left.appendChild(item);
    }
    box.append(left, right, footer(type, chosen, false));
    return box;
  }

  function openSlotDropdown(type) {
    SIM.click("picker");
    if (previewOpen) return SIM.note("picker blocked by the preview popup");
    const mode = knob("slot_dropdown", "create");
    if (mode === "create") showPopup(createPopup(type, true));
    else if (mode === "old") showPopup(oldPopup(type));
    else if (mode === "new") showPopup(newPopup(type));
    else closePopup();
  }

  // ---- effect preview ------------------------------------------------------------------
  let preview = null;
  function closePreview() {
    if (preview) preview.remove();
    preview = null;
    previewOpen = false;
  }
  function openPreviewPopup(mode) {
    closePreview();
    preview = el("div", "ecom-g-modal sim-effect-preview");
    preview.appendChild(el("div", "", "效果预览"));
    const close = el("span", "ecom-g-modal-close", "×");
    close.addEventListener("click", () => {
      SIM.click("preview_close");
      closePreview();
    });
    preview.appendChild(close);
    preview.dataset.mode = mode;
    document.body.appendChild(preview);
    previewOpen = true;
    state.previewPopups = (state.previewPopups || 0) + 1;
  }
  document.addEventListener("keydown", (e) => {
    if (e.key === "Escape" && preview && preview.dataset.mode === "escape") closePreview();
  });

  render();
})();
