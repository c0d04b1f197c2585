// What the spec builder's files share about the form's spec area: its elements, the first
// spec type, the counts the builder judges a creation by, and the guard every attempt runs in.
#pragma once

#include <string>

#include "vexlo/vexlo.hpp"

namespace vexlo {

// A spec type of the form is a space item holding a spec name (other blocks share the class).
inline constexpr const char* kSpaceItem = ".ecom-g-space-item";
inline constexpr const char* kSpecName = ".style_specName__s1kNE";
inline constexpr const char* kSpecValueContent = ".style_specValueContent___uoY8";
inline constexpr const char* kSkuValueBox = ".style_skuValueBox__QqbEj";
inline constexpr const char* kValueDelete = R"(span[data-kora="删除规格值"])";
inline constexpr const char* kCascaderPicker = ".ecom-g-cascader-picker";
inline constexpr const char* kCascaderPickerMultiple = ".ecom-g-cascader-picker-multiple";

// Page script: the number of spec types the form shows.
inline constexpr const char* kSpecTypeCountJs = R"JS(() =>
  Array.from(document.querySelectorAll('.ecom-g-space-item'))
    .filter((el) => el.querySelector('.style_specName__s1kNE')).length)JS";

// Every spec type of the form, in page order.
inline Locator spec_containers(const Page& page) {
  return page.locator(kSpaceItem).filter_has(page.locator(kSpecName));
}
inline Locator first_spec_container(const Page& page) { return spec_containers(page).first(); }

// The preview-image file inputs: one per value of the first spec type while spec images are on.
inline long long preview_input_count(const Uploader& u) {
  return u.page().locator(sel::SPEC_PREVIEW_UPLOAD).count();
}

// The values of the first spec type (one delete control each).
inline long long first_type_value_count(const Uploader& u) {
  return first_spec_container(u.page()).locator(kValueDelete).count();
}

// An attempt: `body` answers whether it succeeded; any ordinary error is logged as
// "<what> failed: <text>" and answers false.
template <class F>
bool attempt(const Uploader& u, const std::string& what, F&& body) {
  try {
    return body();
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    u.log(what + " failed: " + error_text(e));
    return false;
  }
}

// The uploader attribute the two-column selectors set to the value the user chose to skip;
// step 11 clears it before each creation and ends the image when it is set.
inline constexpr const char* kSkippedValueAttr = "_spec_value_skipped";

// Whether the user answered "stop" on an unmatched value in this run (see kStoppedValueAttr).
inline bool stop_answered(const Uploader& u) {
  return !u.get_or(kStoppedValueAttr, py::none()).is_none();
}

// Whether the run was stopped in the spec step, by the user's answer on a value or by the stop
// request: a retry of the step does nothing more.
inline bool spec_step_stopped(const Uploader& u) {
  return stop_answered(u) || stop_noted(u);
}

// The settings' own smart-SKU switch: the spec steps treat the template's first spec as the
// SKU images' spec type when it is on, as when that spec asks for smart SKU itself. Missing
// or empty settings turn nothing on.
inline bool settings_smart_sku(py::handle settings) {
  return truthy(settings) && truthy(dict_get(settings, "smart_sku", py::bool_(false)));
}

// The same switch in the settings of the current run (the uploader's _settings).
inline bool run_smart_sku(const Uploader& u) {
  return settings_smart_sku(u.get_or("_settings", py::none()));
}

void add_spec_builder(ClassBuilder& cb);     // step 11, housekeeping, spec types, previews
void add_spec_values(ClassBuilder& cb);      // value entry, popup/inline creation, selectors
void add_template_specs(ClassBuilder& cb);   // steps 11.5 and 11.6

}  // namespace vexlo
