// The spec check both uploaders run after their template specs are on the form: the page's
// spec types, values and notes are read back through the host's scrape script and compared
// with the product's spec template. One flow; each module brings its own data (the scrape
// script's name and the marks its comparison lines carry).
#pragma once

#include "common/binding.hpp"
#include "common/host.hpp"

namespace up {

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

// _verify_filled_specs(product): compares the page's specs with the product's spec template,
// logging every difference; raises Exception("规格比对失败：页面规格与模板不一致，请检查") when any
// was found. Skips (and passes) without a template, without template specs, or when the page
// cannot be read.
void add_spec_comparison(ClassBuilder& cb, const SpecMarks& marks);

}  // namespace up
