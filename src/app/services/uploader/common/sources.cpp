/*
 * Finds a product's files on disk: attribute and spec templates, the SKU image folder and the main
 * images, and picks which main images to use. A name taken from product data is checked before
 * use, so a name with a NUL, one the file system cannot encode, or one whose path resolves outside
 * its folder finds nothing. Templates are tried by name in a fixed order: the template bound for
 * the kind, then the item number, then the display name. The first existing "<name>.txt" wins.
 */
#include "common/sources.hpp"

#include "common/shared.hpp"

namespace up {
using namespace py::literals;

py::list paths_in(py::handle folder, py::handle names) {
  py::list paths;
  for (py::handle name : names) paths.append(os_path().attr("join")(folder, name));
  return paths;
}

namespace {

// Whether a text can name a file at all: the system cannot even be asked about one holding a
// NUL character or one it cannot encode (a lone surrogate).
bool can_name_a_file(py::handle name) {
  // A name that is not a text is not judged here; the path calls that follow decide about it.
  if (!PyUnicode_Check(name.ptr())) return true;
  // Searches the whole text forward for code point 0.
  if (PyUnicode_FindChar(name.ptr(), 0, 0, PyUnicode_GET_LENGTH(name.ptr()), 1) >= 0) return false;
  try {
    fs_bytes(name);
  } catch (py::error_already_set& e) {
    // Only a UnicodeEncodeError from fs_bytes marks the name as unusable; any other error is
    // rethrown.
    if (!e.matches(PyExc_UnicodeEncodeError)) throw;
    return false;
  }
  return true;
}

// A name that is an entry of the folder itself: no separator, not "." or "..".
bool is_plain_name(py::handle name) {
  // A name that is not a text is never treated as plain, so it goes through the stricter
  // file_inside.
  if (!PyUnicode_Check(name.ptr())) return false;
  py::object os = py::reinterpret_borrow<py::object>(mod(env().os));
  auto holds = [&](py::handle sep) {
    // os.altsep is None where the system has only one separator.
    if (sep.is_none()) return false;
    const int r = PySequence_Contains(name.ptr(), sep.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
  };
  if (holds(os.attr("sep")) || holds(os.attr("altsep"))) return false;
  // "", "." and ".." name the folder itself or its parent, not an entry in it.
  return !(name.equal(pystr("")) || name.equal(pystr(".")) || name.equal(pystr("..")));
}

}  // namespace

py::object file_inside(py::handle folder, py::handle name) {
  if (!can_name_a_file(name)) return py::none();
  py::object path = os_path();
  py::object full = path.attr("join")(folder, name);
  // Both paths are resolved with symlinks followed, so a link pointing outside the folder is
  // caught too.
  py::object base = path.attr("realpath")(folder);
  py::object resolved = path.attr("realpath")(full);
  py::list both;
  both.append(base);
  both.append(resolved);
  // The resolved path must lie strictly inside the folder: folder "/t" with name "../x.txt"
  // resolves to "/x.txt", commonpath is "/" and not "/t", so nothing; name "" resolves to "/t"
  // itself, so nothing.
  if (resolved.equal(base) || !path.attr("commonpath")(both).equal(base)) return py::none();
  if (!truthy(path.attr("isfile")(resolved))) return py::none();
  // The joined path is answered, not the resolved one.
  return full;
}

py::object folder_entry_file(py::handle folder, py::handle name) {
  if (!can_name_a_file(name)) return py::none();
  // A plain name needs only a regular file at folder/name; anything else must pass file_inside.
  if (!is_plain_name(name)) return file_inside(folder, name);
  py::object full = os_path().attr("join")(folder, name);
  return truthy(os_path().attr("isfile")(full)) ? full : py::none();
}

py::list attr_template_names(py::handle product, const char* kind) {
  py::list names;
  py::object bindings = getattr_or(product, "template_bindings", py::dict());
  // A template_bindings of None or {} reads as an empty mapping.
  if (!truthy(bindings)) bindings = py::dict();
  py::object bound = bindings.attr("get")(kind, "");
  if (truthy(bound)) names.append(bound.attr("strip")());
  for (const char* field : {"property_library", "display_name"}) {
    py::object v = getattr_or(product, field, py::none());
    // Falsy fields are skipped and the rest stripped; a duplicate name stays and is simply tried
    // twice.
    if (truthy(v)) names.append(v.attr("strip")());
  }
  return names;
}

py::object find_template(py::handle folder, py::handle names) {
  for (py::handle name : names) {
    // add() joins the texts, so every name must be a text.
    py::object path = folder_entry_file(folder, add(name, pystr(".txt")));
    if (!path.is_none()) return path;
  }
  return py::none();
}

TemplateReader template_reader() {
  py::object tio = import_for("scraper_tool.utils.template_io", {"ATTR_DIR", "parse_attribute_template"});
  return {tio, import_from(tio, "ATTR_DIR"), import_from(tio, "parse_attribute_template")};
}

py::object attribute_template(const TemplateReader& reader, py::handle product, const char* kind) {
  py::object path = find_template(reader.attr_dir, attr_template_names(product, kind));
  if (path.is_none()) return path;
  return reader.parse(path);
}

py::object spec_template(py::handle product) {
  py::object tio = import_for("scraper_tool.utils.template_io", {"SPEC_DIR", "parse_spec_template"});
  py::object spec_dir = import_from(tio, "SPEC_DIR");
  py::object parse = import_from(tio, "parse_spec_template");
  py::object path = find_template(spec_dir, attr_template_names(product, "spec"));
  if (path.is_none()) return path;
  return parse(path);
}

std::optional<py::object> first_template_spec(py::handle product) {
  py::object tpl = spec_template(product);
  if (tpl.is_none()) return std::nullopt;
  py::object specs = dict_get(tpl, "specs", py::list());
  // A template with no "specs", or an empty list, gives nothing; only the first spec is answered.
  if (!truthy(specs)) return std::nullopt;
  return specs[py::int_(0)];
}

namespace {
constexpr const char* kOtherSkuFolders[] = {"SKU图", "sku", "sku图", "属性图"};
}  // namespace

namespace {
py::object find_sku_folder(const Uploader& u, py::handle folder_path) {
  py::object path = os_path();
  py::object sku = path.attr("join")(folder_path, "SKU");
  // "SKU" is tried first without a log line; the other names follow in the listed order and are
  // logged when used.
  if (truthy(path.attr("isdir")(sku))) return sku;
  for (const char* name : kOtherSkuFolders) {
    py::object candidate = path.attr("join")(folder_path, name);
    if (truthy(path.attr("isdir")(candidate))) {
      u.log(std::string("SKU文件夹: 使用 ") + name);
      return candidate;
    }
  }
  return py::none();
}
}  // namespace

std::optional<SkuImages> sku_images(const Uploader& u, py::handle folder_path) {
  py::object folder = find_sku_folder(u, folder_path);
  if (folder.is_none()) {
    u.log("SKU文件夹不存在，跳过规格处理");
    return std::nullopt;
  }
  py::list names = names_with_ext(folder, image_extensions());
  if (names.size() == 0) {
    u.log("SKU文件夹为空，跳过");
    return std::nullopt;
  }
  return SkuImages{folder, names};
}

py::object find_main_image_folder(py::handle product, std::string* carousel_name) {
  py::object path = os_path();
  py::object folder_path = product.attr("folder_path");
  py::object folder = path.attr("join")(folder_path, "主图");
  if (truthy(path.attr("isdir")(folder))) return folder;
  // A product folder that is missing (or is a file) has no entries, so no main folder.
  if (!truthy(path.attr("isdir")(folder_path))) return py::none();
  for (py::handle name : natural_sorted(mod(env().os).attr("listdir")(folder_path))) {
    py::object sub = path.attr("join")(folder_path, name);
    // Only an entry named exactly "轮播图" that is a folder counts; carousel_name is filled only in
    // this case and only when it is not null.
    if (name.equal(pystr("轮播图")) && truthy(path.attr("isdir")(sub))) {
      if (carousel_name) *carousel_name = text_of(name);
      return sub;
    }
  }
  return py::none();
}

MainImages main_images(const Uploader& u, py::handle product, const char* found_note) {
  std::string carousel;
  py::object folder = find_main_image_folder(product, &carousel);
  // No main folder and a folder with no images both raise RuntimeError, where a missing SKU folder
  // is only logged.
  if (folder.is_none()) raise_runtime("商品主图文件夹不存在");
  if (!carousel.empty()) u.log("主图文件夹: 使用 " + carousel + found_note);
  py::list names = names_with_ext(folder, image_extensions());
  if (names.size() == 0) raise_runtime("主图文件夹中没有图片");
  return {folder, names};
}

py::list select_main_images(py::handle names, bool fission, py::handle fission_index,
                            size_t limit, bool shuffle_short_rest) {
  py::list all = py::reinterpret_borrow<py::list>(names);
  const size_t n = all.size();
  py::list chosen;
  if (!fission) {
    // Without fission the first min(n, limit) names are kept in the given order.
    for (size_t i = 0; i < std::min(n, limit); ++i) chosen.append(all[i]);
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
  const size_t others = limit - 1;
  // Example: names [a,b,c,d,e], fission_index 6 and limit 3 give cover 1 (b), then 2 names drawn
  // at random from [a,c,d,e]; a rest shorter than limit-1 is kept in order, or shuffled in full
  // when shuffle_short_rest is set.
  if (rest.size() < others && !shuffle_short_rest) {
    for (py::handle name : rest) chosen.append(name);
  } else {
    const size_t k = std::min(others, rest.size());
    for (py::handle name : mod(env().random).attr("sample")(rest, k)) chosen.append(name);
  }
  return chosen;
}

}  // namespace up
