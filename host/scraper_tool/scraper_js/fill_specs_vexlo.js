// Fills the spec values and their notes of the first platform's publish form.
//
// window.__fillSpecs(template): `template` is the spec template (see
// scraper_tool/utils/template_io.py), {"specs": [{"name", "values", "notes", "smart_sku"}]}.
// Spec i of the template is the form's i-th spec type. Each template value the type does not
// hold yet is typed into the type's create slot (the form adds it when the slot loses the
// focus); then every value's note is written. Values the type holds besides the template's are
// left alone. The first spec of a smart-SKU template is passed over: its values come from the
// SKU images. Answers {success, log: [...]}, one line per spec beginning with "OK", "SKIP" or
// "FAIL"; success is false when any spec failed.
(() => {
  const specTypes = () =>
    Array.from(document.querySelectorAll(".ecom-g-space-item")).filter((el) =>
      el.querySelector(".style_specName__s1kNE"));

  const valueItems = (type) => Array.from(type.querySelectorAll(".style_valueItem__p2Xk1"));
  const valueName = (item) => item.querySelector(".style_valueName__d8Qe3").textContent;
  const findValue = (type, name) => valueItems(type).find((item) => valueName(item) === name);

  // A React-controlled input takes a value through the native setter with its value tracker
  // cleared, followed by input and change events.
  function setInput(input, value) {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
    setter.call(input, value);
    input._valueTracker = null;
    input.dispatchEvent(new Event("input", { bubbles: true }));
    input.dispatchEvent(new Event("change", { bubbles: true }));
  }

  // The effect preview the form opens once a type holds two values blocks new values.
  function closePreview() {
    const close = document.querySelector(".ecom-g-modal-close");
    if (close) close.click();
  }

  // Adds `name` to the i-th spec type; answers whether the type then holds it.
  function addValue(i, name) {
    const type = specTypes()[i];
    const input = type && type.querySelector(".style_forCreate__c19CW input");
    if (!input) return false;
    closePreview();
    setInput(input, name);
    input.dispatchEvent(new FocusEvent("blur"));
    return Boolean(findValue(specTypes()[i], name));
  }

  window.__fillSpecs = function (template) {
    const log = [];
    let success = true;
    const specs = (template && template.specs) || [];
    specs.forEach((spec, i) => {
      const label = "spec[" + i + "] " + (spec.name || "");
      if (i === 0 && spec.smart_sku) {
        log.push("SKIP " + label + ": smart_sku");
        return;
      }
      if (!specTypes()[i]) {
        log.push("FAIL " + label + ": no spec type on the form");
        success = false;
        return;
      }
      const values = spec.values || [];
      const missing = values.filter((v) => !findValue(specTypes()[i], v) && !addValue(i, v));
      if (missing.length) {
        log.push("FAIL " + label + ": values not added: " + missing.join(", "));
        success = false;
        return;
      }
      let notes = 0;
      values.forEach((v, j) => {
        const note = (spec.notes || [])[j];
        if (!note) return;
        const input = findValue(specTypes()[i], v).querySelector(".style_remarkInput__Hq4w0");
        setInput(input, note);
        notes += 1;
      });
      log.push("OK " + label + ": values=" + values.length + " notes=" + notes);
    });
    return { success: success, log: log };
  };
})();
