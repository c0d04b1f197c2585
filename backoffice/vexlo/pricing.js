// Batch-setting row, SKU table and the listing-status / delivery-time radios of the first
// platform's publish form.
//
// The SKU rows are the combinations of the spec levels' values (first level slowest), each
// keyed by data-row-key (the values joined by ";"). The batch row holds the price and stock
// inputs, one filter select per level (select i filters the values of level i) and the
// 批量设置 button, which writes the typed price and stock into every row the filters address
// (an empty selection addresses every row) and shows a success toast.
//
// Knobs:
//   sku_levels        [[values of level 1], [values of level 2], ...]; without it the levels
//                     follow the spec section (the values of each spec type that has any, as
//                     SIM.state.specs holds them, again on every "sim:specs" event); none: one row
//   filter_selects    number of filter selects (default: one per level)
//   select_all        "icon" (default: a select-all row with its tick icon) | "row" (the row
//                     without the icon) | "none" (no select-all row; a select with a selection
//                     shows a clear icon .sp-select-all-closeicon instead)
//   close_on_select_all  true: the dropdown closes when its select-all row is clicked
//   close_on_pick     true: the dropdown closes after every pick of an option
//   filter_open       false: the filter selects do not open
//   batch_toast       "success" (default) | "none": the toast after a batch setting
//   toast_text        the success toast's text (default "批量设置成功")
//   toast_delay_ms    how long after a batch setting the toast shows (default 0)
//   toast_ms          how long a toast stays (default 1500)
//   sku_table         "virtual" (default) | "plain" (every row rendered, no virtual holder) |
//                     "absent"
//   sku_window_px     height of the virtual list's window (default 200); rows are 40 px high
//   sku_page_rows     the virtual list holds this many rows at first and loads as many more
//                     each time its window reaches the last row it holds (default: all rows)
//   sku_scroll        false: the virtual list keeps showing its first window whatever its
//                     scroll offset
//   sku_codes         {row key: code} codes the rows already hold
//   code_inputs       false: the rows have no merchant-code input
//   no_code_input     [row keys] rows that have no merchant-code input
//
// window.VexloSku.setLevels(levels) rebuilds the rows for new spec values.
//
// Recorded: values.price / values.stock (batch inputs), values.listing and values.delivery
// (label text of the chosen radio), sku (rows in order: key, values, price, stock, code),
// filters (the values picked in each filter select), batch (one entry per batch setting:
// price, stock, keys of the rows it wrote), list_scrolls (scrolls of the virtual list made by
// a page script rather than the browser).
(function () {
  const knob = SIM.knob;
  const state = SIM.state;
  const ROW_PX = 40;
  const section = document.getElementById("sku-pricing");

  const levelsKnob = knob("sku_levels", null);
  const specLevels = () => (state.specs || []).map((t) => t.values).filter((v) => v.length > 0);
  let levels = levelsKnob || specLevels();
  let rows = [];
  const presetCodes = knob("sku_codes", {});

  function combinations(lists) {
    let out = [[]];
    for (const values of lists) out = out.flatMap((prefix) => values.map((v) => prefix.concat([v])));
    return out;
  }

  function buildRows() {
    const old = new Map(rows.map((r) => [r.key, r]));
    rows = combinations(levels).map((values) => {
      const key = values.length ? values.join(";") : "0";
      return old.get(key) || { key, values, price: "", stock: "", code: presetCodes[key] || "" };
    });
    state.sku = rows;
  }

  // ---- batch-setting row -------------------------------------------------------------
  section.innerHTML =
    '<label>价格库存</label>' +
    '<div class="styles_wrapper__dTGyF">' +
    '  <div class="styles_inputBox__YLPIU"></div>' +
    '  <input class="ecom-g-input" id="price" placeholder="价格">' +
    '  <input class="ecom-g-input-number-input" id="stock" placeholder="现货库存">' +
    '  <button class="ecom-g-btn" id="batch-set">批量设置</button>' +
    '</div>' +
    '<div class="sku-table-slot"></div>';
  SIM.controlled(document.getElementById("price"), "price");
  SIM.controlled(document.getElementById("stock"), "stock");
  const inputBox = section.querySelector(".styles_inputBox__YLPIU");

  // ---- filter selects ----------------------------------------------------------------
  const selectAllMode = knob("select_all", "icon");
  let filters = [];

  function closeAll() {
    filters.forEach((f) => f.dropdown.classList.add("ecom-g-select-dropdown-hidden"));
  }

  function makeFilter(level) {
    const f = { level, picked: [] };
    f.box = document.createElement("div");
    f.box.className = "ecom-g-select ecom-g-select-multiple";
    f.box.innerHTML = '<div class="ecom-g-select-selector"></div>';
    f.dropdown = document.createElement("div");
    f.dropdown.className = "ecom-g-select-dropdown vx-filter-dropdown ecom-g-select-dropdown-hidden";
    const values = () => levels[level] || [];
    const allPicked = () => values().length > 0 && values().every((v) => f.picked.includes(v));

    f.render = () => {
      const selector = f.box.querySelector(".ecom-g-select-selector");
      selector.innerHTML = "";
      for (const v of f.picked) {
        const tag = document.createElement("span");
        tag.className = "ecom-g-select-selection-item";
        tag.textContent = v;
        selector.appendChild(tag);
      }
      if (selectAllMode === "none" && f.picked.length) {
        const clear = document.createElement("span");
        clear.className = "sp-select-all-closeicon";
        clear.textContent = "×";
        clear.addEventListener("mousedown", (e) => {
          e.stopPropagation();
          f.picked = [];
          update();
        });
        selector.appendChild(clear);
      }
      f.dropdown.innerHTML = "";
      if (selectAllMode !== "none") {
        const all = document.createElement("div");
        all.className = "sp-select-all";
        all.innerHTML = (selectAllMode === "icon" ? '<span class="select-all-checkbox"></span>' : "") + "全部";
        const icon = all.querySelector(".select-all-checkbox");
        if (icon && allPicked()) icon.classList.add("select-all");
        all.addEventListener("click", () => {
          f.picked = allPicked() ? [] : values().slice();
          update();
          if (knob("close_on_select_all", false)) closeAll();
        });
        f.dropdown.appendChild(all);
      }
      for (const v of values()) {
        const option = document.createElement("div");
        option.className = "ecom-g-select-item ecom-g-select-item-option";
        if (f.picked.includes(v)) option.classList.add("ecom-g-select-item-option-selected");
        option.title = v;
        option.textContent = v;
        option.addEventListener("click", () => {
          f.picked = f.picked.includes(v) ? f.picked.filter((p) => p !== v) : f.picked.concat([v]);
          update();
          if (knob("close_on_pick", false)) closeAll();
        });
        f.dropdown.appendChild(option);
      }
    };

    f.box.addEventListener("mousedown", () => {
      if (!knob("filter_open", true)) return;
      const opening = f.dropdown.classList.contains("ecom-g-select-dropdown-hidden");
      closeAll();
      if (opening) {
        const r = f.box.getBoundingClientRect();
        f.dropdown.style.left = r.left + window.scrollX + "px";
        f.dropdown.style.top = r.bottom + window.scrollY + 2 + "px";
        f.dropdown.classList.remove("ecom-g-select-dropdown-hidden");
      }
    });
    inputBox.appendChild(f.box);
    document.body.appendChild(f.dropdown);
    return f;
  }

  function update() {
    filters.forEach((f) => f.render());
    state.filters = filters.map((f) => f.picked.slice());
  }

  // A press anywhere outside the selects and their dropdowns closes the dropdowns.
  document.addEventListener("mousedown", (e) => {
    if (!filters.some((f) => f.box.contains(e.target) || f.dropdown.contains(e.target))) closeAll();
  });

  function buildFilters() {
    filters.forEach((f) => {
      f.box.remove();
      f.dropdown.remove();
    });
    const count = knob("filter_selects", levels.length);
    filters = [];
    for (let i = 0; i < count; i += 1) filters.push(makeFilter(i));
    update();
  }

  // ---- batch setting -----------------------------------------------------------------
  state.batch = [];
  function addressed(row) {
    return filters.every((f) => f.picked.length === 0 || f.picked.includes(row.values[f.level]));
  }

  function toast(text) {
    const box = document.createElement("div");
    box.className = "ecom-g-message";
    box.innerHTML = '<div class="ecom-g-message-notice"><div class="ecom-g-message-success"></div></div>';
    box.querySelector(".ecom-g-message-success").textContent = text;
    document.body.appendChild(box);
    setTimeout(() => box.remove(), knob("toast_ms", 1500));
  }

  document.getElementById("batch-set").addEventListener("click", () => {
    const price = state.values.price || "";
    const stock = state.values.stock || "";
    const hit = rows.filter(addressed);
    for (const row of hit) {
      if (price) row.price = price;
      if (stock) row.stock = stock;
    }
    state.batch.push({ price, stock, keys: hit.map((r) => r.key) });
    renderTable();
    if (knob("batch_toast", "success") === "success") {
      const show = () => toast(knob("toast_text", "批量设置成功"));
      const delay = knob("toast_delay_ms", 0);
      if (delay > 0) setTimeout(show, delay);
      else show();
    }
  });

  // ---- SKU table -----------------------------------------------------------------------
  const tableMode = knob("sku_table", "virtual");
  const windowPx = knob("sku_window_px", 200);
  const noCodeInput = knob("no_code_input", []);
  let holder = null;
  let inner = null;
  let body = null;
  let loaded = 0; // rows the virtual list holds so far
  state.list_scrolls = 0;

  function buildTable() {
    const slot = section.querySelector(".sku-table-slot");
    slot.innerHTML = "";
    holder = inner = body = null;
    if (tableMode === "absent") return;
    const specHeads = levels.map((_, i) => "<th>规格" + (i + 1) + "</th>").join("");
    slot.innerHTML =
      '<div class="styles_skuTable__oiABK"><div class="ecom-g-table">' +
      "<table><thead><tr>" + specHeads + "<th>价格</th><th>现货库存</th><th>商家编码</th></tr></thead>" +
      (tableMode === "virtual"
        ? '</table><div class="ecom-g-table-tbody-virtual-holder">' +
          '<div class="ecom-g-table-tbody-virtual-holder-inner"><table><tbody></tbody></table></div></div>'
        : "<tbody></tbody></table>") +
      "</div></div>";
    body = slot.querySelector("tbody");
    if (tableMode === "virtual") {
      holder = slot.querySelector(".ecom-g-table-tbody-virtual-holder");
      holder.style.height = windowPx + "px";
      inner = holder.querySelector(".ecom-g-table-tbody-virtual-holder-inner");
      loaded = Math.min(rows.length, knob("sku_page_rows", rows.length));
      inner.style.height = loaded * ROW_PX + "px";
      holder.addEventListener("scroll", (e) => {
        if (!e.isTrusted) state.list_scrolls += 1;
        renderTable();
      });
    }
    renderTable();
  }

  function cell(cls, html) {
    const td = document.createElement("td");
    td.className = cls;
    td.innerHTML = html;
    return td;
  }

  // A virtual list renders only the rows in its window; the others do not exist in the page.
  function renderTable() {
    if (!body) return;
    let first = 0;
    let last = rows.length;
    if (holder) {
      const top = knob("sku_scroll", true) ? holder.scrollTop : 0;
      const windowEnd = () => Math.min(loaded, Math.ceil((top + windowPx) / ROW_PX));
      if (windowEnd() >= loaded && loaded < rows.length) {
        loaded = Math.min(rows.length, loaded + knob("sku_page_rows", rows.length));
        inner.style.height = loaded * ROW_PX + "px";
      }
      first = Math.floor(top / ROW_PX);
      last = windowEnd();
      body.parentElement.style.transform = "translateY(" + first * ROW_PX + "px)";
    }
    body.innerHTML = "";
    for (const row of rows.slice(first, last)) {
      const tr = document.createElement("tr");
      tr.setAttribute("data-row-key", row.key);
      tr.style.height = ROW_PX + "px";
      row.values.forEach((v) => tr.appendChild(cell("attr-column-field_spec", "")).append(v));
      tr.appendChild(cell("attr-column-field_price", "")).append(row.price);
      tr.appendChild(cell("attr-column-field_stock", "")).append(row.stock);
      const code = tr.appendChild(cell("attr-column-field_code", ""));
      if (knob("code_inputs", true) && !noCodeInput.includes(row.key)) {
        code.innerHTML = '<span class="ecom-g-sp-input"><input placeholder="请输入商家编码"></span>';
        const input = code.querySelector("input");
        input.value = row.code;
        const commit = () => (row.code = input.value);
        input.addEventListener("input", commit);
        input.addEventListener("change", commit);
      }
      body.appendChild(tr);
    }
  }

  // ---- listing status and delivery time ------------------------------------------------
  for (const [field, name] of [["商品状态", "listing"], ["现货发货时间", "delivery"]]) {
    const el = document.querySelector('[attr-field-id="' + field + '"]');
    if (!el) continue;
    const record = () => {
      const checked = el.querySelector("input:checked");
      state.values[name] = checked ? checked.closest("label").textContent.trim() : "";
    };
    el.addEventListener("change", record);
    record();
  }

  window.VexloSku = {
    setLevels(newLevels) {
      levels = newLevels;
      buildRows();
      buildFilters();
      buildTable();
    },
  };
  window.VexloSku.setLevels(levels);
  if (levelsKnob === null) document.addEventListener("sim:specs", () => window.VexloSku.setLevels(specLevels()));
})();
