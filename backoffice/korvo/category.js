// Category page of the second platform, in its three forms. Each leads to the publish form
// (/goods/goods_add) once a category is chosen and confirmed.
//
// Knobs:
//   form            "older" (default): category search input with a dropdown and a confirm
//                   button | "tabbed": tabs 发布相似品 / 搜索发品, the latter showing the older
//                   form's search | "newer": main-image carousel, product name, predicted
//                   categories and a search popup | "tabbed_newer": the tabs and the carousel
//   categories      the categories the page offers (default three women's-wear ones): the
//                   older dropdown's entries after its header, the newer form's predicted
//                   cards and the popup's search results, unless the knobs below say otherwise
//   dropdown        entries of the older dropdown (default ["热门类目：", ...categories]);
//                   null: the dropdown never shows
//   thumbnails      true (default) | false: the carousel shows no thumbnail for its images
//   predict         predicted cards once the product name is entered (default categories);
//                   null: the list never shows; []: an empty list container
//   more            cards the 查看更多推荐 button adds (default []: no button)
//   manual_button   true (default) | false: the 手动选择商品分类 button beside the cards
//   choose_button   true (default) | false: the 选择分类 button of the newer form
//   recent          recently used categories shown outside the popup (default [])
//   popup_options   the popup's search results (default categories)
//   popup_results   true (default) | false: the popup's results list stays hidden
//   popup_fibers    the framework's component nodes above the popup's search input, nearest
//                   first (default: an input node, then an autocomplete node with the results
//                   as its options and an onSelect handler); null: no element carries a node
//                   reference. A node: {options: [option, ...] | "results", key: prop name of
//                   the options (default "options"), handlers: [prop names], props: {...}}.
//                   An option: a text, an object, or {element: props, handlers: [...],
//                   owner: [nodes]} for an element-like option
//   selected_text   true (default) | false: the popup's chosen-category text never shows
//   navigate        true (default) | false: the buttons leading on do not open the form
//
// Recorded: ready, form, values.search / name / popup_search (what each input holds),
// values.category (the category chosen, null before), files.carousel, clicks.tab / card /
// item / more / manual / choose / confirm / popup_confirm / next, log ("open:<button>" when the
// popup opens, "handler:<name>:<value>"
// for each component handler called, "mousedown:<text>" and "click:<text>" for popup entries,
// "recent:<text>"; kept in sessionStorage "korvo_category_log" when the form opens).
(function () {
  const $ = (sel) => document.querySelector(sel);
  const knob = SIM.knob;
  const state = SIM.state;
  const form = knob("form", "older");
  const categories = knob("categories", ["女装>上衣>T恤", "女装>上衣>衬衫", "女装>裙装>连衣裙"]);
  state.form = form;
  state.values.category = null;

  const tabbed = form === "tabbed" || form === "tabbed_newer";
  const newer = form === "newer" || form === "tabbed_newer";
  // Elements of the other forms are not on the page at all.
  if (!tabbed) ["#tabs", "#similar-panel"].forEach((s) => $(s).remove());
  if (form === "newer") $("#search-panel").remove();
  if (!newer) ["#newer-panel", "#cate-popup"].forEach((s) => $(s).remove());
  if (tabbed) $("#search-panel").hidden = true;

  function openForm() {
    if (!knob("navigate", true)) return;
    // The page log outlives the page for tests that look at the form it opened.
    sessionStorage.setItem("korvo_category_log", JSON.stringify(state.log));
    location.href = "/goods/goods_add?cat_id=1001&cat=" + encodeURIComponent(state.values.category || "");
  }

  // ---- tabs ------------------------------------------------------------------------------
  if (tabbed) {
    $("#tab-search").addEventListener("click", () => {
      SIM.click("tab");
      $("#tab-similar").classList.remove("active");
      $("#tab-search").classList.add("active");
      $("#similar-panel").hidden = true;
      $("#search-panel").hidden = false;
    });
  }

  // ---- older form ------------------------------------------------------------------------
  if (form !== "newer") {
    const input = $("#cate-search");
    const dropdown = $("#cate-dropdown");
    const entries = knob("dropdown", ["热门类目："].concat(categories));
    state.values.search = "";
    input.addEventListener("input", () => {
      state.values.search = input.value;
      if (entries === null || !input.value || dropdown.childElementCount) return;
      entries.forEach((text) => {
        const li = document.createElement("li");
        li.className = "SPP_searchItem_5-188-0";
        li.textContent = text;
        if (text && !text.endsWith("：")) {
          li.addEventListener("click", () => {
            SIM.click("item");
            state.values.category = text;
            $("#older-chosen").textContent = text;
            $("#older-confirm").hidden = false;
          });
        }
        dropdown.appendChild(li);
      });
      dropdown.hidden = false;
    });
    $("#older-confirm").addEventListener("click", () => {
      SIM.click("confirm");
      openForm();
    });
  }

  if (!newer) {
    state.ready = true;
    return;
  }

  // ---- newer form: main images -------------------------------------------------------------
  const files = $('#goodsCarouselId input[type="file"]');
  SIM.recordFiles(files, "carousel", (list) => {
    if (!knob("thumbnails", true)) return;
    for (const f of list) {
      const box = document.createElement("div");
      box.className = "MaterialModalButton_v2_imageBox__1NfrZ";
      box.title = f.name;
      $("#carousel-thumbs").appendChild(box);
    }
  });

  // ---- newer form: name and predicted categories -----------------------------------------------
  const name = $("#goods-name");
  state.values.name = "";
  name.addEventListener("input", () => (state.values.name = name.value));

  function choose(text) {
    state.values.category = text.trim();
    $("#newer-chosen").textContent = text;
    $("#bottomSubmitBtnId").hidden = false;
  }
  function card(text) {
    const div = document.createElement("div");
    div.className = "cateItemCard_chooseCategory__25S_M";
    div.textContent = text;
    div.addEventListener("click", () => {
      SIM.click("card");
      choose(text);
    });
    return div;
  }

  let predicted = false;
  name.addEventListener("blur", () => {
    const cards = knob("predict", categories);
    if (predicted || !name.value || cards === null) return;
    predicted = true;
    const list = document.createElement("div");
    list.className = "catePredictList_content__2l3w2";
    cards.forEach((text) => list.appendChild(card(text)));
    $("#predict-slot").appendChild(list);
    const more = knob("more", []).slice();
    if (more.length) $("#more-btn").hidden = false;
    $("#more-btn").onclick = () => {
      SIM.click("more");
      more.forEach((text) => list.appendChild(card(text)));
      $("#more-btn").hidden = true;
    };
    if (knob("manual_button", true)) $("#manual-btn").hidden = false;
  });

  const recent = knob("recent", []);
  if (recent.length) {
    $("#recent").hidden = false;
    recent.forEach((text) => {
      const li = document.createElement("li");
      li.className = "SPP_searchItem_5-188-0";
      li.textContent = text;
      li.addEventListener("click", () => {
        SIM.note("recent:" + text);
        choose(text);
      });
      $("#recent-list").appendChild(li);
    });
  }

  // ---- newer form: search popup ------------------------------------------------------------
  const popup = $("#cate-popup");
  let popupChoice = null;
  function openPopup(button) {
    SIM.click(button);
    SIM.note("open:" + button);
    popup.hidden = false;
  }
  $("#manual-btn").addEventListener("click", () => openPopup("manual"));
  if (knob("choose_button", true)) $("#choose-btn").addEventListener("click", () => openPopup("choose"));
  else $("#choose-btn").remove();

  function choosePopup(text) {
    popupChoice = text;
    const shown = $("#popup-chosen");
    shown.textContent = text;
    if (knob("selected_text", true)) shown.hidden = false;
  }

  // The value a component handler was called with: a text, or an option's value or label.
  function pickedFrom(args) {
    for (const a of args) {
      if (typeof a === "string") return a;
      const src = a && typeof a === "object" ? a.props || a : null;
      const v = src && (src.value || src.label);
      if (typeof v === "string") return v;
    }
    return null;
  }
  function handler(label) {
    return (...args) => {
      const picked = pickedFrom(args);
      SIM.note("handler:" + label + ":" + picked);
      if (picked) choosePopup(picked);
    };
  }
  const results = () => knob("popup_options", categories).map((text) => ({ label: text, value: text }));
  function option(o) {
    if (!o || typeof o !== "object" || !o.element) return o;
    const props = Object.assign({}, o.element);
    (o.handlers || []).forEach((h) => (props[h] = handler("option." + h)));
    const el = { $$typeof: Symbol.for("react.element"), type: "li", props };
    if (o.owner) el._owner = chain(o.owner);
    return el;
  }
  // Component nodes, nearest first, each linked to the next through "return".
  function chain(nodes) {
    let parent = null;
    for (let i = nodes.length - 1; i >= 0; i--) {
      const s = nodes[i] || {};
      const props = Object.assign({}, s.props || {});
      if (s.options !== undefined)
        props[s.key || "options"] = s.options === "results" ? results() : s.options.map(option);
      (s.handlers || []).forEach((h) => (props[h] = handler(h)));
      parent = { memoizedProps: props, return: parent };
    }
    return parent;
  }
  const fibers = knob("popup_fibers", [{}, { options: "results", handlers: ["onSelect"] }]);
  const search = $("#popup-search");
  if (fibers !== null) search["__reactFiber$sim"] = chain(fibers);

  state.values.popup_search = "";
  search.addEventListener("input", () => {
    state.values.popup_search = search.value;
    const list = $("#popup-list");
    list.textContent = "";
    if (!search.value) return;
    knob("popup_options", categories).forEach((text) => {
      const li = document.createElement("li");
      li.className = "SPP_searchItem_5-188-0";
      li.textContent = text;
      li.addEventListener("mousedown", () => SIM.note("mousedown:" + text));
      li.addEventListener("click", () => {
        SIM.note("click:" + text);
        choosePopup(text);
      });
      list.appendChild(li);
    });
    if (knob("popup_results", true)) $("#popup-results").hidden = false;
  });

  $("#popup-confirm").addEventListener("click", () => {
    SIM.click("popup_confirm");
    popup.hidden = true;
    if (popupChoice) choose(popupChoice);
  });

  $("#bottomSubmitBtnId").addEventListener("click", () => {
    SIM.click("next");
    openForm();
  });

  state.ready = true; // the page script ran to its end
})();
