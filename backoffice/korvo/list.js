// Product list of the second platform, with a row's 发布相似品 action.
//
// Knobs:
//   similar_link     "primary" (default; a link to the publish form) | "fallback" (a link
//                    without that address) | "primary_hidden" (a visible fallback link before
//                    a hidden primary one) | "none"
//   similar_dialog   true (default) | false: whether the action opens its dialog
//   similar_option   "checked" (default) | "unchecked" | "absent": the dialog's first option
//   similar_confirm  "new_tab" (default; the publish form opens in a new tab) | "in_place"
//                    (this tab goes to the form) | "missing" (the dialog has no confirm button)
(function () {
  const $ = (sel) => document.querySelector(sel);
  const knob = SIM.knob;
  const formUrl = "/goods/goods_add?goods_id=1001&from=similar";

  function addLink(href, hidden) {
    const a = document.createElement("a");
    a.href = href;
    a.textContent = "发布相似品";
    if (hidden) a.style.display = "none";
    a.addEventListener("click", (ev) => {
      ev.preventDefault();
      SIM.click("similar_link");
      if (knob("similar_dialog", true)) $("#similar-dialog").style.display = "block";
    });
    $("#row-actions").appendChild(a);
  }
  const mode = knob("similar_link", "primary");
  if (mode === "primary") addLink(formUrl, false);
  if (mode === "fallback" || mode === "primary_hidden") addLink("javascript:void(0)", false);
  if (mode === "primary_hidden") addLink(formUrl, true);

  const option = knob("similar_option", "checked");
  if (option === "absent") $("#similar-option").closest("label").remove();
  else $("#similar-option").checked = option === "checked";

  const confirm = knob("similar_confirm", "new_tab");
  if (confirm === "missing") $("#similar-confirm").remove();
  else $("#similar-confirm").addEventListener("click", () => {
    SIM.click("similar_confirm");
    if (confirm === "new_tab") window.open(formUrl);
    else location.href = formUrl;
  });
})();
