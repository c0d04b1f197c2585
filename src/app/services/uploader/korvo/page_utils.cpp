// The one-folder file search (the white-background step's).
#include "common/files.hpp"
#include "korvo/korvo.hpp"

namespace korvo {
namespace {

py::object find_file_containing(py::handle, const Args& a) {
  py::str folder = arg_str(a[0], "folder");
  py::str keyword = arg_str(a[1], "keyword");
  py::tuple exts = arg_tuple(a[2], "exts");
  py::object path = os_path();
  if (!truthy(path.attr("isdir")(folder))) return pystr("");
  for (py::handle name : natural_sorted(mod(env().os).attr("listdir")(folder))) {
    if (!file_name_matches(name, keyword, exts)) continue;
    // Only files: a subfolder named like an image is no image.
    if (is_regular_file(folder, name)) return path.attr("join")(folder, name);
  }
  return pystr("");
}

}  // namespace

void add_page_utils(ClassBuilder& cb) {
  cb.method("_find_file_containing", {P("folder"), P("keyword"), P("exts")},
            find_file_containing,
            "First file of folder (not below it), in natural order, whose name holds keyword "
            "and ends in one of exts.");
}

}  // namespace korvo
