// What the listing steps of both modules read from disk: the product folder's main images
// and their choice per fission copy, and the attribute templates the host keeps in its
// template folder. Template names come from outside (the product record), so a template is
// only ever taken from inside its folder.
#pragma once

#include <optional>
#include <string>

#include "common/files.hpp"
#include "common/host.hpp"

namespace up {

// folder/name for each of `names`, in order.
py::list paths_in(py::handle folder, py::handle names);
// folder/name when it resolves, links resolved, to a regular file inside `folder`; None
// otherwise (absolute names, "..", links leading out of the folder, names that cannot name a
// file: one holding a NUL character, one the file system cannot encode such as a lone
// surrogate).
py::object file_inside(py::handle folder, py::handle name);
// As file_inside, except that a plain name (no folder part, not "." or "..") is the folder's
// own entry: a link there to a regular file is followed wherever it leads, as the product
// folders' links are.
py::object folder_entry_file(py::handle folder, py::handle name);

// Template names to try for a product: its binding for `kind` ("vx", "krv", "spec"), its
// item number and its display name, each when set, stripped.
py::list attr_template_names(py::handle product, const char* kind);
// The first name whose "<name>.txt" is a file of `folder` (folder_entry_file); None when
// there is none.
py::object find_template(py::handle folder, py::handle names);

// The host's attribute-template reader (its module, template folder and parser), imported
// afresh by each step that reads a template.
struct TemplateReader {
  py::object module, attr_dir, parse;
};
TemplateReader template_reader();
// The product's attribute template (its binding for `kind`, item number, display name),
// parsed; None when the product has none.
py::object attribute_template(const TemplateReader& reader, py::handle product, const char* kind);

// The product's "主图" folder, else its subfolder named exactly "轮播图"; None when it has
// neither, and when the product folder is missing or is no folder. `carousel_name` receives
// the subfolder's name when that one was taken.
py::object find_main_image_folder(py::handle product, std::string* carousel_name = nullptr);
// The main folder as find_main_image_folder finds it (logging "主图文件夹: 使用 轮播图" +
// `found_note` when the subfolder is taken) and its images in natural order. Raises
// "商品主图文件夹不存在" when there is no main folder, "主图文件夹中没有图片" when it holds no image.
struct MainImages {
  py::object folder;
  py::list names;
};
MainImages main_images(const Uploader& u, py::handle product, const char* found_note);

// The product's spec template (its binding "spec", item number, display name) read with the
// host's spec-template reader, imported afresh at each call; None when no candidate file
// exists. The first existing file is the template, whatever it holds.
py::object spec_template(py::handle product);
// The first spec of the product's spec template (spec_template); nothing when there is no
// template or its "specs" are empty.
std::optional<py::object> first_template_spec(py::handle product);

// The SKU images of the product folder `folder_path`, as both spec steps take them: the SKU
// image folder (its "SKU" folder, else the first of "SKU图", "sku", "sku图", "属性图" that is a
// folder, logged "SKU文件夹: 使用 <name>") and its images in natural order. Nothing when there
// is no such folder (logged "SKU文件夹不存在，跳过规格处理") or it holds no image ("SKU文件夹为空，
// 跳过").
struct SkuImages {
  py::object folder;
  py::list names;
};
std::optional<SkuImages> sku_images(const Uploader& u, py::handle folder_path);

// The main images to upload, at most `limit`: without fission the first ones in order; with
// fission the cover at the fission index (wrapping around the images by the interpreter's
// modulo, so never out of range) followed by `limit` - 1 of the others drawn at random.
// When fewer others remain they all follow, in natural order unless `shuffle_short_rest`.
py::list select_main_images(py::handle names, bool fission, py::handle fission_index,
                            size_t limit, bool shuffle_short_rest);

}  // namespace up
