// Size-chart section of the second platform's publish form, after the spec section.
//
// Knobs:
//   size_chart   "on" (default: the chart is on; its disable link opens a popover whose
//                确认停用 button switches it off) | "off" (already off: no disable link) |
//                "none" (the category has no size chart) | "stuck" (the link opens no popover)
//
// Recorded: state.size_chart ("on" | "off" | "none"), clicks.size_chart_disable,
// clicks.size_chart_confirm.
(function () {
  const mode = SIM.knob("size_chart", "on");
  const state = SIM.state;
  state.size_chart = mode === "none" ? "none" : mode === "off" ? "off" : "on";
  if (mode === "none") return;

  const section = document.createElement("section");
  section.className = "field";
  section.id = "sizeTable";
  section.innerHTML = '<label>尺码表</label><div class="size-chart-state"></div>';
  const shown = section.querySelector(".size-chart-state");
  shown.textContent = state.size_chart === "on" ? "已启用尺码表" : "尺码表已停用";
  document.getElementById("goods-spec-sku").after(section);
  if (mode === "off") return;

  const link = document.createElement("a");
  link.href = "javascript:void 0";
  link.setAttribute("data-tracking-click-viewid", "disable_size_chart");
  link.textContent = "停用尺码表";
  section.appendChild(link);

  link.addEventListener("click", () => {
    SIM.click("size_chart_disable");
    if (mode === "stuck" || section.querySelector('[data-testid="beast-core-popover"]')) return;
    const popover = document.createElement("div");
    popover.setAttribute("data-testid", "beast-core-popover");
    popover.className = "popover";
    popover.innerHTML = '<p>停用后买家将看不到尺码表，确认停用？</p>' +
      '<button type="button" class="BTN_primary_5-188-0">确认停用</button>' +
      '<button type="button" class="BTN_default">取消</button>';
    popover.querySelector(".BTN_primary_5-188-0").addEventListener("click", () => {
      SIM.click("size_chart_confirm");
      state.size_chart = "off";
      shown.textContent = "尺码表已停用";
      popover.remove();
      link.remove();
    });
    popover.querySelector(".BTN_default").addEventListener("click", () => popover.remove());
    section.appendChild(popover);
  });
})();
