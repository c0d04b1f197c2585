// Pre-publish page of the first platform: the merchant uploads the main images and types the
// title; once the title input loses the focus the page proposes a category among its
// recommendations, and the next button leads to the publish form.
//
// Knobs:
//   ai_view      true (default) | false: the AI-assisted view is shown first; its 返回旧版
//                link switches to the pre-publish page proper
//   categories   recommendation texts (default three women's-wear categories)
//   selected     index of the proposed (selected) recommendation (default 0); null: the
//                category area loads without any proposal
//   more         batches of recommendations that each 更多推荐 click appends; the button
//                shows while batches remain (default []: no button)
//   category_delay_ms  delay between the blur and the category area (default 0)
//   next         "ready" (default): the next button is enabled once images were uploaded and
//                a category is selected | "never": it stays disabled
//   retry        knob overrides that apply from the second visit of this page in the same
//                tab on (a product started again after a category mismatch)
//
// Recorded: ready (the page script ran to its end), visit (1 on the first visit),
// files.pre_publish (uploaded names), values.title, values.category (the selected
// recommendation), clicks.more, clicks.next, clicks.back_legacy, log.
(function () {
  const $ = (sel) => document.querySelector(sel);
  const state = SIM.state;
  const visit = Number(sessionStorage.getItem("vx_create_visits") || 0);
  sessionStorage.setItem("vx_create_visits", String(visit + 1));
  const retry = SIM.knob("retry", {});
  const knob = (name, dflt) =>
    visit > 0 && Object.prototype.hasOwnProperty.call(retry, name) ? retry[name] : SIM.knob(name, dflt);
  state.visit = visit + 1;

  // ---- views ----------------------------------------------------------------------------
  const showLegacy = () => {
    $("#ai-view").hidden = true;
    $("#legacy-view").hidden = false;
  };
  if (knob("ai_view", true)) $("#ai-view").hidden = false;
  else showLegacy();
  $("#back-legacy").addEventListener("click", () => {
    SIM.click("back_legacy");
    showLegacy();
  });

  // ---- main images ------------------------------------------------------------------------
  const input = $("#batch-input");
  $("#batch-upload").addEventListener("click", () => input.click());
  SIM.recordFiles(input, "pre_publish", (files) => {
    for (const f of files) {
      const img = document.createElement("img");
      img.alt = f.name;
      $("#thumbs").appendChild(img);
    }
    refreshNext();
  });

  // ---- title and category proposal ----------------------------------------------------------
  const title = $("#pg-title-input");
  SIM.controlled(title, "title");
  state.values.category = null;
  let area = null;

  function item(text, selected) {
    const div = document.createElement("div");
    div.className = selected ? "styles_itemSelected__TtKpX" : "styles_normal__Tzstk";
    div.textContent = text;
    div.addEventListener("click", () => {
      const old = area.querySelector(".styles_itemSelected__TtKpX");
      if (old) old.className = "styles_normal__Tzstk";
      div.className = "styles_itemSelected__TtKpX";
      state.values.category = text;
      SIM.note("select " + text);
      refreshNext();
    });
    return div;
  }

  function showCategories() {
    if (area) return;
    area = document.createElement("div");
    area.className = "styles_categorySelectorV2__JSZAs";
    const list = document.createElement("div");
    list.className = "styles_recommendContainer__aDtWR";
    area.appendChild(list);
    const selected = knob("selected", 0);
    knob("categories", ["女装>上衣>T恤", "女装>上衣>衬衫", "女装>裙装>连衣裙"]).forEach((text, i) => {
      list.appendChild(item(text, i === selected));
      if (i === selected) state.values.category = text;
    });
    const batches = knob("more", []).slice();
    if (batches.length) {
      const more = document.createElement("button");
      more.className = "ecom-g-btn";
      more.textContent = "更多推荐";
      more.addEventListener("click", () => {
        SIM.click("more");
        for (const text of batches.shift() || []) list.appendChild(item(text, false));
        if (!batches.length) more.remove();
      });
      area.appendChild(more);
    }
    $("#category-slot").appendChild(area);
    refreshNext();
  }

  title.addEventListener("blur", () => {
    const delay = knob("category_delay_ms", 0);
    if (delay > 0) setTimeout(showCategories, delay);
    else showCategories();
  });

  // ---- next -------------------------------------------------------------------------------
  const next = $("#next");
  function refreshNext() {
    const ready = (state.files.pre_publish || []).length > 0 && state.values.category !== null;
    next.disabled = !(ready && knob("next", "ready") === "ready");
  }
  next.addEventListener("click", () => {
    SIM.click("next");
    location.href = "/ffa/g/create?cid=1001&cat=" + encodeURIComponent(state.values.category || "");
  });

  state.ready = true; // the page script ran to its end
})();
