// Reads the spec area of the first platform's publish form back.
//
// window.__scrapeSpecs(): {"specs": [{"name", "values", "notes"}]}, one entry per spec type in
// page order; its values in page order as the page shows them, and each value's note ("" when
// it has none).
(() => {
  window.__scrapeSpecs = function () {
    const specs = [];
    for (const type of document.querySelectorAll(".ecom-g-space-item")) {
      const name = type.querySelector(".style_specName__s1kNE");
      if (!name) continue;
      const values = [];
      const notes = [];
      for (const item of type.querySelectorAll(".style_valueItem__p2Xk1")) {
        values.push(item.querySelector(".style_valueName__d8Qe3").textContent);
        const note = item.querySelector(".style_remarkInput__Hq4w0");
        notes.push(note ? note.value : "");
      }
      specs.push({ name: name.textContent, values: values, notes: notes });
    }
    return { specs: specs };
  };
})();
