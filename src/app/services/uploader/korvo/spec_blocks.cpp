// Step 12 of the publish form: the spec (SKU) blocks. Each block's kind follows from its
// position: the first is a colour block when it holds colour rows (else a custom block), the
// second is the size block and keeps the product's ticks, every further one is a custom
// block. Colour and custom blocks are emptied and refilled with one value per SKU image; a
// form without any block gets a new spec type when the spec template asks for smart SKU (one
// per run: a retry fills the type an earlier attempt added; once its images are on, the fill
// waits a bounded time for each row's file input). The step fails when a SKU value it was to
// enter is not on the page at its end, or an image whose row offers an image slot (a file
// input) did not go in; a row without an image slot keeps its value without an image.
#include "korvo/korvo.hpp"

namespace korvo {
namespace {

// Polls for the new spec type's row box before its rows are filled (the fill waits for each
// row's file input itself).
constexpr int kRowBoxPolls = 50;

// The SKU value name the host derives from an image file name.
py::object sku_name(const Uploader& u, py::handle img_name) {
  return u.call("_extract_sku_name", img_name);
}

// ---- step 12 --------------------------------------------------------------------------------

// What step 12 was to enter and the page does not show, per block or spec type: the SKU value
// names no row holds and the images that did not go in. The step fails naming them, so the
// driver runs it again rather than publish a product with SKU values missing.
class Unentered {
 public:
  void add(const std::string& where, const py::list& names, const py::list& files) {
    std::string part;
    if (names.size() > 0) part = where + " 缺少规格值 " + repr_of(names);
    if (files.size() > 0)
      part += (part.empty() ? where + " " : std::string("，")) + "缺少图片 " + repr_of(files);
    if (!part.empty()) parts_.push_back(part);
  }

  // Raises when anything is missing, unless the run is being stopped: a stop request ends the
  // refills early, and the driver then ends the run before the next step.
  void raise_if_any(const Uploader& u) const {
    if (parts_.empty() || stop_noted(u) || note_stop_request(u)) return;
    std::string msg = "SKU未全部填入: ";
    for (size_t i = 0; i < parts_.size(); ++i) msg += (i ? "；" : "") + parts_[i];
    raise_runtime(msg);
  }

 private:
  std::vector<std::string> parts_;
};

// The SKU value names of `images`, blank ones aside (they have nothing to show).
py::list sku_names(const Uploader& u, py::handle images) {
  py::list names;
  for (py::handle img : images) {
    py::object name = sku_name(u, img);
    if (truthy(stripped(text_of(name)))) names.append(name);
  }
  return names;
}

// The value of the first `sel` input of each row (null for a row without one), read in one look.
constexpr const char* kRowInputValues = R"JS((rows, sel) => rows.map((row) => {
  const input = row.querySelector(sel);
  return input ? input.value : null;
}))JS";

// The value of the first `input_sel` input of each of `rows` (None for a row without one).
py::list row_values(const Locator& rows, const char* input_sel) {
  return py::list(rows.evaluate_all(kRowInputValues, pystr(input_sel)));
}

// The SKU value names that no row value holds, compared without the white space around them.
py::list names_not_shown(const Uploader& u, py::handle images, const py::list& values) {
  py::set shown;
  for (py::handle value : values)
    if (!value.is_none()) shown.add(stripped(text_of(value)));
  py::list missing;
  for (py::handle name : sku_names(u, images))
    if (!shown.contains(stripped(text_of(name)))) missing.append(name);
  return missing;
}

// The images of `images` that did not go in although their row offers an image slot: the
// row is absent, or it has a file input (`file_sel`). `row_of` answers the row index that
// belongs to an image (-1: none). The rows that have no slot are added to `no_slot` by their
// value name: they keep their value without an image. A refill that answers no list of images
// gone in (a host's own may answer nothing) is taken at its word.
template <class RowOf>
py::list images_not_in(py::handle images, py::handle went_in, const Locator& rows,
                       const char* file_sel, RowOf&& row_of, py::list& no_slot) {
  py::list missing;
  if (!PyList_Check(went_in.ptr())) return missing;
  const auto uploaded = py::reinterpret_borrow<py::list>(went_in);
  long long i = -1;
  for (py::handle img : images) {
    ++i;
    if (uploaded.contains(img)) continue;
    const long long row = row_of(i, img);
    if (row < 0 || rows.nth(row).locator(file_sel).count() > 0)
      missing.append(img);
    else
      no_slot.append(img);
  }
  return missing;
}

// Where the template's first spec asks for smart SKU: the spec type this run added, once
// its select holds the spec's name, or none. An earlier attempt's type is taken up where
// that attempt left it (a run adds at most one); without one, a type is added after those
// the form shows. The record of the added type is kept on the uploader (kSpecTypeAddedAttr).
std::optional<AddedSpecType> own_spec_type(const Uploader& u, py::handle first_name) {
  const std::string name = text_of(first_name);
  Page page = u.page();
  std::optional<AddedSpecType> added = AddedSpecType::shown(u);
  if (!added) {
    u.set(kSpecTypeAddedAttr, py::none());  // an earlier attempt's type is no longer shown
    u.log("_step_handle_specs: no containers + smart_sku, creating '" + name + "'");
    const long long headers_before = page.locator(kSelectHeaders).count();
    const long long boxes_before = page.locator(kSpecRowBox).count();
    const bool created = truthy(u.call("_create_spec_type_krv", first_name));
    // A type whose select did not take the name is still this run's: a retry names it.
    const long long headers_after = page.locator(kSelectHeaders).count();
    if (created || headers_after > headers_before)
      added = AddedSpecType::record(u, headers_after - 1, boxes_before, created);
    if (!created) {
      u.log("_step_handle_specs: create spec type failed");
      return std::nullopt;
    }
    u.log("_step_handle_specs: created spec type '" + name + "'");
    return added;
  }

  u.log("_step_handle_specs: no containers, spec type '" + name + "' added by this run");
  if (!added->named()) {
    if (!choose_spec_type_option(u, page.locator(kSelectHeaders).nth(added->header()), name)) {
      u.log("_step_handle_specs: naming the spec type failed");
      return std::nullopt;
    }
    added->mark_named();
    u.log("_step_handle_specs: named spec type '" + name + "'");
  }
  return added;
}

// The form has no spec block: when the spec template's first spec asks for smart SKU and has a
// name, a spec type of that name is added, its images switched on and one row filled per
// image. A template that cannot be read counts as none.
void smart_sku_spec_type(const Uploader& u, py::handle product, const py::list& images,
                         py::handle sku_dir) {
  bool smart_sku = false;
  py::object first_name = py::none();
  try {
    if (std::optional<py::object> first = first_template_spec(product)) {
      first_name = first->attr("get")("name", "");
      smart_sku = truthy(first->attr("get")("smart_sku", false));
    }
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    u.log("read template failed: " + error_text(e));
  }
  if (!smart_sku || !truthy(first_name)) {
    u.log("未找到规格容器，跳过");
    return;
  }

  const std::string name = text_of(first_name);
  const std::string where = "规格类型'" + name + "'";
  Unentered unentered;
  auto nothing_entered = [&] {
    unentered.add(where, sku_names(u, images), images);
    unentered.raise_if_any(u);
  };
  const std::optional<AddedSpecType> added = own_spec_type(u, first_name);
  if (!added) return nothing_entered();
  u.call("_enable_spec_image_krv");
  u.log("_step_handle_specs: spec image switch handled");

  // The rows box of this run's type, not any other type's.
  const long long box_index = added->box();
  Locator boxes = u.page().locator(kSpecRowBox);
  bool appeared = false;
  {
    WaitScope waiting;
    for (int i = 0; i < kRowBoxPolls && !appeared; ++i) {
      appeared = boxes.count() > box_index;
      if (!appeared) u.pause(200, 300);
    }
  }
  if (!appeared) {
    u.log("_step_handle_specs: .goods-spec-row-box did not appear (timeout)");
    return nothing_entered();
  }
  py::object went_in = u.call("_fill_sku_new_row_krv", images, sku_dir, first_name);
  u.log("_step_handle_specs: SKU fill on new row complete");

  // Image i belongs in row i. A row without a file input has no image slot: it keeps its
  // value, as the fill's closing line says.
  Locator rows = boxes.nth(box_index).locator(kSpecRow);
  const long long row_count = rows.count();
  py::list no_slot;
  py::list images_missing = images_not_in(
      images, went_in, rows, kSpecRowFileInput,
      [&](long long i, py::handle) { return i < row_count ? i : -1; }, no_slot);
  unentered.add(where, names_not_shown(u, images, row_values(rows, kSpecValueInput)),
                images_missing);
  unentered.raise_if_any(u);
}

py::object step_handle_specs(py::handle self, const Args& a) {
  py::handle product = a[0];
  Uploader u(self);
  if (stop_noted(u)) {  // the user's stop ended an earlier attempt: nothing more goes in
    u.log("_step_handle_specs: stopped by the user, nothing refilled");
    return py::none();
  }
  std::optional<SkuImages> sku = sku_images(u, product.attr("folder_path"));
  if (!sku) return py::none();
  const py::object& sku_dir = sku->folder;
  const py::list& images = sku->names;

  Locator containers = u.page().locator(sel::SPEC_CONTAINERS);
  const long long count = containers.count();
  u.log("检测到 " + std::to_string(count) + " 个规格容器");
  if (count == 0) {
    smart_sku_spec_type(u, product, images, sku_dir);
    return py::none();
  }

  struct Refilled {
    long long ci;
    bool colour;
    py::object went_in;  // the colour refill's answer: the images that went in
  };
  std::vector<Refilled> refilled;
  for (long long ci = 0; ci < count; ++ci) {
    Locator container = containers.nth(ci);
    const char* mode = ci == 1 ? "b" : "c";
    if (ci == 0 && container.locator(sel::SPEC_A_ROWS).count() > 0) mode = "a";
    u.log("规格容器[" + std::to_string(ci) + "]: mode=" + mode + ", 共" +
          std::to_string(images.size()) + "张SKU图片");
    if (mode[0] == 'b') {
      u.log("规格容器[1]: 尺码，保留原商品勾选，跳过处理");
      continue;
    }
    u.call("_clear_spec_container", container.obj(), mode);
    const bool colour = mode[0] == 'a';
    refilled.push_back({ci, colour,
                        u.call(colour ? "_handle_spec_type_a" : "_handle_spec_type_c",
                               container.obj(), images, sku_dir)});
    if (stop_noted(u)) break;  // the user's stop ends the refills, later blocks included
  }

  // Every refilled block must show every name, and a colour block every image that its row
  // (the row holding the image's name) offers a slot for.
  Unentered unentered;
  for (const Refilled& r : refilled) {
    const std::string where = "规格容器[" + std::to_string(r.ci) + "]";
    Locator rows = containers.nth(r.ci).locator(r.colour ? sel::SPEC_A_ROWS : sel::SPEC_C_ROWS);
    const py::list values = row_values(rows, r.colour ? sel::SPEC_A_NAME_INPUT : sel::SPEC_C_INPUT);
    py::list images_missing, no_slot;
    if (r.colour) {
      auto row_of = [&](long long, py::handle img) -> long long {
        py::str wanted = stripped(text_of(sku_name(u, img)));
        for (size_t j = 0; j < values.size(); ++j)
          if (!values[j].is_none() && stripped(text_of(values[j])).equal(wanted))
            return static_cast<long long>(j);
        return -1;
      };
      images_missing = images_not_in(images, r.went_in, rows, sel::SPEC_A_FILE_INPUT, row_of,
                                     no_slot);
    }
    if (no_slot.size() > 0) {
      py::list names;
      for (py::handle img : no_slot) names.append(sku_name(u, img));
      u.log(where + ": 以下规格值的行无图片位，只填规格值: " + repr_of(names));
    }
    unentered.add(where, names_not_shown(u, images, values), images_missing);
  }
  unentered.raise_if_any(u);
  return py::none();
}

// ---- emptying a block -----------------------------------------------------------------------

// Colour and custom blocks lose their rows one delete link at a time; a size block has its
// ticks removed. A block that will not empty is given up after a fixed number of rounds.
py::object clear_spec_container(py::handle self, const Args& a) {
  const std::string mode = text_of(arg_str(a[1], "mode"));
  Locator container(py::reinterpret_borrow<py::object>(a[0]));
  Uploader u(self);
  const double start = monotonic_s();
  auto elapsed = [&] { return "(" + formatted(py::float_(monotonic_s() - start), ".1f") + "s)"; };

  if (mode == "a" || mode == "c") {
    const char* link_sel = mode == "a" ? sel::SPEC_A_DELETE_LINK : sel::SPEC_C_DELETE_LINK;
    const std::string tag = mode == "a" ? "_clear_spec(A)" : "_clear_spec(C)";
    for (int i = 0; i < 30; ++i) {
      Locator links = container.locator(link_sel);
      const long long n = links.count();
      if (n == 0) {
        u.log(tag + ": all deleted after " + std::to_string(i) + " rounds " + elapsed());
        return py::none();
      }
      u.log(tag + "[" + std::to_string(i) + "]: " + std::to_string(n) + " rows remaining");
      try {
        links.first().click({.force = true, .timeout = 3000});
      } catch (py::error_already_set& e) {
        if (!is_ordinary(e)) throw;
        u.log(tag + " click failed: " + error_text(e));
      }
      u.pause(500, 800);
    }
    u.log(tag + ": WARNING hit max rounds " + elapsed());
  } else if (mode == "b") {
    for (int i = 0; i < 50; ++i) {
      Locator items = container.locator(sel::SPEC_B_ITEMS);
      const long long n = items.count();
      if (n == 0) {
        u.log("_clear_spec(B): no items " + elapsed());
        return py::none();
      }
      long long unticked = 0;
      for (long long j = 0; j < n; ++j) {
        quietly([&] {
          Locator box = items.nth(j).locator(R"(input[type="checkbox"])");
          if (box.count() > 0 && box.is_checked()) {
            ++unticked;
            box.click({.force = true, .timeout = 3000});
            u.pause(300, 500);
          }
        });
      }
      if (unticked == 0) {
        u.log("_clear_spec(B): all unchecked " + elapsed());
        return py::none();
      }
      u.log("_clear_spec(B)[" + std::to_string(i) + "]: unchecked " + std::to_string(unticked));
    }
    u.log("_clear_spec(B): WARNING hit max rounds " + elapsed());
  }
  return py::none();
}

// ---- refilling a colour block ---------------------------------------------------------------

// One named row and image per SKU image, always into the block's last row: the form appends
// a fresh row once the last one has a name.
py::object handle_spec_type_a(py::handle self, const Args& a) {
  py::list images = arg_list(a[1], "images");
  py::str sku_dir = arg_str(a[2], "sku_dir");
  Locator container(py::reinterpret_borrow<py::object>(a[0]));
  Uploader u(self);
  py::object path = os_path();
  py::list uploaded;

  for (py::handle img_name : images) {
    py::object spec_name = sku_name(u, img_name);
    py::object img_path = path.attr("join")(sku_dir, img_name);
    const std::string name = text_of(spec_name);
    u.log("spec(A): '" + name + "'");

    Locator rows = container.locator(sel::SPEC_A_ROWS);
    const long long row_count = rows.count();
    if (row_count == 0) {
      u.log("spec(A): no rows, skip");
      continue;
    }
    Locator last_row = rows.nth(row_count - 1);
    last_row.locator(sel::SPEC_A_NAME_INPUT).fill(name, 5000);
    u.log("spec(A): filled name '" + name + "' row " + std::to_string(row_count));
    u.pause(500, 500);

    const std::string fname = text_of(path.attr("basename")(img_path));
    u.log("spec(A): uploading " + fname);
    Locator file_input = last_row.locator(sel::SPEC_A_FILE_INPUT);
    const long long cnt = file_input.count();
    u.log("spec(A): " + std::to_string(cnt) + " file inputs in row");
    if (cnt == 0) {
      u.log("spec(A): no file input in row, skip");
      continue;
    }
    try {
      file_input.set_input_files(img_path);
      uploaded.append(img_name);
      u.pause(500, 500);
      u.log("spec(A): " + fname + " done");
    } catch (py::error_already_set& e) {
      if (!is_ordinary(e)) throw;
      u.log("spec(A): upload err: " + error_text(e));
    }
    u.pause(500, 500);
    if (note_stop_request(u)) break;
  }
  return uploaded;
}

// ---- refilling a custom block ---------------------------------------------------------------

// One text row per SKU image: the first row whose input is blank takes the name, else a row
// is added with the block's add link and the name goes into the row that is then last.
py::object handle_spec_type_c(py::handle self, const Args& a) {
  py::list images = arg_list(a[1], "images");
  arg_str(a[2], "sku_dir");  // the images' folder; custom rows take no image
  Locator container(py::reinterpret_borrow<py::object>(a[0]));
  Uploader u(self);

  for (py::handle img_name : images) {
    const std::string name = text_of(sku_name(u, img_name));
    u.log("spec(C): '" + name + "'");
    Locator rows = container.locator(sel::SPEC_C_ROWS);
    const long long row_count = rows.count();
    u.log("spec(C): " + std::to_string(row_count) + " existing rows");

    bool entered = false;
    for (long long ri = 0; ri < row_count && !entered; ++ri) {
      try {
        Locator inp = rows.nth(ri).locator(sel::SPEC_C_INPUT).first();
        if (inp.count() == 0 || !truthy(stripped(inp.input_value()))) {
          inp.fill(name, 5000);
          u.log("spec(C): filled row " + std::to_string(ri) + " with '" + name + "'");
          entered = true;
        }
      } catch (py::error_already_set& e) {
        if (!is_ordinary(e)) throw;
        u.log("spec(C): err row " + std::to_string(ri) + ": " + error_text(e));
      }
    }

    if (!entered) {
      Locator add_btn = container.locator(sel::SPEC_C_ADD_BTN);
      if (add_btn.count() == 0) {
        u.log("spec(C): no add button found, skip");
      } else {
        try {
          add_btn.click({.force = true, .timeout = 3000});
          u.pause(500, 800);
          const long long nc = container.locator(sel::SPEC_C_ROWS).count();
          if (nc > 0) {
            container.locator(sel::SPEC_C_ROWS).nth(nc - 1).locator(sel::SPEC_C_INPUT).first().fill(
                name, 5000);
            u.log("spec(C): added new row, filled '" + name + "'");
          }
        } catch (py::error_already_set& e) {
          if (!is_ordinary(e)) throw;
          u.log("spec(C): add row err: " + error_text(e));
        }
      }
    }
    u.pause(300, 500);
    if (note_stop_request(u)) break;
  }
  return py::none();
}

// ---- matching a size block ------------------------------------------------------------------

// Ticks, for every SKU image, the size box whose label equals its name ignoring case; a name
// that matches no box goes into the page's custom-size input.
py::object handle_spec_type_b(py::handle self, const Args& a) {
  py::list images = arg_list(a[1], "images");
  Locator container(py::reinterpret_borrow<py::object>(a[0]));
  Uploader u(self);
  Locator items = container.locator(sel::SPEC_B_ITEMS);
  const long long item_count = items.count();
  u.log("spec(B): " + std::to_string(item_count) + " items");

  for (py::handle img_name : images) {
    py::object spec_name = sku_name(u, img_name);
    const std::string name = text_of(spec_name);
    u.log("spec(B): matching '" + name + "'");
    py::object wanted = spec_name.attr("upper")();

    bool matched = false;
    for (long long j = 0; j < item_count && !matched; ++j) {
      try {
        Locator label = items.nth(j);
        Locator cw = label.locator(".check-wrapper");
        py::str size_text = cw.count() > 0 ? stripped(cw.inner_text()) : pystr("");
        if (size_text.attr("upper")().equal(wanted)) {
          if (label.get_attribute("data-checked") != "true") {
            label.click({.force = true, .timeout = 3000});
            u.pause(300, 500);
          }
          u.log("spec(B): matched '" + name + "' to '" + text_of(size_text) + "'");
          matched = true;
        }
      } catch (py::error_already_set& e) {
        if (!is_ordinary(e)) throw;
        u.log("spec(B): err item " + std::to_string(j) + ": " + error_text(e));
      }
    }

    if (!matched) {
      u.log("spec(B): '" + name + "' not standard, using custom");
      try {
        Page page = u.page();
        Locator cb = page.locator(sel::SPEC_B_CUSTOM_CHECKBOX);
        if (cb.count() > 0 && cb.get_attribute("data-checked") != "true") {
          cb.click({.force = true, .timeout = 3000});
          u.pause(300, 500);
        }
        page.locator(sel::SPEC_B_CUSTOM_INPUT).fill(name, 5000);
        u.log("spec(B): custom size '" + name + "'");
      } catch (py::error_already_set& e) {
        if (!is_ordinary(e)) throw;
        u.log("spec(B): custom fill err: " + error_text(e));
      }
    }
    if (note_stop_request(u)) break;
  }
  return py::none();
}

}  // namespace

void add_spec_blocks(ClassBuilder& cb) {
  cb.method("_step_handle_specs", {P("product")}, step_handle_specs,
            "Step 12: empty and refill the colour and custom spec blocks from the SKU images, "
            "or add a smart-SKU spec type when the form has no block (once per run); fails "
            "naming the SKU values, and the images their rows had a slot for, that did not "
            "reach the page.");
  cb.method("_clear_spec_container", {P("container"), P("mode")}, clear_spec_container,
            "Empty one spec block: delete its rows (mode 'a' or 'c') or untick its sizes "
            "(mode 'b').");
  cb.method("_handle_spec_type_a", {P("container"), P("images"), P("sku_dir")},
            handle_spec_type_a,
            "Fill a colour block with one named row and image per SKU image; answers the "
            "image names that went in.");
  cb.method("_handle_spec_type_b", {P("container"), P("images")}, handle_spec_type_b,
            "Tick the size matching each SKU image's name, or enter it as a custom size.");
  cb.method("_handle_spec_type_c", {P("container"), P("images"), P("sku_dir")},
            handle_spec_type_c, "Fill a custom block with one text row per SKU image.");
}

}  // namespace korvo
