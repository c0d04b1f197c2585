// Shared helpers of the simulated back-office pages.
//
// window.__SIM__  knobs chosen by the test (injected by the server)
// window.__sim    what the page received, for tests to read:
//   values[name]    committed value of each controlled input
//   files[field]    names of the files each upload field received, in order
//   sizes[field]    their sizes in bytes, in the same order
//   clicks[name]    how often each recorded control was clicked
//   log             free-form page events
(function () {
  const sim = (window.__sim = { values: {}, files: {}, sizes: {}, clicks: {}, log: [] });
  const knobs = window.__SIM__ || {};

  window.SIM = {
    knob(name, dflt) {
      return Object.prototype.hasOwnProperty.call(knobs, name) ? knobs[name] : dflt;
    },
    state: sim,
    note(event) {
      sim.log.push(event);
    },
    click(name) {
      sim.clicks[name] = (sim.clicks[name] || 0) + 1;
    },
    // Makes `input` behave like a React-controlled input: the committed value changes only
    // through input/change events that the framework notices. A value assigned by script is
    // remembered by the value tracker, so an event fired after such an assignment looks like
    // "no change" and is ignored, unless the tracker was cleared; a re-render (blur) puts the
    // committed value back into the element.
    controlled(input, name, onCommit) {
      const proto = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value");
      const tracker = (v) => ({ value: v, getValue() { return this.value; }, setValue(x) { this.value = x; } });
      let committed = proto.get.call(input);
      sim.values[name] = committed;
      input._valueTracker = tracker(committed);
      Object.defineProperty(input, "value", {
        configurable: true,
        get() { return proto.get.call(this); },
        set(v) {
          proto.set.call(this, v);
          if (this._valueTracker) this._valueTracker.setValue(String(v));
        },
      });
      const onEvent = () => {
        const now = proto.get.call(input);
        if (input._valueTracker && input._valueTracker.getValue() === now) return;
        input._valueTracker = tracker(now);
        committed = now;
        sim.values[name] = now;
        if (onCommit) onCommit(now);
      };
      input.addEventListener("input", onEvent);
      input.addEventListener("change", onEvent);
      input.addEventListener("blur", () => proto.set.call(input, committed));
    },
    // Records the names of the files an <input type=file> receives under `field`.
    recordFiles(input, field, onFiles) {
      input.addEventListener("change", () => {
        const names = Array.from(input.files || []).map((f) => f.name);
        sim.files[field] = (sim.files[field] || []).concat(names);
        sim.sizes[field] = (sim.sizes[field] || []).concat(Array.from(input.files || []).map((f) => f.size));
        if (onFiles) onFiles(Array.from(input.files || []));
      });
    },
  };
})();
