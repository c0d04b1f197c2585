// Publish form of the first platform.
//
// Knobs:
//   publish          "text" (default) | "text_hidden" | "redirect" | "redirect_create" | "none"
//                    what the back office does once the product is submitted
//   publish_delay_ms delay before that outcome (default 0)
//   confirm          "none" (default) | "visible" | "hidden": confirmation dialog after the click
//   notify           false (default) | true: a notification whose continue button must be
//                    clicked before the product is submitted
//   spec_area        "visible" (default) | "hidden" | "absent"
//   loading_ms       a loading indicator (.ecom-g-spin) is shown for this long after load
(function () {
  const $ = (sel) => document.querySelector(sel);
  const knob = SIM.knob;
  const state = SIM.state;

  SIM.controlled($("#pg-title-input"), "title");
  SIM.controlled($("#short-title"), "short_title");
  SIM.controlled($("#product-code"), "product_code");
  SIM.controlled($("#price"), "price");
  SIM.controlled($("#stock"), "stock");

  // ---- spec area and loading indicators (page-stability wait) -------------------------
  const specArea = $("#spec-area");
  const specMode = knob("spec_area", "visible");
  if (specMode === "hidden") specArea.style.display = "none";
  if (specMode === "absent") specArea.remove();
  const loadingMs = knob("loading_ms", 0);
  if (loadingMs > 0) {
    const spin = document.createElement("div");
    spin.className = "ecom-g-spin";
    spin.textContent = "加载中";
    document.body.appendChild(spin);
    setTimeout(() => spin.remove(), loadingMs);
  }

  // ---- publishing ---------------------------------------------------------------------
  if (knob("confirm", "none") === "none") $("#confirm-modal").remove();
  state.publishClicks = 0;
  state.submitted = 0;

  function outcome() {
    state.submitted += 1;
    const mode = knob("publish", "text");
    if (mode === "text" || mode === "text_hidden") {
      const div = document.createElement("div");
      div.className = "success-text" + (mode === "text_hidden" ? " hidden" : "");
      div.textContent = "商品提交成功";
      $("#result").appendChild(div);
    } else if (mode === "redirect") {
      location.href = "/ffa/g/list?tab=all&from=publish";
    } else if (mode === "redirect_create") {
      history.pushState({}, "", "/ffa/g/create?cid=" + Date.now() + "&saved=1");
    }
  }

  function submit() {
    const delay = knob("publish_delay_ms", 0);
    if (knob("notify", false)) {
      $("#notify").style.display = "block";
      return;
    }
    if (delay > 0) setTimeout(outcome, delay);
    else outcome();
  }

  $("#notify-continue").addEventListener("click", () => {
    SIM.click("notify_continue");
    $("#notify").style.display = "none";
    outcome();
  });

  $("#publish").addEventListener("click", () => {
    state.publishClicks += 1;
    const confirm = knob("confirm", "none");
    if (confirm === "visible") {
      $("#confirm-modal").style.display = "block";
      return;
    }
    submit();
  });
  $("#confirm-ok").addEventListener("click", () => {
    SIM.click("confirm_ok");
    $("#confirm-modal").style.display = "none";
    submit();
  });
})();
