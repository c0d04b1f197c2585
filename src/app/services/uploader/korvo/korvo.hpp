// The second platform's uploader: the areas of KorvoUploader, each adding its methods to the
// class in turn.
#pragma once

#include <optional>
#include <string>

#include "common/binding.hpp"
#include "common/host.hpp"
#include "common/shared.hpp"
#include "common/sources.hpp"
#include "common/steps.hpp"
#include "korvo/selectors.hpp"

namespace korvo {
using namespace up;

// Back-office addresses (origin fixed at build time).
inline const std::string kOrigin = BACKOFFICE_ORIGIN;
inline const std::string kManageUrl = kOrigin + "/goods/goods_list?activeKeyNew=key_0";
// The publish form's address holds this fragment.
inline constexpr const char* kFormPath = "/goods/goods_add";

// An entry of the module's `_SEL` class, read through the class as Python code would.
py::object sel_entry(const char* name);
// Whether a `_SEL` entry is the host's PLACEHOLDER (an element this back office lacks).
bool is_placeholder(py::handle entry);

// A publish-form tab: its address holds the back-office host and the form's path.
bool is_publish_tab(const std::string& url);
// The publish form itself: an address on the back office's own origin whose path is the
// form's. A click counts as the run's only on such a document.
bool is_form_document(const std::string& url);

void add_driver(ClassBuilder& cb);        // publish_product, _ensure_publish_page, _scroll_to_step
void add_publish_step(ClassBuilder& cb);  // step 15 and its helpers
void add_tab_helpers(ClassBuilder& cb);   // publish-tab discovery, new-tab wait
void add_manage_list(ClassBuilder& cb);   // product list and publish-similar flow
void add_page_utils(ClassBuilder& cb);    // one-folder file search
void add_listing(ClassBuilder& cb);       // title, category page and matching, attributes, code, main images
void add_media(ClassBuilder& cb);         // video, detail, white-background and long images; video wait
void add_sku_checks(ClassBuilder& cb);    // SKU-table checks the publish step polls
void add_spec_blocks(ClassBuilder& cb);   // step 12: spec blocks, their clearing and refills
void add_spec_type(ClassBuilder& cb);     // a new spec type with image rows (no block on the form)
void add_spec_template(ClassBuilder& cb); // step 12.5 (template specs) and 12.6 (size chart off)

// When (the monotonic clock's seconds) this run last clicked the publish button on the publish
// form, kept as the click is made, before the browser answers it; none until its first such
// click (cleared at every product start). A click made while the tab's document is another
// page is not kept: it cannot have submitted the product. Only after a kept click may a page
// away from the form be this product's acknowledgement, and no further click is made before
// that click's outcome has been watched for its whole window, also when the browser reported
// the click failed. The publish step reads it once as it starts: a value no past click can
// have counts as a click made then.
inline constexpr const char* kPublishClickedAtAttr = "_publish_clicked_at";
// Set when the publish step ended on the user's stop request instead of clicking publish
// again (cleared at every product start): the run then ends as a stop.
inline constexpr const char* kPublishStoppedAttr = "_publish_stopped";

// The select headers of the form's spec types (the last one belongs to the type added last),
// the rows box of a spec type added to a form without spec blocks, one row of it, the row's
// value input and its file input.
inline constexpr const char* kSelectHeaders = R"([data-testid="beast-core-select-header"])";
inline constexpr const char* kSpecRowBox = ".goods-spec-row-box";
inline constexpr const char* kSpecRow = R"(div[style*="margin: 0px 12px 10px 0px"])";
inline constexpr const char* kSpecValueInput =
    R"(.spec-input input[data-testid="beast-core-input-htmlInput"])";
inline constexpr const char* kSpecRowFileInput = R"(input[type="file"])";

// The uploader attribute that holds the spec type this run added to a form without spec
// blocks (None until step 12 adds one; cleared at every product start), so that a retry of
// step 12 fills it instead of adding a second one. Read and written through AddedSpecType.
inline constexpr const char* kSpecTypeAddedAttr = "_spec_type_added";

// The record of the spec type this run added, kept on the uploader as a dict: "header" and
// "box", the positions of its select header and of its rows box among those of the page
// (types are added after the ones the form shows, and a position outlasts the page
// re-rendering its elements); "named", whether its select took the spec's name; "uploaded",
// the SKU image names that went into its rows, each while its row holds the image's value (an
// image leaves the list when a later fill finds its row holding another value or none).
class AddedSpecType {
 public:
  // The run's record, when this run added a type (whether or not the form still shows it).
  static std::optional<AddedSpecType> of_run(const Uploader& u);
  // The run's record, when the form still shows the type's select header.
  static std::optional<AddedSpecType> shown(const Uploader& u);
  // Records a type just added as the run's own.
  static AddedSpecType record(const Uploader& u, long long header, long long box, bool named);

  long long header() const;
  long long box() const;
  bool named() const;
  void mark_named();
  // The image names in its rows: the record's own list, so that appending records an image.
  py::list uploaded();

 private:
  explicit AddedSpecType(py::dict d) : d_(std::move(d)) {}
  py::dict d_;
};
// Opens the spec type select of `header` and clicks the first option (page order) that names
// `spec_name`; answers whether one was clicked. An option that was clicked counts as chosen
// whatever fails after it.
bool choose_spec_type_option(const Uploader& u, const Locator& header, const std::string& spec_name);

void add_pricing(ClassBuilder& cb);       // reference price, price and stock, batch-set button, count discount
void add_sku_selects(ClassBuilder& cb);   // the batch row's SKU selects: reset and option clicking
void add_price_rules(ClassBuilder& cb);   // interval price rules
void add_merchant_codes(ClassBuilder& cb);  // merchant codes into the SKU table
void add_delivery_time(ClassBuilder& cb);   // delivery-time option

// ---- pricing (pricing.cpp, sku_selects.cpp, price_rules.cpp) ------------------------------
// The batch row's SKU filter selects, in page order: first-level values, then second-level.
inline constexpr const char* kSkuSelects =
    R"([data-tracking-impr-viewid="sku_choosing"] [data-testid="beast-core-select"])";

// ---- listing steps (category.cpp, info.cpp) ---------------------------------------------
// Step 1 and step 2 on the category page.
py::object step_pre_publish_fill(py::handle self, const Args& a);
py::object step_pre_publish_category_check(py::handle self, const Args& a);

// The product's template binding that names its attribute template.
inline constexpr const char* kTemplateKind = "krv";

// The main images to upload for this run: of `names` (natural order), at most 10; with
// fission on ("fission_mode" set and not "不裂变"; no settings: off) the cover at the
// fission index followed by up to 9 others drawn at random.
py::list choose_main_images(py::handle names, py::handle settings, py::handle fission_index);

}  // namespace korvo
