// Publish form of the second platform.
//
// Knobs:
//   publish           "title" (default) | "title_hidden" | "title_other" | "redirect" | "none":
//                     what the back office does once the product is submitted ("redirect"
//                     moves the address to the product list at once, as the router does)
//   publish_delay_ms  delay before that outcome (default 0)
//   notify            false (default) | true: a notification whose 继续 button must be clicked
//                     before the click goes on
//   sliders           [{kind: "modal" | "captcha" | "mdl", hide: null | "display" |
//                     "visibility" | "opacity" | "size"}]: slider-verification dialogs shown
//                     after every publish click, in this order
//   sku_errors        [{where: "node" | "list" | "batch" | "body" | "inline", text}]: SKU
//                     validation errors shown instead of submitting, after each of the first
//                     `sku_error_clicks` publish clicks (default 1)
//   sku_rows          [{stock: text | null (no stock input), prices: [text, ...]}]
(function () {
  const $ = (sel) => document.querySelector(sel);
  const knob = SIM.knob;
  const state = SIM.state;

  SIM.controlled($("#title"), "title");
  SIM.controlled($("#product-code"), "product_code");
  SIM.controlled($("#batch-stock"), "batch_stock");
  SIM.controlled($("#batch-group-price"), "batch_group_price");
  SIM.controlled($("#batch-single-price"), "batch_single_price");
  SIM.controlled($("#count-discount"), "count_discount");

  // ---- SKU table ------------------------------------------------------------------------
  const blankRow = { stock: "", prices: ["", ""] };
  const rows = knob("sku_rows", [blankRow, blankRow]);
  const tbody = $("#sku-rows");
  rows.forEach((row, i) => {
    const tr = document.createElement("tr");
    tr.setAttribute("data-testid", "beast-core-table-body-tr");
    const name = document.createElement("td");
    name.textContent = "规格" + (i + 1);
    tr.appendChild(name);
    const stock = document.createElement("td");
    stock.className = "sku-input quantity";
    if (row.stock !== null && row.stock !== undefined) {
      const input = document.createElement("input");
      input.value = row.stock;
      stock.appendChild(input);
    }
    tr.appendChild(stock);
    const prices = document.createElement("td");
    (row.prices || []).forEach((v) => {
      const box = document.createElement("div");
      box.className = "sku-beast-price-input-container";
      const input = document.createElement("input");
      input.value = v;
      box.appendChild(input);
      prices.appendChild(box);
    });
    tr.appendChild(prices);
    const err = document.createElement("td");
    err.innerHTML = '<div class="sku-table-node-error"></div>';
    tr.appendChild(err);
    tbody.appendChild(tr);
  });

  // The batch row writes its non-empty values into every row.
  $("#batch-set").addEventListener("click", () => {
    SIM.click("batch_set");
    const stock = $("#batch-stock").value;
    const group = $("#batch-group-price").value;
    const single = $("#batch-single-price").value;
    tbody.querySelectorAll("tr").forEach((tr) => {
      const s = tr.querySelector("td.sku-input.quantity input");
      if (s && stock) s.value = stock;
      const p = tr.querySelectorAll(".sku-beast-price-input-container input");
      if (p[0] && group) p[0].value = group;
      if (p[1] && single) p[1].value = single;
    });
  });

  // ---- SKU validation errors ------------------------------------------------------------
  const errorPlaces = {
    node: () => $(".sku-table-node-error"),
    list: () => $(".sku-list-tip"),
    batch: () => $(".sku-batch-tip"),
    body: () => $("#page-tip"),
    inline: () => {
      const div = document.createElement("div");
      div.style.color = "rgb(255, 84, 84)";
      $(".sku-list-folded").appendChild(div);
      return div;
    },
  };
  let shownErrors = [];
  function clearErrors() {
    shownErrors.forEach((el) => (el.textContent = ""));
    shownErrors = [];
  }
  function showErrors(errors) {
    clearErrors();
    errors.forEach((e) => {
      const el = errorPlaces[e.where]();
      el.textContent += e.text;
      shownErrors.push(el);
    });
  }

  // ---- slider-verification dialogs ------------------------------------------------------
  const sliderMarkup = {
    modal: (el) => el.setAttribute("data-testid", "beast-core-modal-inner"),
    captcha: (el) => (el.className = "captcha-wrapper__slider-box"),
    mdl: (el) => (el.className = "MDL_innerWrapper_5-188-0"),
  };
  const sliderHide = {
    display: (el) => (el.style.display = "none"),
    visibility: (el) => (el.style.visibility = "hidden"),
    opacity: (el) => (el.style.opacity = "0"),
    size: (el) => Object.assign(el.style, { width: "0", height: "0", padding: "0", border: "0", overflow: "hidden" }),
  };
  function showSliders() {
    knob("sliders", []).forEach((s) => {
      const el = document.createElement("div");
      sliderMarkup[s.kind](el);
      el.classList.add("slider");
      el.textContent = "请拖动滑块完成验证";
      if (s.hide) sliderHide[s.hide](el);
      document.body.appendChild(el);
    });
  }

  // ---- publishing -----------------------------------------------------------------------
  state.publishClicks = 0;
  state.submitted = 0;

  function outcome() {
    state.submitted += 1;
    const mode = knob("publish", "title");
    if (mode.startsWith("title")) {
      const tip = $(".submit-success-tip");
      tip.querySelector(".success-title").textContent = mode === "title_other" ? "提交中，请稍候" : "提交成功";
      if (mode !== "title_hidden") tip.style.display = "block";
    } else if (mode === "redirect") {
      history.pushState({}, "", "/goods/goods_list?activeKeyNew=key_0&from=publish");
    }
  }

  function afterClick() {
    showSliders();
    const errors = knob("sku_errors", []);
    if (errors.length && state.publishClicks <= knob("sku_error_clicks", 1)) {
      showErrors(errors);
      return;
    }
    clearErrors();
    const delay = knob("publish_delay_ms", 0);
    if (delay > 0) setTimeout(outcome, delay);
    else outcome();
  }

  $("#submit_button").addEventListener("click", () => {
    state.publishClicks += 1;
    if (knob("notify", false)) {
      $("#notify").style.display = "block";
      return;
    }
    afterClick();
  });
  $("#notify-continue").addEventListener("click", () => {
    SIM.click("notify_continue");
    $("#notify").style.display = "none";
    afterClick();
  });
})();
