// What else may happen right after the form's publish button is clicked (both platforms'
// forms include this script, naming their publish button in data-publish).
//
// Knobs:
//   leave_after_publish  an address the tab goes to right after the publish click: the tab
//                        leaves the form for a blank page, another site or a host that does
//                        not answer (a browser error page)
//   close_after_publish  a delay in ms: that long after the publish click the page asks to
//                        be closed by writing "sim:close-page" to the console (the test
//                        closes the tab or its context on reading it, as a user or a crash
//                        would)
//   busy_after_close_ask a time in ms the page stays busy (its script running) right after
//                        asking to be closed: a look at the page made meanwhile is still
//                        waiting for its answer when the tab closes
(function () {
  const button = document.querySelector(document.currentScript.dataset.publish);
  button.addEventListener("click", () => {
    const leaveTo = SIM.knob("leave_after_publish", null);
    if (leaveTo) setTimeout(() => { location.href = leaveTo; }, 0);
    const closeAfter = SIM.knob("close_after_publish", null);
    const busy = SIM.knob("busy_after_close_ask", 0);
    if (closeAfter !== null) setTimeout(() => {
      console.log("sim:close-page");
      const until = Date.now() + busy;
      while (Date.now() < until) { /* busy */ }
    }, closeAfter);
  });
})();
