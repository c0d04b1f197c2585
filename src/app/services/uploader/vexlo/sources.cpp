// What the listing steps read from disk: the product folder's main images and their choice
// per fission copy, the product's item number, and files the host keeps in its template
// folders (attribute templates, hang-tag images), which are looked up by names that come from
// outside and therefore never leave their folder.
#include "vexlo/vexlo.hpp"

namespace vexlo {
using namespace py::literals;

py::object file_inside(py::handle folder, py::handle name) {
  py::object path = os_path();
  py::object base = path.attr("realpath")(folder);
  py::object full = path.attr("realpath")(path.attr("join")(folder, name));
  py::list both;
  both.append(base);
  both.append(full);
  if (full.equal(base) || !path.attr("commonpath")(both).equal(base)) return py::none();
  if (!truthy(path.attr("isfile")(full))) return py::none();
  return path.attr("join")(folder, name);
}

py::list attr_template_names(py::handle product) {
  py::list names;
  py::object bindings = getattr_or(product, "template_bindings", py::dict());
  if (!truthy(bindings)) bindings = py::dict();
  py::object vx = bindings.attr("get")("vx", "");
  if (truthy(vx)) names.append(vx.attr("strip")());
  for (const char* field : {"property_library", "display_name"}) {
    py::object v = getattr_or(product, field, py::none());
    if (truthy(v)) names.append(v.attr("strip")());
  }
  return names;
}

py::object find_template(py::handle folder, py::handle names) {
  for (py::handle name : names) {
    py::object path = file_inside(folder, add(name, pystr(".txt")));
    if (!path.is_none()) return path;
  }
  return py::none();
}

bool fission_by_main_images(py::handle settings) {
  if (settings.is_none()) return false;
  return settings.attr("get")("fission_mode", "不裂变").equal(pystr("按主图数量裂变"));
}

py::object main_image_folder(const Uploader& u, py::handle product, const char* found_note) {
  py::object path = os_path();
  py::object folder_path = product.attr("folder_path");
  py::object folder = path.attr("join")(folder_path, "主图");
  if (!truthy(path.attr("isdir")(folder))) {
    for (py::handle name : natural_sorted(mod(env().os).attr("listdir")(folder_path))) {
      if (truthy(path.attr("isdir")(path.attr("join")(folder_path, name))) &&
          name.equal(pystr("轮播图"))) {
        folder = path.attr("join")(folder_path, name);
        u.log("主图文件夹: 使用 " + text_of(name) + found_note);
        break;
      }
    }
  }
  if (!truthy(path.attr("isdir")(folder))) raise_runtime("商品主图文件夹不存在");
  return folder;
}

py::list select_main_images(py::handle names, bool fission, py::handle fission_index) {
  py::list all = py::reinterpret_borrow<py::list>(names);
  const size_t n = all.size();
  py::list chosen;
  if (!fission) {
    for (size_t i = 0; i < std::min<size_t>(n, 5); ++i) chosen.append(all[i]);
    return chosen;
  }
  // The cover position wraps around the images (the interpreter's modulo, never negative),
  // as the title library does for titles.
  PyObject* r = PyNumber_Remainder(fission_index.ptr(), py::int_(n).ptr());
  if (!r) throw py::error_already_set();
  const size_t cover = static_cast<size_t>(to_ll(py::reinterpret_steal<py::object>(r)));
  chosen.append(all[cover]);
  py::list rest;
  for (size_t i = 0; i < n; ++i)
    if (i != cover) rest.append(all[i]);
  if (rest.size() < 4) {
    for (py::handle name : rest) chosen.append(name);
  } else {
    for (py::handle name : mod(env().random).attr("sample")(rest, 4)) chosen.append(name);
  }
  return chosen;
}

void upload_through_chooser(const Uploader& u, std::string_view trigger_sel, py::handle paths) {
  Page page = u.page();
  py::object chooser = page.expect_file_chooser(
      [&] { page.locator(trigger_sel).click({.force = true}); }, 10000);
  chooser.attr("set_files")(paths);
}

}  // namespace vexlo
