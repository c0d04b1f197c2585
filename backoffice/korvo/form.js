// Publish form of the second platform.
//
// Knobs:
//   publish           "title" (default) | "title_hidden" | "title_other" | "redirect" |
//                     "navigate" | "none": what the back office does once the product is
//                     submitted ("redirect" moves the address to the product list at once, as
//                     the router does; "navigate" loads the product list page, a navigation
//                     the click started)
//   publish_delay_ms  delay before that outcome, counted from the click it follows (default 0)
//   publish_held      false (default) | true: the outcome of each submission waits until the
//                     test calls window.__simAcknowledge(), which lets every waiting outcome
//                     happen at once, in click order (an acknowledgement that comes exactly
//                     when the test wants it, however slow the machine)
//   publish_stall_clicks [n, ...]: after the form took the submission of these publish clicks
//                     (counted from 1), the click's handler waits in a synchronous request to
//                     /goods/publish_stall: the page stays busy with the click until the back
//                     office answers that request (a test holds it, BackOffice.hold, and
//                     answers it when it chooses)
//   notify            false (default) | true: a notification whose 继续 button must be clicked
//                     before the click goes on
//   sliders           [{kind: "modal" | "captcha" | "mdl", hide: null | "display" |
//                     "visibility" | "opacity" | "size"}]: slider-verification dialogs shown
//                     after every publish click, in this order
//   sku_errors        [{where: "node" | "list" | "batch" | "body" | "inline", text}]: SKU
//                     validation errors shown instead of submitting, after each of the first
//                     `sku_error_clicks` publish clicks (default 1)
//   (the SKU table, batch row and listing settings: see pricing.js)
//
// Read back by tests: __sim.publishClicks, __sim.submitted; sessionStorage "submissions" counts
// the tab's submissions across the pages that follow.
(function () {
  const $ = (sel) => document.querySelector(sel);
  const knob = SIM.knob;
  const state = SIM.state;

  SIM.controlled($("#title"), "title");
  SIM.controlled($("#product-code"), "product_code");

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
    // Every submission of this tab, kept for the pages that follow.
    sessionStorage.setItem("submissions", String(Number(sessionStorage.getItem("submissions") || 0) + 1));
    if (SIM.onSubmit) SIM.onSubmit();
    const mode = knob("publish", "title");
    if (mode.startsWith("title")) {
      const tip = $(".submit-success-tip");
      tip.querySelector(".success-title").textContent = mode === "title_other" ? "提交中，请稍候" : "提交成功";
      if (mode !== "title_hidden") tip.style.display = "block";
    } else if (mode === "redirect") {
      history.pushState({}, "", "/goods/goods_list?activeKeyNew=key_0&from=publish");
    } else if (mode === "navigate") {
      location.href = "/goods/goods_list?activeKeyNew=key_0&from=publish";
    }
  }

  function afterClick() {
    showSliders();
    const errors = knob("sku_errors", []);
    if (errors.length && state.publishClicks <= knob("sku_error_clicks", 1)) {
      showErrors(errors);
      return;
    }
    const refused = SIM.skuErrors ? SIM.skuErrors() : [];
    if (refused.length) {
      showErrors(refused);
      return;
    }
    clearErrors();
    if (knob("publish_held", false)) heldOutcomes += 1;
    else if (knob("publish_delay_ms", 0) > 0) setTimeout(outcome, knob("publish_delay_ms", 0));
    else outcome();
    if (knob("publish_stall_clicks", []).includes(state.publishClicks)) {
      const request = new XMLHttpRequest();
      request.open("POST", "/goods/publish_stall", false);
      request.send();
    }
  }

  let heldOutcomes = 0;
  window.__simAcknowledge = () => {
    for (; heldOutcomes > 0; heldOutcomes -= 1) outcome();
  };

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
