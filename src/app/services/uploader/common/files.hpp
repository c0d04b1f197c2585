// The product folder's files as both uploaders see them: the file kinds, one folder's
// listing in natural order, and the top-down walk of a folder tree.
#pragma once

#include <functional>

#include "common/pyutil.hpp"

namespace up {

py::tuple image_extensions();  // (".jpg", ".jpeg", ".png", ".bmp", ".webp")
py::tuple video_extensions();  // (".mp4", ".mov", ".avi", ".wmv")
// The names sorted with the host's _natural_sort_key.
py::list natural_sorted(py::handle names);
// Names in `folder` whose lower-cased form ends with one of `exts`, in natural order.
py::list names_with_ext(py::handle folder, py::handle exts);
// Walks `folder` top-down (subfolders in the order the system lists them, links to folders
// not followed, unreadable folders skipped) and calls visit(folder walked, file name) for each
// folder's files in code-point order of their names; visit answers false to end the walk.
void walk_files(py::handle folder, const std::function<bool(py::handle, py::handle)>& visit);

}  // namespace up
