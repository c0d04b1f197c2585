// Steps 11.5 and 11.6: a spec type on the form for every spec of the product's spec template,
// then the template handed whole to the application's fill script, which enters the values
// and their notes. Whether the page then holds the template's specs is step 11.61's check.
#include "common/form_steps.hpp"
#include "common/specs.hpp"
#include "vexlo/spec_page.hpp"

namespace vexlo {
using namespace py::literals;
namespace {

std::string num(long long n) { return std::to_string(n); }

// Creates the spec types the form lacks; answers how many the form then shows. Spec i counts
// as present while i is below that number; the first spec is step 11's and never created
// here when smart SKU is on for it (by itself or by the run's settings, as step 11 decides).
long long create_missing_types(const Uploader& u, py::handle specs) {
  long long count = to_ll(u.page().evaluate(kSpecTypeCountJs));
  u.log("_step_fill_specs: existing spec containers = " + num(count));
  long long i = 0;
  for (py::handle entry : specs) {
    const std::string idx = num(i);
    if (i == 0 && (truthy(dict_get(entry, "smart_sku", py::bool_(false))) || run_smart_sku(u))) {
      u.log("_step_fill_specs: spec[" + idx + "] smart_sku=true, skip create (handled by step 11)");
    } else if (i < count) {
      u.log("_step_fill_specs: spec[" + idx + "] container already exists, skip create");
    } else {
      py::object name = dict_get(entry, "name", pystr(""));
      if (!truthy(name)) {
        u.log("_step_fill_specs: spec[" + idx + "] has no name, skipping");
      } else {
        u.log("_step_fill_specs: creating spec type '" + text_of(name) + "' for index " + idx);
        if (truthy(u.call("_create_spec_type_vexlo", name))) {
          u.log("_step_fill_specs: created spec type '" + text_of(name) + "'");
          ++count;
        } else {
          u.log("_step_fill_specs: FAILED to create spec type '" + text_of(name) + "'");
        }
      }
    }
    ++i;
  }
  return count;
}

// The template as the fill script gets it. When the run's settings turn smart SKU on, its
// first spec goes marked smart_sku (in a copy: the host's template stays as it was read), so
// the script passes over the values step 11 built, as it does for a spec that asks for smart
// SKU itself.
py::object template_for_fill(const Uploader& u, py::handle tpl, py::handle specs) {
  py::object first = py::reinterpret_borrow<py::object>(specs)[py::int_(0)];
  if (!run_smart_sku(u) || truthy(dict_get(first, "smart_sku", py::bool_(false))))
    return py::reinterpret_borrow<py::object>(tpl);
  // dict(...) and list(...) as the interpreter makes them: new objects, also from a dict or
  // a list (pybind11's own conversions would answer the same object).
  py::handle dict_type(reinterpret_cast<PyObject*>(&PyDict_Type));
  py::handle list_type(reinterpret_cast<PyObject*>(&PyList_Type));
  py::object marked = dict_type(first);
  marked["smart_sku"] = true;
  py::object marked_specs = list_type(specs);
  marked_specs[py::int_(0)] = marked;
  py::object copy = dict_type(tpl);
  copy["specs"] = marked_specs;
  return copy;
}

py::object step_fill_specs(py::handle self, const Args& a) {
  Uploader u(self);
  std::optional<TemplateSpecs> t = template_to_fill(u, a[0], "规格模板为空，跳过");
  if (!t) return py::none();
  const py::object& specs = t->specs;
  const py::object tpl = template_for_fill(u, t->tpl, specs);

  if (create_missing_types(u, specs) > 0) {
    try {
      u.page().locator(kSkuValueBox).first().wait_for("visible", 5000);
      u.log("_step_fill_specs: value boxes rendered, ready to fill");
    } catch (py::error_already_set& e) {
      if (!is_ordinary(e)) throw;
      u.log("_step_fill_specs: WARNING value boxes not all visible, proceeding anyway");
    }
  }

  Page page = u.page();
  page.evaluate(text_of(read_text_file(page_script_path("fill_specs_vexlo.js"), "utf-8")));
  py::object json_text = mod(env().json).attr("dumps")(tpl, "ensure_ascii"_a = false);
  u.log("[DEBUG] JSON data length=" + num(py::len(json_text)) +
        " specs_count=" + num(py::len(specs)));
  py::object answer = fill_function_answer(page, "__fillSpecs", tpl);

  // An answer that is no mapping is a broken fill script: the attempt fails on it.
  py::object lines = answer.attr("get")("log", py::list());
  if (lines.is_none()) lines = py::list();
  const std::string fill_log = text_of(pystr("\n").attr("join")(lines));
  if (truthy(answer.attr("get")("success", py::bool_(false))))
    u.log("规格填入完成");
  else
    u.log("规格填入失败: " + prefix(fill_log, 300));
  if (!fill_log.empty()) u.log(prefix(fill_log, 3000));
  return py::none();
}

py::object step_fill_notes(py::handle self, const Args&) {
  Uploader(self).log("填入备注: 已由 JS 在填入规格步骤中一并处理，跳过");
  return py::none();
}

}  // namespace

void add_template_specs(ClassBuilder& cb) {
  cb.method("_step_fill_specs", {P("product")}, step_fill_specs,
            "Step 11.5: the template's spec types on the form, values and notes filled in.");
  cb.method("_step_fill_notes", {P("product")}, step_fill_notes,
            "Step 11.6: the notes come with step 11.5's fill; only logged.");
}

}  // namespace vexlo
