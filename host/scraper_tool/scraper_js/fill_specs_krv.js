// Fills the spec template into the spec section of the second platform's publish form.
//
// window.__fillSpecs(template): `template` is the whole spec template (see
// scraper_tool/utils/template_io.py), {"specs": [{name, values, notes, smart_sku}]}. Template
// specs pair with the form's specs by position: the spec blocks (.property-container-v2) in
// page order, then the spec types added to a form without blocks. A first spec that asks for
// smart SKU holds the values the uploader took from the SKU images and is left alone. Every
// other spec gets exactly the template's values, in order:
//   colour block   row i takes value i and note i; surplus named rows are deleted
//   size block     exactly the sizes named are ticked; one name that is no size goes into the
//                  custom size
//   custom block   row i takes value i (rows added with 添加定制规格); surplus rows deleted
//   added type     row i takes value i and note i
// Answers {success, log}: one line per spec, beginning with "OK", "SKIP" or "FAIL"; success
// is false when any spec failed.
(() => {
  // A React-controlled input takes a value through the native setter with its value tracker
  // cleared, followed by input and change events.
  function setInput(input, value) {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
    input.focus();
    setter.call(input, value);
    input._valueTracker = null;
    input.dispatchEvent(new Event("input", { bubbles: true }));
    input.dispatchEvent(new Event("change", { bubbles: true }));
    input.blur();
  }

  const NAME = 'input[placeholder="选择或输入主色"]';
  const COLOUR_NOTE = 'input[placeholder="备注"]';
  const DELETE = 'a[data-testid="beast-core-button-link"]';
  const CUSTOM_INPUT = 'input[data-testid="beast-core-input-htmlInput"]';
  const filled = (input) => !!input && input.value.trim() !== "";

  // Writes values (and notes) into the rows that `rowsOf` answers, asking `more` for a row when
  // there is none at a position; answers the failure text, or "".
  function fillRows(rowsOf, valueSel, noteSel, values, notes, more) {
    for (let i = 0; i < values.length; i++) {
      let rows = rowsOf();
      if (i >= rows.length && more) {
        more();
        rows = rowsOf();
      }
      if (i >= rows.length) return "no row for " + values[i];
      setInput(rows[i].querySelector(valueSel), values[i]);
      const note = noteSel && rows[i].querySelector(noteSel);
      if (note) setInput(note, notes[i] || "");
    }
    return "";
  }

  // Deletes the rows after the first `keep` that still hold a value.
  function dropSurplus(rowsOf, valueSel, keep) {
    const surplus = rowsOf().slice(keep).filter((r) => filled(r.querySelector(valueSel)));
    for (const row of surplus.reverse()) {
      const link = row.querySelector(DELETE);
      if (link) link.click();
    }
  }

  function fillColour(block, values, notes) {
    const rowsOf = () => Array.from(block.querySelectorAll(".new-color-standard"));
    const err = fillRows(rowsOf, NAME, COLOUR_NOTE, values, notes, null);
    if (!err) dropSurplus(rowsOf, NAME, values.length);
    return err;
  }

  function fillSize(block, values) {
    const missing = values.slice();
    for (const label of block.querySelectorAll("label.CBX_checkbox_5-188-0")) {
      const wrapper = label.querySelector(".check-wrapper");
      const box = label.querySelector('input[type="checkbox"]');
      if (!wrapper || !box) continue;
      const at = missing.indexOf(wrapper.textContent.trim());
      if (at >= 0) missing.splice(at, 1);
      if (box.checked !== at >= 0) box.click();
    }
    if (!missing.length) return "";
    const custom = block.querySelector('.package-item-container.custom input[type="checkbox"]');
    const input = block.querySelector('input[placeholder="自定义尺码"]');
    if (missing.length > 1 || !custom || !input) return "no size " + missing.join("|");
    if (!custom.checked) custom.click();
    setInput(input, missing[0]);
    return "";
  }

  function fillCustom(block, values) {
    const rowsOf = () => Array.from(block.querySelectorAll(".package-item-container.custom"));
    const add = Array.from(block.querySelectorAll("a")).find((a) => a.textContent.includes("添加定制规格"));
    const err = fillRows(rowsOf, CUSTOM_INPUT, null, values, [], add ? () => add.click() : null);
    if (!err) dropSurplus(rowsOf, CUSTOM_INPUT, values.length);
    return err;
  }

  function fillType(type, values, notes) {
    const rowsOf = () => Array.from(type.querySelectorAll('.goods-spec-row-box div[style*="margin: 0px 12px 10px 0px"]'));
    return fillRows(rowsOf, ".spec-input input", 'input[placeholder="请输入备注"]', values, notes, null);
  }

  function fillOne(target, values, notes) {
    if (target.classList.contains("goods-spec-type")) return fillType(target, values, notes);
    if (target.querySelector(".new-color-standard")) return fillColour(target, values, notes);
    if (target.querySelector(".check-wrapper")) return fillSize(target, values);
    return fillCustom(target, values);
  }

  window.__fillSpecs = (template) => {
    const log = [];
    let success = true;
    const targets = Array.from(document.querySelectorAll(".property-container-v2, .goods-spec-type"));
    const specs = (template && template.specs) || [];
    specs.forEach((spec, i) => {
      const name = String(spec.name || "");
      if (i === 0 && spec.smart_sku) {
        log.push("SKIP " + name + ": 规格值来自SKU图片");
        return;
      }
      const target = targets[i];
      if (!target) {
        log.push("FAIL " + name + ": 页面无第" + (i + 1) + "个规格");
        success = false;
        return;
      }
      const values = (spec.values || []).map(String);
      const err = fillOne(target, values, (spec.notes || []).map(String));
      if (err) {
        log.push("FAIL " + name + ": " + err);
        success = false;
      } else {
        log.push("OK " + name + "=" + values.join("|"));
      }
    });
    return { success, log };
  };
})();
