// Prices and listing settings of the second platform's publish form: the SKU table, the batch
// row above it (stock and price inputs, SKU filter selects, the 批量设置 button), the reference
// price, the count discount and the delivery time.
//
// Knobs:
//   sku_levels       SKU values per level, e.g. [["红色", "蓝色"], ["S", "M"]]: one row per
//                    combination, first level slowest (default [["规格1", "规格2"]])
//   sku_level_names  header of each level's column (default ["颜色", "尺码"])
//   sku_codes        code already in each row's code input, by row (default none)
//   sku_rows         [{stock: text | null (no stock input), prices: [text, ...], code}]: rows
//                    given outright (first-level values 规格1, 规格2, ...)
//   sku_tables_before  [[header, ...], ...]: header-only tables in front of the SKU table
//   sku_code_header  header of the code column (default "规格编码")
//   sku_selects      number of SKU filter selects in the batch row (default: one per level;
//                    none on a form without spec blocks, knob spec_blocks [])
//   options_delay_ms delay before a dropdown shows its items (-1: never)
//   tooltip_lists_values  false (default) | true: a tooltip portal (no dropdown) holds an item
//                    named like the first value
//   batch_button     "enabled" (default) | "disabled" (re-enabled by clearing it) | "stuck"
//                    (turns disabled again at once) | "absent" | "double" (two such buttons)
//   batch_click_ms   how long the 批量设置 button's click takes the page (default 0)
//   batch_row_lazy   false (default) | true: the batch row's inputs come alive only once the
//                    row has been on screen at a rendering frame; what is typed before is lost
//   old_json         false (default) | true: an old page library has replaced JSON.stringify
//                    with one that writes no JSON
//   validate_sku     false (default) | true: a publish click while a row lacks its stock or a
//                    price above 0 shows the back office's SKU error instead of submitting
//   count_discount   "input" (default: the field is the input) | "wrapper" (the field wraps
//                    its input) | "absent"
//   delivery         true (default) | false (the form has no delivery-time field)
//
// Read back by tests: window.__skuRows() (each row's values, stock, prices and code; once the
// product is submitted sessionStorage "submitted_form" keeps the rows, __sim.values and
// __sim.delivery for the next page),
// __sim.batches (what each 批量设置 applied to which rows), __sim.values, __sim.delivery;
// __sim.log notes each SKU select opened ("select i opened") and how an open dropdown was
// closed ("dropdown i closed by a click on select k" or "... outside the selects").
(function () {
  const $ = (sel) => document.querySelector(sel);
  const knob = SIM.knob;
  const state = SIM.state;

  if (knob("old_json", false)) JSON.stringify = (value) => String(value);

  if (knob("batch_row_lazy", false)) {
    // The row's inputs come alive once the row has been on screen (seen at a rendering frame,
    // as the back office's lazy rendering sees it); typing into a dead input is lost. Registered
    // before the inputs become controlled, so a dead input's events never reach the form.
    let alive = false;
    new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) alive = true;
    }).observe($(".sku-batch"));
    ["#batch-stock", "#batch-group-price", "#batch-single-price"].forEach((sel) => {
      ["input", "change"].forEach((type) => $(sel).addEventListener(type, (e) => {
        if (!alive) e.stopImmediatePropagation();
      }));
    });
  }
  SIM.controlled($("#batch-stock"), "batch_stock");
  SIM.controlled($("#batch-group-price"), "batch_group_price");
  SIM.controlled($("#batch-single-price"), "batch_single_price");
  SIM.controlled($("#reference-price"), "reference_price");

  // ---- SKU rows -------------------------------------------------------------------------
  const explicitRows = knob("sku_rows", null);
  const levels = explicitRows
    ? [explicitRows.map((_, i) => "规格" + (i + 1))]
    : knob("sku_levels", [["规格1", "规格2"]]);
  const levelNames = knob("sku_level_names", ["颜色", "尺码"]).slice(0, levels.length);

  function combinations(i) {
    if (i >= levels.length) return [[]];
    const rest = combinations(i + 1);
    return levels[i].flatMap((v) => rest.map((r) => [v].concat(r)));
  }
  const codes = knob("sku_codes", []);
  const rows = explicitRows
    ? explicitRows.map((r, i) => ({ values: [levels[0][i]], stock: r.stock, prices: r.prices || [], code: r.code || "" }))
    : combinations(0).map((values, i) => ({ values, stock: "", prices: ["", ""], code: codes[i] || "" }));

  function el(tag, attrs, text) {
    const e = document.createElement(tag);
    Object.entries(attrs || {}).forEach(([k, v]) => e.setAttribute(k, v));
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function tableWrapper(headers) {
    const wrap = el("div", { class: "TB_tableWrapper_5-188-0" });
    const table = el("table");
    const thead = el("thead", { class: "TB_thead_5-188-0" });
    const tr = el("tr");
    headers.forEach((h) => tr.appendChild(el("th", {}, h)));
    thead.appendChild(tr);
    table.appendChild(thead);
    table.appendChild(el("tbody"));
    wrap.appendChild(table);
    $("#sku-tables").appendChild(wrap);
    return table.querySelector("tbody");
  }

  knob("sku_tables_before", []).forEach((headers) => tableWrapper(headers));
  const tbody = tableWrapper(levelNames.concat(["库存", "拼单价（元）", "单买价（元）", knob("sku_code_header", "规格编码")]));
  // The first level's cell spans the rows of its value (rows after the first of a group have
  // one cell fewer), as the back office draws its table.
  const span = levels.slice(1).reduce((n, l) => n * l.length, 1);
  rows.forEach((row, i) => {
    const tr = el("tr", { "data-testid": "beast-core-table-body-tr" });
    row.values.forEach((v, level) => {
      if (level === 0 && span > 1 && i % span !== 0) return;
      tr.appendChild(el("td", level === 0 && span > 1 ? { rowspan: String(span) } : {}, v));
    });
    const stock = el("td", { class: "sku-input quantity" });
    if (row.stock !== null && row.stock !== undefined) {
      const input = el("input");
      input.value = row.stock;
      stock.appendChild(input);
    }
    stock.appendChild(el("div", { class: "sku-table-node-error" }));
    tr.appendChild(stock);
    const groupCell = el("td");
    const singleCell = el("td");
    row.prices.forEach((v, k) => {
      const box = el("div", { class: "sku-beast-price-input-container" });
      const input = el("input");
      input.value = v;
      box.appendChild(input);
      (k === 0 ? groupCell : singleCell).appendChild(box);
    });
    tr.appendChild(groupCell);
    tr.appendChild(singleCell);
    const codeCell = el("td");
    const code = el("input", { class: "IPT_input_5-188-0", placeholder: "请输入规格编码" });
    code.value = row.code;
    codeCell.appendChild(code);
    tr.appendChild(codeCell);
    SIM.controlled(code, "code_" + i);
    row.tr = tr;
    tbody.appendChild(tr);
  });

  const stockInput = (row) => row.tr.querySelector("td.sku-input.quantity input");
  const priceInputs = (row) => row.tr.querySelectorAll(".sku-beast-price-input-container input");
  window.__skuRows = () => rows.map((row) => ({
    values: row.values,
    stock: stockInput(row) ? stockInput(row).value : null,
    prices: Array.from(priceInputs(row)).map((p) => p.value),
    code: row.tr.querySelector("input.IPT_input_5-188-0").value,
  }));
  // What the back office accepted, kept for the pages that follow in this tab.
  SIM.onSubmit = () => sessionStorage.setItem("submitted_form", JSON.stringify(
    { rows: window.__skuRows(), values: state.values, delivery: state.delivery }));

  // What the back office refuses on a publish click: a row without stock or without a price
  // above 0 (see validate_sku).
  SIM.skuErrors = () => {
    if (!knob("validate_sku", false)) return [];
    for (const row of rows) {
      const s = stockInput(row);
      if (s && !s.value.trim()) return [{ where: "node", text: "请输入库存" }];
      const [group, single] = Array.from(priceInputs(row)).map((p) => parseFloat(p.value));
      if (!(group > 0)) return [{ where: "node", text: "拼单价必须大于0" }];
      if (!(single > 0)) return [{ where: "node", text: "单买价必须大于0" }];
    }
    return [];
  };

  // ---- SKU filter selects ---------------------------------------------------------------
  // Each select filters one level; all of its values are ticked by default. A select with no
  // value ticked does not filter.
  const selected = levels.map((values) => new Set(values));
  const choosing = $(".sku-choosing");
  // A form without spec blocks (knob spec_blocks []) has no SKUs to filter.
  const noSpecs = Array.isArray(knob("spec_blocks", null)) && knob("spec_blocks", null).length === 0;
  const selectCount = knob("sku_selects", noSpecs ? 0 : levels.length);
  const selects = [];
  for (let i = 0; i < selectCount; i++) {
    const select = el("div", { "data-testid": "beast-core-select", class: "ST_outerWrapper_5-188-0" });
    const header = el("div", { "data-testid": "beast-core-select-header", class: "ST_head_5-188-0" }, "全部");
    header.style.cssText = "display:inline-block;min-width:80px;padding:2px 6px;border:1px solid #ccc;cursor:pointer";
    select.appendChild(header);
    choosing.appendChild(select);
    header.addEventListener("click", () => openDropdown(i));
    selects.push(select);
  }
  // A tooltip portal of the page, no dropdown; with knob tooltip_lists_values it lists the
  // first value as an item, as a dropdown would.
  const tooltip = el("div", { "data-testid": "beast-core-portal", class: "PT_tooltip_5-188-0" });
  if (knob("tooltip_lists_values", false)) {
    tooltip.innerHTML = '<ul><li role="option"><span></span></li></ul>';
    tooltip.querySelector("span").textContent = (levels[0] || [])[0] || "";
  }
  tooltip.style.display = "none";
  document.body.appendChild(tooltip);

  let open = null; // {index, portal}
  function closeDropdown() {
    if (!open) return;
    open.portal.remove();
    open = null;
  }
  function values(i) {
    return levels[i] || [];
  }
  function refresh() {
    if (!open) return;
    const set = selected[open.index] || new Set();
    open.portal.querySelectorAll("li[data-value]").forEach((li) => {
      li.setAttribute("data-checked", String(set.has(li.getAttribute("data-value"))));
    });
    const all = open.portal.querySelector("li.ST_selectAllItem");
    if (all) all.setAttribute("data-checked", String(values(open.index).length > 0 && set.size === values(open.index).length));
    const head = selects[open.index].querySelector('[data-testid="beast-core-select-header"]');
    head.textContent = set.size === values(open.index).length ? "全部" : Array.from(set).join(",") || "请选择";
  }
  function openDropdown(i) {
    if (open && open.index === i) return;
    closeDropdown();
    SIM.note("select " + i + " opened");
    if (!selected[i]) selected[i] = new Set();
    const portal = el("div", { "data-testid": "beast-core-portal", class: "PT_portal_5-188-0 ST_dropdown_5-188-0" });
    const rect = selects[i].getBoundingClientRect();
    // The dropdown opens below its select, clear of the row's inputs, button and other select.
    Object.assign(portal.style, { position: "absolute", left: rect.left + window.scrollX + "px", top: rect.bottom + window.scrollY + "px", background: "#fff", border: "1px solid #ccc" });
    const ul = el("ul");
    portal.appendChild(ul);
    document.body.appendChild(portal);
    open = { index: i, portal };
    const fill = () => {
      if (!open || open.portal !== portal) return;
      const all = el("li", { role: "option", class: "ST_option_5-188-0 ST_selectAllItem" });
      all.appendChild(el("span", {}, "全部"));
      all.addEventListener("click", () => {
        const set = selected[i];
        if (set.size === values(i).length) set.clear();
        else values(i).forEach((v) => set.add(v));
        refresh();
      });
      ul.appendChild(all);
      values(i).forEach((v) => {
        const li = el("li", { role: "option", class: "ST_option_5-188-0", "data-value": v });
        li.appendChild(el("span", {}, " " + v + " "));
        li.addEventListener("click", () => {
          const set = selected[i];
          if (set.has(v)) set.delete(v);
          else set.add(v);
          refresh();
        });
        ul.appendChild(li);
      });
      refresh();
    };
    const delay = knob("options_delay_ms", 0);
    if (delay === 0) fill();
    else if (delay > 0) setTimeout(fill, delay);
  }
  // A click anywhere but in the open dropdown or on its select closes the dropdown.
  document.addEventListener("click", (e) => {
    if (!open) return;
    if (open.portal.contains(e.target) || selects[open.index].contains(e.target)) return;
    const on = selects.findIndex((select) => select.contains(e.target));
    SIM.note("dropdown " + open.index + " closed by a click " + (on >= 0 ? "on select " + on : "outside the selects"));
    closeDropdown();
  }, true);
  SIM.openDropdown = () => (open ? open.index : null);

  // ---- batch-set button -----------------------------------------------------------------
  const button = $("#batch-set");
  button.className = "BTN_outerWrapper_5-188-0 BTN_primary_5-188-0 BTN_medium_5-188-0 BTN_outerWrapperBtn_5-188-0";
  const buttonKind = knob("batch_button", "enabled");
  if (buttonKind === "disabled" || buttonKind === "stuck") {
    button.disabled = true;
    button.classList.add("BTN_disabled_5-188-0");
  }
  if (buttonKind === "stuck") {
    new MutationObserver(() => {
      if (!button.disabled) button.disabled = true;
    }).observe(button, { attributes: true, attributeFilter: ["disabled"] });
  }
  if (buttonKind === "absent") button.remove();
  if (buttonKind === "double") $(".sku-list-tip").appendChild(el("button", { type: "button" }, "批量设置"));

  // The row's non-empty values go into every row the selects address.
  state.batches = [];
  const clickMs = knob("batch_click_ms", 0);
  button.addEventListener("click", () => {
    SIM.click("batch_set");
    for (const end = performance.now() + clickMs; performance.now() < end;);
    const stock = $("#batch-stock").value;
    const group = $("#batch-group-price").value;
    const single = $("#batch-single-price").value;
    const addressed = [];
    rows.forEach((row, r) => {
      const hit = row.values.every((v, level) => level >= selects.length || selected[level].size === 0 || selected[level].has(v));
      if (!hit) return;
      addressed.push(r);
      const s = stockInput(row);
      if (s && stock) s.value = stock;
      const p = priceInputs(row);
      if (p[0] && group) p[0].value = group;
      if (p[1] && single) p[1].value = single;
    });
    state.batches.push({ stock, group, single, rows: addressed });
  });

  // ---- count discount, delivery time ----------------------------------------------------
  const discountField = $("#count-discount-field");
  const discountInput = $("#count-discount");
  SIM.controlled(discountInput, "count_discount");
  const discountKind = knob("count_discount", "input");
  if (discountKind === "input") discountInput.setAttribute("data-tracking-viewid", "count_discount");
  if (discountKind === "wrapper") discountField.setAttribute("data-tracking-viewid", "count_discount");
  if (discountKind === "absent") discountField.remove();

  if (!knob("delivery", true)) $("#delivery-field").remove();
  state.delivery = null;
  document.querySelectorAll('#delivery-field input[type="radio"]').forEach((radio) => {
    radio.addEventListener("change", () => {
      if (radio.checked) state.delivery = radio.parentElement.textContent.trim();
    });
  });
})();
