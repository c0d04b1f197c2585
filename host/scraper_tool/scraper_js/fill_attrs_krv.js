// Fills the product attributes of the second platform's publish form.
//
// window.__fillAttrs(attrs): `attrs` is the attribute template's list (see
// scraper_tool/utils/template_io.py), each entry {"name": field label, "values": [texts]}.
// Each attribute is the form item ([data-testid="beast-core-form-item"]) whose label reads
// exactly its name: a text input gets the values joined with "、", a select gets its
// option(s) picked (a single select the first value). Answers {log: [...]}, one line per
// entry, beginning with "OK" for each attribute filled and with "SKIP" or "FAIL" otherwise.
(() => {
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  async function waitFor(probe, ms) {
    const end = Date.now() + ms;
    for (;;) {
      const found = probe();
      if (found || Date.now() > end) return found;
      await sleep(30);
    }
  }

  function fieldOf(name) {
    for (const item of document.querySelectorAll('[data-testid="beast-core-form-item"]')) {
      const label = item.querySelector("label");
      if (label && label.textContent.trim() === name) return item;
    }
    return null;
  }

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

  const openDropdown = () => document.querySelector('[data-testid="beast-core-select-dropdown"]');

  // Answers the values no option was found for.
  async function pick(select, values) {
    select.click();
    const dropdown = await waitFor(openDropdown, 1000);
    if (!dropdown) return values.slice();
    const missing = [];
    for (const value of values) {
      const options = Array.from(
        openDropdown().querySelectorAll('[data-testid="beast-core-select-option"]'));
      const option = options.find((o) => o.textContent.trim() === value);
      if (!option) missing.push(value);
      else if (!option.classList.contains("ST_selected")) option.click();
    }
    if (openDropdown()) select.click();
    return missing;
  }

  window.__fillAttrs = async (attrs) => {
    const log = [];
    for (const attr of attrs || []) {
      const name = String((attr && attr.name) || "");
      const values = ((attr && attr.values) || []).map(String).filter((v) => v !== "");
      const field = name && fieldOf(name);
      if (!field) {
        log.push("SKIP " + name + ": 页面无此属性");
        continue;
      }
      if (!values.length) {
        log.push("SKIP " + name + ": 模板无属性值");
        continue;
      }
      const select = field.querySelector('[data-testid="beast-core-select"]');
      const input = field.querySelector('input[data-testid="beast-core-input-htmlInput"]');
      if (select) {
        const multiple = select.classList.contains("ST_multiple");
        const wanted = multiple ? values : values.slice(0, 1);
        const missing = await pick(select, wanted);
        if (missing.length) log.push("FAIL " + name + ": 无选项 " + missing.join("|"));
        else log.push("OK " + name + "=" + wanted.join("|"));
      } else if (input) {
        setInput(input, values.join("、"));
        log.push("OK " + name + "=" + input.value);
      } else {
        log.push("SKIP " + name + ": 不支持的字段类型");
      }
    }
    return { log };
  };
})();
