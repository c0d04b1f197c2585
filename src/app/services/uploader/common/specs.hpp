// The spec check both uploaders run after their template specs are on the form: the page's
// spec types, values and notes are read back through the host's scrape script and compared
// with the product's spec template. One flow; each module brings its own data (the scrape
// script's name and the marks its comparison lines carry). Also the opening the steps that
// fill or check the template's specs share.
#pragma once

#include <optional>

#include "common/binding.hpp"
#include "common/host.hpp"

namespace up {

// A product's spec template and its "specs".
struct TemplateSpecs {
  py::object tpl, specs;
};

// The spec template of a step that fills or checks the template's specs: nothing, after
// `missing_line`, when the product has none; nothing when it has no specs (after `empty_line`,
// when one is given); otherwise the template and its specs.
std::optional<TemplateSpecs> template_specs(const Uploader& u, py::handle product,
                                            const char* missing_line, const char* empty_line);

// template_specs as the template-fill steps open: "未找到匹配的规格模板，跳过填入规格" when the
// product has no template, `empty_line` (when given) when it has no specs; after that
// "从模板加载 N 个规格".
std::optional<TemplateSpecs> template_to_fill(const Uploader& u, py::handle product,
                                              const char* empty_line);

// The mark each kind of comparison line carries after its tag.
struct SpecMarks {
  const char* differs;   // a shortage, a count, extra values, a value or a note that differs
  const char* matches;   // values match, notes match, all passed
  const char* no_notes;  // the template has no notes for a spec
  const char* failed;    // the closing line of a failed comparison
};

// _scrape_page_specs(): evaluates the host's script `script_name` (from its script loader)
// in the current page and answers window.__scrapeSpecs() unchanged: {"specs": [{"name",
// "values", "notes"}, ...]} in page order.
void add_spec_scraper(ClassBuilder& cb, const char* script_name);

// A module's own reason to pass over the template's first spec besides its "smart_sku" flag
// (the run's settings, in the first module): whether it holds for the current run.
using FirstSpecSmart = bool (*)(const Uploader& u);

// _verify_filled_specs(product): compares the page's specs with the product's spec template,
// logging every difference; raises Exception("规格比对失败：页面规格与模板不一致，请检查") when any
// was found. Skips (and passes) without a template, without template specs, or when the page
// cannot be read. The template's first spec is passed over (the page's first spec type is the
// SKU images') when it asks for smart SKU, or when `first_spec_smart` (if given) says so.
void add_spec_comparison(ClassBuilder& cb, const SpecMarks& marks,
                         FirstSpecSmart first_spec_smart = nullptr);

}  // namespace up
