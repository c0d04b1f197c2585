// Information fields of the second platform's publish form: the main-image gallery, the
// labelled product-code field and the product attributes.
//
// Knobs:
//   main_image_preset    number of images the gallery already shows (default 0)
//   main_image_delay_ms  delay before an uploaded image box shows its picture (default 0)
//   product_code_label   "plain" (default) | "padded" (blanks around the label text) |
//                        "colon" (商品货号 followed by a full-width colon) | "stray_first" (a
//                        label 商品货号 outside any form item before the field) | "no_input"
//                        (the form item holds no text input)
//   attrs                attribute fields, [{name, kind: "input" | "select" | "multi",
//                        options: [texts]}] (default 品牌 input, 材质 select, 风格 multi)
//
// Recorded: files.main_images, values["attr:<name>"] (an input's text, a select's chosen
// options joined with "|"), clicks.select; form.js records values.title and
// values.product_code.
(function () {
  const $ = (sel) => document.querySelector(sel);
  const knob = SIM.knob;
  const state = SIM.state;

  // ---- main images ----------------------------------------------------------------------
  const gallery = $("#main-gallery");
  function box(src) {
    const div = document.createElement("div");
    div.className = "MaterialModalButton_v2_imageBox__1NfrZ";
    const img = document.createElement("img");
    div.appendChild(img);
    const show = () => {
      img.src = src;
      div.style.backgroundImage = 'url("' + src + '")';
    };
    const delay = knob("main_image_delay_ms", 0);
    if (delay > 0) setTimeout(show, delay);
    else show();
    gallery.appendChild(div);
  }
  const pixel = "data:image/gif;base64,R0lGODlhAQABAAAAACw=";
  for (let i = 0; i < knob("main_image_preset", 0); i++) box(pixel);
  SIM.recordFiles(document.querySelector('[id="basic.carousel_gallery"] input[type="file"]'),
    "main_images", (files) => files.forEach((f) => box(URL.createObjectURL(f))));

  // ---- product code -----------------------------------------------------------------------
  const codeItem = $("#product-code-item");
  const codeLabel = codeItem.querySelector("label");
  const labelMode = knob("product_code_label", "plain");
  if (labelMode === "padded") codeLabel.textContent = "  商品货号  ";
  if (labelMode === "colon") codeLabel.textContent = "商品货号：";
  if (labelMode === "no_input") $("#product-code").setAttribute("data-testid", "beast-core-input-readonly");
  if (labelMode === "stray_first") {
    const note = document.createElement("p");
    note.innerHTML = "<label>商品货号</label>：填写商家自定义的商品编号";
    codeItem.parentNode.insertBefore(note, codeItem);
  }

  // ---- attributes ---------------------------------------------------------------------------
  const fields = knob("attrs", [
    { name: "品牌", kind: "input" },
    { name: "材质", kind: "select", options: ["棉", "涤纶", "亚麻"] },
    { name: "风格", kind: "multi", options: ["通勤", "简约", "甜美", "复古"] },
  ]);

  function textField(item, name) {
    const input = document.createElement("input");
    input.setAttribute("data-testid", "beast-core-input-htmlInput");
    item.appendChild(input);
    SIM.controlled(input, "attr:" + name);
  }

  function selectField(item, name, options, multiple) {
    const select = document.createElement("div");
    select.setAttribute("data-testid", "beast-core-select");
    if (multiple) select.classList.add("ST_multiple");
    const shown = document.createElement("span");
    select.appendChild(shown);
    item.appendChild(select);
    const chosen = [];
    state.values["attr:" + name] = "";
    let dropdown = null;
    const close = () => {
      dropdown.remove();
      dropdown = null;
    };
    select.addEventListener("click", () => {
      SIM.click("select");
      if (dropdown) return close();
      dropdown = document.createElement("ul");
      dropdown.setAttribute("data-testid", "beast-core-select-dropdown");
      options.forEach((text) => {
        const li = document.createElement("li");
        li.setAttribute("data-testid", "beast-core-select-option");
        li.textContent = text;
        if (chosen.includes(text)) li.classList.add("ST_selected");
        li.addEventListener("click", () => {
          if (!multiple) chosen.splice(0, chosen.length, text);
          else if (chosen.includes(text)) chosen.splice(chosen.indexOf(text), 1);
          else chosen.push(text);
          li.classList.toggle("ST_selected", chosen.includes(text));
          shown.textContent = chosen.join("、");
          state.values["attr:" + name] = chosen.join("|");
          if (!multiple) close();
        });
        dropdown.appendChild(li);
      });
      document.body.appendChild(dropdown);
    });
  }

  fields.forEach((f) => {
    const item = document.createElement("div");
    item.className = "property-item";
    item.setAttribute("data-testid", "beast-core-form-item");
    const label = document.createElement("label");
    label.textContent = f.name;
    item.appendChild(label);
    if (f.kind === "input") textField(item, f.name);
    else selectField(item, f.name, f.options || [], f.kind === "multi");
    $("#property-list").appendChild(item);
  });

  state.infoReady = true; // the page script ran to its end
})();
