#include "common/files.hpp"

#include "common/host.hpp"

namespace up {
using namespace py::literals;

py::tuple image_extensions() {
  return py::make_tuple(".jpg", ".jpeg", ".png", ".bmp", ".webp");
}

py::tuple video_extensions() { return py::make_tuple(".mp4", ".mov", ".avi", ".wmv"); }

py::list natural_sorted(py::handle names) {
  py::object sorted = py::module_::import("builtins").attr("sorted");
  return sorted(names, "key"_a = mod(env().natural_sort_key));
}

py::list names_with_ext(py::handle folder, py::handle exts) {
  py::list kept;
  for (py::handle name : mod(env().os).attr("listdir")(folder))
    if (truthy(name.attr("lower")().attr("endswith")(exts))) kept.append(name);
  return natural_sorted(kept);
}

void walk_files(py::handle folder, const std::function<bool(py::handle, py::handle)>& visit) {
  py::object sorted = py::module_::import("builtins").attr("sorted");
  for (py::handle entry : mod(env().os).attr("walk")(folder)) {
    py::tuple t = py::reinterpret_borrow<py::tuple>(entry);
    for (py::handle name : sorted(t[2]))
      if (!visit(t[0], name)) return;
  }
}

}  // namespace up
