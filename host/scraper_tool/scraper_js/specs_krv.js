// Reads the specs of the second platform's publish form back, in page order.
//
// window.__scrapeSpecs() answers {specs: [{name, values, notes}]}, one entry per spec block
// (.property-container-v2) and then one per spec type added to a form without blocks
// (.goods-spec-type). Values are the inputs' texts as the form holds them; rows without a
// value are left out, and "notes" has one note per value ("" where the row has no note):
//   colour block   the named colour rows, with their 备注 inputs
//   size block     the ticked sizes, then the custom size when it is ticked and filled
//   custom block   the filled custom rows
//   added type     the filled rows of its rows box, with their 备注 inputs
(() => {
  const textOf = (el) => (el ? el.textContent.trim() : "");
  const valueOf = (input) => (input ? input.value : "");
  const filled = (value) => value.trim() !== "";

  function rowsSpec(name, rows, valueSel, noteSel) {
    const values = [];
    const notes = [];
    for (const row of rows) {
      const value = valueOf(row.querySelector(valueSel));
      if (!filled(value)) continue;
      values.push(value);
      notes.push(noteSel ? valueOf(row.querySelector(noteSel)) : "");
    }
    return { name, values, notes };
  }

  function sizeSpec(name, block) {
    const values = [];
    for (const label of block.querySelectorAll("label.CBX_checkbox_5-188-0")) {
      const wrapper = label.querySelector(".check-wrapper");
      const box = label.querySelector('input[type="checkbox"]');
      if (wrapper && box && box.checked) values.push(textOf(wrapper));
    }
    const custom = block.querySelector('.package-item-container.custom input[type="checkbox"]');
    const customValue = valueOf(block.querySelector('input[placeholder="自定义尺码"]'));
    if (custom && custom.checked && filled(customValue)) values.push(customValue);
    return { name, values, notes: values.map(() => "") };
  }

  function blockSpec(block) {
    const name = textOf(block.querySelector(".spec-title"));
    const colourRows = block.querySelectorAll(".new-color-standard");
    if (colourRows.length) {
      return rowsSpec(name, colourRows, 'input[placeholder="选择或输入主色"]', 'input[placeholder="备注"]');
    }
    if (block.querySelector(".check-wrapper")) return sizeSpec(name, block);
    return rowsSpec(name, block.querySelectorAll(".package-item-container.custom"),
      'input[data-testid="beast-core-input-htmlInput"]', null);
  }

  function typeSpec(type) {
    const name = textOf(type.querySelector('[data-testid="beast-core-select-header"]'));
    const box = type.querySelector(".goods-spec-row-box");
    const rows = box ? box.querySelectorAll('div[style*="margin: 0px 12px 10px 0px"]') : [];
    return rowsSpec(name, rows, ".spec-input input", 'input[placeholder="请输入备注"]');
  }

  window.__scrapeSpecs = () => ({
    specs: Array.from(document.querySelectorAll(".property-container-v2"), blockSpec)
      .concat(Array.from(document.querySelectorAll(".goods-spec-type"), typeSpec)),
  });
})();
