// Spec section of the second platform's publish form: the spec blocks at the top of
// #goods-spec-sku, or, on a form without blocks, the controls that add a spec type; and the
// size-chart section after it.
//
// Knobs:
//   spec_blocks         the blocks in page order (default: a colour block and a size block);
//                       each is a kind ("color", "size", "custom") or {kind, name, ...}:
//     color   rows: [names] (filled rows, each with a delete link; an empty row follows),
//             notes: [texts] (the rows' notes), files: [[names]] (images the rows show),
//             append: true (default) | false (no new row when the last row gets a name),
//             file_input: true (default) | false (the upload button holds no file input),
//             delete: "ok" (default) | "stuck" (a delete link's click removes nothing) |
//                     "hover" (delete links show only while the row is hovered, so a click
//                     that does not hover first cannot reach them)
//     size    sizes: [[text, ticked], ...] (default S and M ticked, L and XL not),
//             custom: true (default) | false (the custom-size item with its checkbox and input),
//             untick: "ok" (default) | "stuck" (a ticked size ticks itself again)
//     custom  rows: [texts] ("" an empty row; every row has a delete link),
//             add: true (default) | false (no 添加定制规格 link) | "hidden" (the link is there
//             but not shown, as once the block holds all the values it takes), delete: as for
//             colour
//   spec_types          spec types the form shows already, as the user left them: [{name,
//                       rows: [values]}] (default none); each has its rows box, its values
//                       and an empty row after them
//   spec_add_type       "ok" (default) | "inert": the 添加规格类型 button adds no spec type
//   spec_type_options   option texts of an added spec type's select (default 颜色, 尺码, 款式)
//   spec_type_list      "now" (default) | "held": an added type's select lists its options
//                       ("held": its dropdown stays empty until the test ends the hold)
//   spec_row_box        "now" (default) | "never" | "held": whether the added type's rows box
//                       shows once the type is chosen ("held": only once the test ends the
//                       hold, see below)
//   spec_row_value      true (default) | false: the added type's rows have no value input
//   spec_row_file_input true (default) | "held" | a number n: while spec images are on, the
//                       types' rows have their file inputs ("held": only once the test ends
//                       the hold; n: each row gets its input n ms after the row appears, or as
//                       the images are switched on if that is later)
//   spec_row_drop       a row index: the form drops the value of that row of an added type
//                       once, right after taking it (the next row has been added)
//
// window.__specEnd(name) ends a hold ("type_list", "row_box", "file_input"): what it kept back
// shows.
// window.__specTypeEdit(edit) changes a spec type as a user could between two looks of the
// uploader; edit.type is the type's index among __specState().types, and the edit is one of
// drop: i (row i is deleted, its value and picture with it), swap: [i, j] (rows i and j trade
// places, each keeping its value and picture), remove: true (the type is deleted whole),
// unslot: [i, ...] (those rows lose their file inputs, keeping their pictures, and no row gets
// one again until the test ends the "file_input" hold).
//   spec_image          "off" (default) | "on" | "none" (no spec-image checkbox) |
//                       "no_attr" (the checkbox carries no data-checked) | "hidden" (off, and
//                       the checkbox is not shown)
//   size_chart          "on" (default: the chart is on; its disable link opens a popover
//                       whose 确认停用 button switches it off) | "off" (already off: no disable
//                       link) | "none" (the category has no size chart) | "stuck" (the link
//                       opens no popover)
//
// window.__specState() answers what the section shows: blocks [{kind, name, rows: [{name,
// note, files}], sizes: [{text, ticked}], custom_size: {ticked, value}}], types [{name, rows:
// [{value, note, files}]}] (value null for a row without a value input), images_on, typed
// (per type, per row, how often its value was typed: the input events of its value input, one
// per fill; null for a type without rows box); clicks.add_spec_type, clicks.spec_row_delete
// are counted. A spec type's row shows one picture: an upload into it replaces the one it had
// (a colour row keeps every picture it was given).
// Recorded: state.size_chart ("on" | "off" | "none"), clicks.size_chart_disable,
// clicks.size_chart_confirm.
(function () {
  const knob = SIM.knob;
  const el = (tag, attrs, ...children) => {
    const node = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) {
      if (k === "text") node.textContent = v;
      else if (k === "class") node.className = v;
      else node.setAttribute(k, v);
    }
    children.forEach((c) => node.appendChild(c));
    return node;
  };
  // A row's delete link; a block whose deletions are stuck counts the click and keeps the row.
  const deleteLink = (cfg, row) => {
    const a = el("a", { "data-testid": "beast-core-button-link", class: "row-delete", href: "javascript:void 0", text: "删除" });
    a.addEventListener("click", () => {
      SIM.click("spec_row_delete");
      if (cfg.delete !== "stuck") row.remove();
    });
    return a;
  };

  // Styles of the spec section and the size chart.
  const style = document.createElement("style");
  style.textContent = `
    .spec-area { margin-bottom: 12px; }
    .property-container-v2 { border: 1px solid #eee; padding: 8px; margin-bottom: 8px; }
    .property-container-v2[data-delete="hover"] a.row-delete { display: none; }
    .property-container-v2[data-delete="hover"] :hover > a.row-delete { display: inline; }
    .spec-title { font-weight: bold; margin-bottom: 6px; }
    .new-color-standard, .package-item-container.custom, .spec-row { display: flex; gap: 6px; align-items: center; margin-bottom: 4px; }
    .upload-btn input[type="file"] { display: none; }
    .row-images img { width: 24px; height: 24px; }
    .size-list { display: flex; gap: 12px; margin-bottom: 6px; }
    .goods-spec-type { border: 1px solid #eee; padding: 8px; margin-bottom: 8px; }
    .spec-type-select { display: inline-block; min-width: 160px; border: 1px solid #ccc; padding: 2px 6px; cursor: pointer; }
    .spec-type-options { position: absolute; background: #fff; border: 1px solid #ccc; list-style: none; margin: 0; padding: 4px 0; z-index: 10; }
    .spec-type-options li { padding: 2px 8px; cursor: pointer; }
    .popover { border: 1px solid #ccc; background: #fff; padding: 8px; display: inline-block; margin-left: 12px; }`;
  document.head.appendChild(style);

  const section = document.getElementById("goods-spec-sku");
  const area = el("div", { class: "spec-area" });
  section.insertBefore(area, section.querySelector(".sku-batch"));

  // The images an upload input received, kept on the row (and shown as small pictures); with
  // `replace` they take the place of those the row showed.
  function takeImages(row, input, replace) {
    input.addEventListener("change", () => {
      const names = Array.from(input.files || []).map((f) => f.name);
      row.__files = (replace ? [] : row.__files || []).concat(names);
      const shown = row.querySelector(".row-images");
      if (replace) shown.replaceChildren();
      Array.from(input.files || []).forEach((f) => shown.appendChild(el("img", { alt: f.name, src: URL.createObjectURL(f) })));
    });
  }

  // ---- colour block --------------------------------------------------------------------------
  function colorBlock(cfg) {
    const block = el("div", { class: "property-container-v2", "data-kind": "color", "data-delete": cfg.delete || "ok" },
      el("div", { class: "spec-title", text: cfg.name || "颜色" }));
    const rowsBox = el("div", { class: "color-rows" });
    block.appendChild(rowsBox);
    const append = cfg.append !== false;

    function addRow(name, note, files) {
      const nameInput = el("input", { placeholder: "选择或输入主色" });
      const noteInput = el("input", { placeholder: "备注" });
      const button = el("button", { type: "button", class: "upload-btn", text: "本地上传" });
      const row = el("div", { class: "new-color-standard show-note" }, nameInput, noteInput, button,
        el("span", { class: "row-images" }));
      row.__files = [];
      if (cfg.file_input !== false) {
        const file = el("input", { type: "file", accept: "image/*" });
        button.appendChild(file);
        takeImages(row, file);
      }
      (files || []).forEach((f) => row.__files.push(f));
      nameInput.value = name || "";
      noteInput.value = note || "";
      // A named row can be deleted; naming the last row adds a fresh empty one.
      const named = () => {
        const has = nameInput.value.trim() !== "";
        const link = row.querySelector('a[data-testid="beast-core-button-link"]');
        if (has && !link) row.appendChild(deleteLink(cfg, row));
        else if (!has && link) link.remove();
        if (has && append && !building && row === rowsBox.lastElementChild) addRow("", "", []);
      };
      nameInput.addEventListener("input", named);
      rowsBox.appendChild(row);
      if (name) named();
      return row;
    }

    let building = true;
    (cfg.rows || []).forEach((name, i) => addRow(name, (cfg.notes || [])[i], (cfg.files || [])[i]));
    building = false;
    if (append || !rowsBox.children.length) addRow("", "", []);
    block.__state = () => ({
      kind: "color",
      name: cfg.name || "颜色",
      rows: Array.from(rowsBox.children, (r) => ({
        name: r.querySelector('input[placeholder="选择或输入主色"]').value,
        note: r.querySelector('input[placeholder="备注"]').value,
        files: r.__files.slice(),
      })),
    });
    return block;
  }

  // ---- size block ----------------------------------------------------------------------------
  function tickBox(text, ticked, stuck) {
    const box = el("input", { type: "checkbox" });
    box.checked = !!ticked;
    const label = el("label", { class: "CBX_checkbox_5-188-0", "data-checked": String(!!ticked) }, box);
    if (text !== null) label.appendChild(el("span", { class: "check-wrapper", text }));
    box.addEventListener("change", () => {
      if (stuck && !box.checked) box.checked = true;
      label.setAttribute("data-checked", String(box.checked));
    });
    return label;
  }

  function sizeBlock(cfg) {
    const block = el("div", { class: "property-container-v2", "data-kind": "size" },
      el("div", { class: "spec-title", text: cfg.name || "尺码" }));
    const sizes = cfg.sizes || [["S", true], ["M", true], ["L", false], ["XL", false]];
    const list = el("div", { class: "size-list" });
    sizes.forEach(([text, ticked]) => list.appendChild(tickBox(text, ticked, cfg.untick === "stuck")));
    block.appendChild(list);
    let custom = null;
    if (cfg.custom !== false) {
      custom = el("div", { class: "package-item-container custom" }, el("div", {}, tickBox(null, false)),
        el("input", { placeholder: "自定义尺码" }));
      block.appendChild(custom);
    }
    block.__state = () => ({
      kind: "size",
      name: cfg.name || "尺码",
      sizes: Array.from(list.querySelectorAll("label"), (l) => ({
        text: l.querySelector(".check-wrapper").textContent,
        ticked: l.querySelector("input").checked,
      })),
      custom_size: custom && {
        ticked: custom.querySelector('input[type="checkbox"]').checked,
        value: custom.querySelector('input[placeholder="自定义尺码"]').value,
      },
    });
    return block;
  }

  // ---- custom block --------------------------------------------------------------------------
  function customBlock(cfg) {
    const block = el("div", { class: "property-container-v2", "data-kind": "custom", "data-delete": cfg.delete || "ok" },
      el("div", { class: "spec-title", text: cfg.name || "款式" }));
    const rowsBox = el("div", { class: "custom-rows" });
    block.appendChild(rowsBox);
    function addRow(text) {
      const input = el("input", { "data-testid": "beast-core-input-htmlInput", placeholder: "请输入规格值" });
      input.value = text || "";
      const row = el("div", { class: "package-item-container custom" }, input);
      row.appendChild(deleteLink(cfg, row));
      rowsBox.appendChild(row);
    }
    (cfg.rows || []).forEach(addRow);
    if (cfg.add !== false) {
      const add = el("a", { class: "add-custom", href: "javascript:void 0", text: "添加定制规格" });
      if (cfg.add === "hidden") add.style.display = "none";
      add.addEventListener("click", () => addRow(""));
      block.appendChild(add);
    }
    block.__state = () => ({
      kind: "custom",
      name: cfg.name || "款式",
      rows: Array.from(rowsBox.querySelectorAll("input"), (i) => ({ name: i.value })),
    });
    return block;
  }

  const makers = { color: colorBlock, size: sizeBlock, custom: customBlock };
  const blocks = knob("spec_blocks", ["color", "size"]).map((b) => (typeof b === "string" ? { kind: b } : b));
  blocks.forEach((cfg) => area.appendChild(makers[cfg.kind](cfg)));

  // ---- a form without blocks: spec types added by hand ---------------------------------------
  const types = [];
  let imagesOn = null;
  // What the page keeps back until the test ends the hold, and what then shows.
  const held = {
    type_list: knob("spec_type_list", "now") === "held",
    row_box: knob("spec_row_box", "now") === "held",
    file_input: knob("spec_row_file_input", true) === "held",
  };
  const onEnd = { type_list: [], row_box: [], file_input: [] };
  window.__specEnd = (name) => {
    held[name] = false;
    onEnd[name].splice(0).forEach((show) => show());
  };
  if (!blocks.length) {
    const imageMode = knob("spec_image", "off");
    const typeList = el("div", { class: "spec-type-list" });
    if (imageMode !== "none") {
      imagesOn = imageMode === "on";
      const box = el("input", { type: "checkbox" });
      box.checked = imagesOn;
      const label = el("label", { "data-testid": "beast-core-checkbox" }, box, document.createTextNode(" 添加规格图片"));
      if (imageMode !== "no_attr") label.setAttribute("data-checked", String(imagesOn));
      if (imageMode === "hidden") label.style.display = "none";
      box.addEventListener("change", () => {
        imagesOn = box.checked;
        if (imageMode !== "no_attr") label.setAttribute("data-checked", String(imagesOn));
        typeList.querySelectorAll(".spec-row").forEach(rowImageInput);
      });
      area.appendChild(el("div", { class: "goods-spec-check" }, label));
    }
    area.appendChild(typeList);
    const addTypeButton = el("button", { type: "button", class: "add-spec-type", text: "添加规格类型" });
    area.appendChild(addTypeButton);

    // A row takes an image while spec images are on (with a delay knob, once it is old enough).
    const inputKnob = knob("spec_row_file_input", true);
    const inputDelay = typeof inputKnob === "number" ? inputKnob : 0;
    function rowImageInput(row) {
      const input = row.querySelector('input[type="file"]');
      if (imagesOn && !input && !held.file_input) {
        const early = row.__born + inputDelay - performance.now();
        if (early > 0) {
          if (!row.__due) row.__due = setTimeout(() => {
            row.__due = null;
            rowImageInput(row);
          }, early);
          return;
        }
        const file = el("input", { type: "file", accept: "image/*" });
        row.querySelector(".row-images").before(file);
        takeImages(row, file, true);
      } else if (!imagesOn && input) input.remove();
    }

    onEnd.file_input.push(() => typeList.querySelectorAll(".spec-row").forEach(rowImageInput));

    let dropAt = knob("spec_row_drop", null);
    function addTypeRow(rowBox, text) {
      const value = el("input", { "data-testid": "beast-core-input-htmlInput", placeholder: "请输入规格值" });
      value.value = text || "";
      const row = el("div", { class: "spec-row", style: "margin: 0px 12px 10px 0px;" },
        el("div", { class: "spec-input" }, ...(knob("spec_row_value", true) ? [value] : [])),
        el("input", { placeholder: "请输入备注" }), el("span", { class: "row-images" }));
      row.__files = [];
      row.__typed = 0;
      row.__born = performance.now();
      value.addEventListener("input", () => row.__typed++);
      // The form takes a value when the input is left; the last row then gets a successor.
      value.addEventListener("change", () => {
        if (value.value.trim() !== "" && row === rowBox.lastElementChild) addTypeRow(rowBox);
        if (rowBox.__added && dropAt !== null && Array.from(rowBox.children).indexOf(row) === dropAt) {
          dropAt = null;
          value.value = "";
        }
      });
      rowBox.appendChild(row);
      rowImageInput(row);
    }

    // A type with its select and, once it is named, its rows box.
    function addType(name, values) {
      const header = el("div", { "data-testid": "beast-core-select-header", class: "spec-type-select", text: name || "请选择规格类型" });
      const type = el("div", { class: "goods-spec-type" }, header);
      const entry = { name: name || "", box: null, header, type };
      types.push(entry);
      typeList.appendChild(type);
      if (name) {
        entry.box = el("div", { class: "goods-spec-row-box" });
        type.appendChild(entry.box);
        (values || []).forEach((v) => addTypeRow(entry.box, v));
        addTypeRow(entry.box);
      }
      return entry;
    }
    knob("spec_types", []).forEach((t) => addType(t.name, t.rows));

    window.__specTypeEdit = (edit) => {
      const entry = types[edit.type];
      if (edit.remove) {
        entry.type.remove();
        types.splice(edit.type, 1);
        return;
      }
      const rows = Array.from(entry.box.children);
      if (edit.drop !== undefined) rows[edit.drop].remove();
      if (edit.unslot) {
        held.file_input = true;
        edit.unslot.forEach((i) => rows[i].querySelector('input[type="file"]')?.remove());
      }
      if (edit.swap) {
        const [a, b] = edit.swap.map((i) => rows[i]);
        const mark = document.createElement("span");
        a.replaceWith(mark);
        b.replaceWith(a);
        mark.replaceWith(b);
      }
    };

    let dropdown = null;
    const closeDropdown = () => {
      if (dropdown) dropdown.remove();
      dropdown = null;
    };
    document.addEventListener("keydown", (e) => {
      if (e.key === "Escape") closeDropdown();
    });

    addTypeButton.addEventListener("click", () => {
      SIM.click("add_spec_type");
      if (knob("spec_add_type", "ok") === "inert") return;
      const entry = addType("", []);
      const { header, type } = entry;
      header.addEventListener("click", () => {
        closeDropdown();
        dropdown = el("ul", { class: "spec-type-options" });
        (held.type_list ? [] : knob("spec_type_options", ["颜色", "尺码", "款式"])).forEach((text) => {
          const li = el("li", { role: "option", text });
          li.addEventListener("click", () => {
            entry.name = text;
            header.textContent = text;
            closeDropdown();
            if (entry.box || entry.held || knob("spec_row_box", "now") === "never") return;
            const show = () => {
              entry.held = false;
              entry.box = el("div", { class: "goods-spec-row-box" });
              entry.box.__added = true;
              type.appendChild(entry.box);
              addTypeRow(entry.box);
            };
            entry.held = held.row_box;
            if (entry.held) onEnd.row_box.push(show);
            else show();
          });
          dropdown.appendChild(li);
        });
        document.body.appendChild(dropdown);
      });
    });
  }

  // ---- size chart ----------------------------------------------------------------------------
  (function sizeChart() {
    const mode = knob("size_chart", "on");
    const state = SIM.state;
    state.size_chart = mode === "none" ? "none" : mode === "off" ? "off" : "on";
    if (mode === "none") return;

    const section = document.createElement("section");
    section.className = "field";
    section.id = "sizeTable";
    section.innerHTML = '<label>尺码表</label><div class="size-chart-state"></div>';
    const shown = section.querySelector(".size-chart-state");
    shown.textContent = state.size_chart === "on" ? "已启用尺码表" : "尺码表已停用";
    document.getElementById("goods-spec-sku").after(section);
    if (mode === "off") return;

    const link = document.createElement("a");
    link.href = "javascript:void 0";
    link.setAttribute("data-tracking-click-viewid", "disable_size_chart");
    link.textContent = "停用尺码表";
    section.appendChild(link);

    link.addEventListener("click", () => {
      SIM.click("size_chart_disable");
      if (mode === "stuck" || section.querySelector('[data-testid="beast-core-popover"]')) return;
      const popover = document.createElement("div");
      popover.setAttribute("data-testid", "beast-core-popover");
      popover.className = "popover";
      popover.innerHTML = '<p>停用后买家将看不到尺码表，确认停用？</p>' +
        '<button type="button" class="BTN_primary_5-188-0">确认停用</button>' +
        '<button type="button" class="BTN_default">取消</button>';
      popover.querySelector(".BTN_primary_5-188-0").addEventListener("click", () => {
        SIM.click("size_chart_confirm");
        state.size_chart = "off";
        shown.textContent = "尺码表已停用";
        popover.remove();
        link.remove();
      });
      popover.querySelector(".BTN_default").addEventListener("click", () => popover.remove());
      section.appendChild(popover);
    });
  })();

  window.__specState = () => ({
    blocks: Array.from(area.querySelectorAll(".property-container-v2"), (b) => b.__state()),
    types: types.map((t) => ({
      name: t.name,
      rows: t.box ? Array.from(t.box.children, (r) => ({
        value: r.querySelector(".spec-input input") ? r.querySelector(".spec-input input").value : null,
        note: r.querySelector('input[placeholder="请输入备注"]').value,
        files: r.__files.slice(),
      })) : null,
    })),
    images_on: imagesOn,
    typed: types.map((t) => (t.box ? Array.from(t.box.children, (r) => r.__typed) : null)),
  });
})();
