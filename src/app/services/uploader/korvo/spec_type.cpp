// A spec type built from nothing, for a publish form that shows no spec block: the type is
// added and named through its select, its spec images are switched on, and its rows receive
// one value and one image per SKU image. The form appends an empty row whenever the last row
// takes a value, so image i goes into row i.
#include "korvo/korvo.hpp"

namespace korvo {
namespace {

constexpr const char* kOptions = R"(li[role="option"])";

// Whether an option's text names the spec: equal, or one holds the other. An option without
// text names nothing, although the empty text is part of every name.
bool option_names(const std::string& option, const std::string& spec) {
  if (option.empty()) return false;
  return option == spec || contains(spec, option) || contains(option, spec);
}

// Opens the select of `header` and clicks the first option that names the spec; its lines
// begin with `tag`. `selected` is set once an option has been clicked: the type then carries
// the name, whatever fails after that.
bool choose_option(const Uploader& u, const std::string& tag, const Locator& header,
                   const std::string& spec_name, bool& selected) {
  Page page = u.page();
  header.click({.force = true, .timeout = 5000});
  u.log(tag + "clicked select header");
  u.pause(800, 1200);

  Locator options = page.locator(kOptions);
  u.log(tag + "found " + std::to_string(options.count()) + " options");
  // Counted afresh for the search itself: options may still be arriving.
  const long long n = options.count();
  for (long long j = 0; j < n && !selected; ++j) {
    try {
      Locator option = options.nth(j);
      const std::string text = text_of(stripped(option.inner_text()));
      if (!option_names(text, spec_name)) continue;
      option.click({.force = true, .timeout = 3000});
      u.log(tag + "selected '" + text + "' for '" + spec_name + "'");
      selected = true;
    } catch (py::error_already_set& e) {
      if (!is_ordinary(e)) throw;
    }
  }
  if (!selected) {
    u.log(tag + "no matching option for '" + spec_name + "'");
    page.press("Escape");
    return false;
  }
  u.pause(500, 800);
  return true;
}

bool try_create_spec_type(const Uploader& u, const std::string& spec_name, bool& selected) {
  const std::string tag = "_create_spec_type_krv: ";
  Page page = u.page();
  Locator add = page.locator(sel::SPEC_ADD_TYPE_BTN_KRV);
  if (add.count() == 0 || !add.is_visible()) {
    u.log(tag + "add-button not found");
    return false;
  }
  add.click({.force = true, .timeout = 5000});
  u.log(tag + "clicked add-button");
  u.pause(1000, 1500);

  Locator headers = page.locator(kSelectHeaders);
  if (headers.count() == 0) {
    u.log(tag + "no select headers found");
    return false;
  }
  return choose_option(u, tag, headers.last(), spec_name, selected);
}

py::object create_spec_type_krv(py::handle self, const Args& a) {
  const std::string spec_name = text_of(arg_str(a[0], "spec_name"));
  Uploader u(self);
  bool selected = false;
  try {
    return py::bool_(try_create_spec_type(u, spec_name, selected));
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    u.log("_create_spec_type_krv failed: " + error_text(e));
    return py::bool_(selected);
  }
}

py::object enable_spec_image_krv(py::handle self, const Args&) {
  Uploader u(self);
  try {
    Locator checkbox = u.page().locator(sel::SPEC_IMAGE_CHECKBOX);
    if (checkbox.count() == 0) {
      u.log("_enable_spec_image_krv: checkbox not found");
      return py::bool_(false);
    }
    const std::optional<std::string> checked = checkbox.get_attribute("data-checked");
    u.log("_enable_spec_image_krv: data-checked=" + checked.value_or("None"));
    if (checked == "false") {
      checkbox.click({.force = true, .timeout = 3000});
      u.log("_enable_spec_image_krv: clicked to enable");
      u.pause(500, 800);
    } else {
      u.log("_enable_spec_image_krv: already enabled");
    }
    return py::bool_(true);
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    u.log("_enable_spec_image_krv failed: " + error_text(e));
    return py::bool_(false);
  }
}

// While the type's spec images are on, a row's file input is looked for up to this many times
// after the first look, with a pause of 200-300 ms before each (about 4-6 s): the form gives a
// row its file input a moment after the row appears, or not at all.
constexpr int kImageSlotPolls = 20;

// Whether the form says its spec images are switched on: a spec type's rows then get their
// file inputs.
bool spec_images_on(const Uploader& u) {
  Locator box = u.page().locator(sel::SPEC_IMAGE_CHECKBOX);
  return box.count() > 0 && box.first().get_attribute("data-checked") == "true";
}

// Waits a bounded time until `file_input`, the file input of the row named `row_tag`, is
// there; answers whether it is. Its lines begin with `tag`.
bool wait_for_file_input(const Uploader& u, const std::string& tag, const std::string& row_tag,
                         const Locator& file_input) {
  WaitScope waiting;
  if (file_input.count() > 0) return true;
  u.log(tag + "waiting for the file input of " + row_tag);
  for (int i = 0; i < kImageSlotPolls; ++i) {
    u.pause(200, 300);
    if (file_input.count() > 0) return true;
  }
  u.log(tag + "the file input of " + row_tag +
        " did not appear (timeout), later rows get one look");
  return false;
}

// "row[i] 'value'" entries of the closing line.
std::string joined(const std::vector<std::string>& rows) {
  std::string out;
  for (size_t k = 0; k < rows.size(); ++k) out += (k ? ", " : "") + rows[k];
  return out;
}

// Image i goes into row i of the rows box: the box of the spec type this run added, or, when
// the run added none, the page's last rows box. A row that holds its value already keeps it,
// and an image that an earlier attempt put into it is not uploaded again. A row that holds no
// value or another one (rows may have been deleted or moved since) gets its value and its
// image anew, whatever the record says: the record's word on an image holds only while its
// row holds the image's value. While the type's spec images are on (the switch is read once,
// as the fill starts), a row whose image is not in yet is given a bounded time for its file
// input once it has its value, however old the row is; once one row's wait has run out, the
// later rows get one look each, so that a form that gives no inputs costs one wait.
py::object fill_sku_new_row_krv(py::handle self, const Args& a) {
  py::list images = arg_list(a[0], "images");
  py::str sku_dir = arg_str(a[1], "sku_dir");
  const std::string spec_name = text_of(arg_str(a[2], "spec_name"));
  Uploader u(self);
  const std::string tag = "_fill_sku_new_row_krv: ";
  u.log(tag + "starting, " + std::to_string(images.size()) + " images for '" + spec_name + "'");

  Page page = u.page();
  std::optional<AddedSpecType> own = AddedSpecType::of_run(u);
  Locator box = own ? page.locator(kSpecRowBox).nth(own->box()) : page.locator(kSpecRowBox).last();
  if (box.count() == 0) {
    u.log(tag + "no .goods-spec-row-box found");
    return py::list();
  }

  // Whether a row offers a file input: waited for while inputs may still come, else one look.
  bool slots_may_come = spec_images_on(u);
  auto has_slot = [&](const Locator& file_input, const std::string& row_tag) {
    if (!slots_may_come) return file_input.count() > 0;
    slots_may_come = wait_for_file_input(u, tag, row_tag, file_input);
    return slots_may_come;
  };
  // The images in this type's rows, kept with the type so that a later attempt knows them.
  py::list uploaded = own ? own->uploaded() : py::list();
  // The record no longer speaks for `img`: the row it went into does not hold its value now.
  auto unrecord = [&](py::handle img) {
    while (uploaded.contains(img)) uploaded.attr("remove")(img);
  };
  // Rows whose image did not go in: those without an image slot (no file input) apart.
  std::vector<std::string> no_slot, without_image;
  long long i = -1;
  for (py::handle img_name : images) {
    ++i;
    const std::string value = text_of(u.call("_extract_sku_name", img_name));
    const std::string file = text_of(img_name);
    py::object img_path = os_path().attr("join")(sku_dir, img_name);
    const std::string row_tag = "row[" + std::to_string(i) + "]";
    const std::string entry = row_tag + " '" + value + "'";
    u.log(tag + "processing '" + value + "' (" + file + ")");

    Locator rows = box.locator(kSpecRow);
    const long long count = rows.count();
    u.log(tag + "row count = " + std::to_string(count) + ", targeting " + row_tag);
    if (i >= count) {
      u.log(tag + row_tag + " out of range (max " + std::to_string(count - 1) + ")");
      unrecord(img_name);
      without_image.push_back(entry);
      continue;
    }
    Locator row = rows.nth(i);
    Locator input = row.locator(kSpecValueInput);
    if (input.count() == 0) {
      u.log(tag + "no spec-input in " + row_tag);
      unrecord(img_name);
      without_image.push_back(entry);
      continue;
    }
    try {
      if (input.input_value() == value) {
        u.log(tag + row_tag + " holds '" + value + "' already");
      } else {
        unrecord(img_name);  // whatever picture the row shows is not this value's
        input.fill(value, 5000);
        page.press("Tab");  // leaving the input lets the form take the value and add a row
        u.pause(300, 300);
        u.log(tag + row_tag + " filled '" + value + "'");
      }
    } catch (py::error_already_set& e) {
      if (!is_ordinary(e)) throw;
      u.log(tag + "fill error " + row_tag + ": " + error_text(e));
      unrecord(img_name);
      without_image.push_back(entry);
      continue;
    }
    Locator file_input = row.locator(kSpecRowFileInput);
    if (uploaded.contains(img_name)) {
      u.log(tag + row_tag + " has '" + file + "' already");
    } else if (has_slot(file_input, row_tag)) {
      try {
        file_input.set_input_files(img_path);
        uploaded.append(img_name);
        u.log(tag + row_tag + " uploaded '" + file + "'");
      } catch (py::error_already_set& e) {
        if (!is_ordinary(e)) throw;
        u.log(tag + "upload error " + row_tag + " '" + file + "': " + error_text(e));
        without_image.push_back(entry);
      }
    } else {
      // The row keeps its value; the image has nowhere to go.
      u.log(tag + "no file input in " + row_tag);
      no_slot.push_back(entry);
    }
    u.pause(300, 300);
  }

  long long went_in = 0;
  for (py::handle img : images) went_in += uploaded.contains(img) ? 1 : 0;
  std::string done = tag + "done, " + std::to_string(went_in) + "/" +
                     std::to_string(images.size()) + " uploaded";
  if (!no_slot.empty()) done += "; no image slot: " + joined(no_slot);
  if (!without_image.empty()) done += "; without image: " + joined(without_image);
  u.log(done);
  py::list answer;  // a copy: the caller's changes do not reach the type's record
  for (py::handle img : uploaded) answer.append(img);
  return answer;
}

}  // namespace

namespace {

// A position kept in the record; -1 when it holds none.
long long position(const py::dict& d, const char* key) {
  py::object v = dict_get(d, key, py::none());
  return PyLong_Check(v.ptr()) ? to_ll(v) : -1;
}

}  // namespace

std::optional<AddedSpecType> AddedSpecType::of_run(const Uploader& u) {
  py::object kept = u.get_or(kSpecTypeAddedAttr, py::none());
  if (!PyDict_Check(kept.ptr())) return std::nullopt;
  auto d = py::reinterpret_borrow<py::dict>(kept);
  if (position(d, "header") < 0 || position(d, "box") < 0) return std::nullopt;
  return AddedSpecType(d);
}

std::optional<AddedSpecType> AddedSpecType::shown(const Uploader& u) {
  std::optional<AddedSpecType> added = of_run(u);
  if (added && u.page().locator(kSelectHeaders).count() <= added->header()) return std::nullopt;
  return added;
}

AddedSpecType AddedSpecType::record(const Uploader& u, long long header, long long box, bool named) {
  py::dict d;
  d["header"] = py::int_(header);
  d["box"] = py::int_(box);
  d["named"] = py::bool_(named);
  d["uploaded"] = py::list();
  u.set(kSpecTypeAddedAttr, d);
  return AddedSpecType(d);
}

long long AddedSpecType::header() const { return position(d_, "header"); }
long long AddedSpecType::box() const { return position(d_, "box"); }
bool AddedSpecType::named() const { return truthy(dict_get(d_, "named", py::bool_(false))); }
void AddedSpecType::mark_named() { d_["named"] = py::bool_(true); }

py::list AddedSpecType::uploaded() {
  py::object kept = dict_get(d_, "uploaded", py::none());
  if (PyList_Check(kept.ptr())) return py::reinterpret_borrow<py::list>(kept);
  py::list fresh;
  d_["uploaded"] = fresh;
  return fresh;
}

bool choose_spec_type_option(const Uploader& u, const Locator& header, const std::string& spec_name) {
  bool selected = false;
  try {
    return choose_option(u, "_step_handle_specs: ", header, spec_name, selected);
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    u.log("_step_handle_specs: choosing the spec type failed: " + error_text(e));
    return selected;
  }
}

void add_spec_type(ClassBuilder& cb) {
  cb.method("_create_spec_type_krv", {P("spec_name")}, create_spec_type_krv,
            "Add a spec type and choose the option of its select that names `spec_name`; "
            "answers whether one was chosen.");
  cb.method("_enable_spec_image_krv", {}, enable_spec_image_krv,
            "Switch the spec images on; answers whether the switch was found.");
  cb.method("_fill_sku_new_row_krv", {P("images"), P("sku_dir"), P("spec_name")},
            fill_sku_new_row_krv,
            "Type one value and upload one image per SKU image into the rows of the spec type "
            "this run added (else the page's last rows box), giving a row's file input a "
            "bounded time while spec images are on; answers the image names in its rows.");
}

}  // namespace korvo
