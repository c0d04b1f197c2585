// The product folder's files as both uploaders see them: the file kinds, one folder's
// listing in natural order, the top-down walk of a folder tree, and the paths by which the
// browser reaches them.
#pragma once

#include <functional>

#include "common/pyutil.hpp"

namespace up {

py::tuple image_extensions();  // (".jpg", ".jpeg", ".png", ".bmp", ".webp")
py::tuple video_extensions();  // (".mp4", ".mov", ".avi", ".wmv")
// The names sorted with the host's _natural_sort_key.
py::list natural_sorted(py::handle names);
// Whether folder/name is a regular file or a link to one. Anything else that a listing shows
// (a folder named like an image, a named pipe, a device) is no file to read or upload: opening
// a pipe would block until some other program writes to it.
bool is_regular_file(py::handle folder, py::handle name);
// Regular files (is_regular_file) in `folder` whose lower-cased names end with one of `exts`,
// in natural order.
py::list names_with_ext(py::handle folder, py::handle exts);
// Walks `folder` top-down (subfolders in the order the system lists them, links to folders
// not followed, unreadable folders skipped) and calls visit(folder walked, file name) for each
// folder's regular files (is_regular_file) in code-point order of their names; visit answers
// false to end the walk.
void walk_files(py::handle folder, const std::function<bool(py::handle, py::handle)>& visit);

// The file system's own bytes of a path (os.fsencode): what names the file on disk whatever
// its text, a name from an archive made under another encoding included.
py::bytes fs_bytes(py::handle path);

// A path by which the browser opens the file at `path`. Paths travel to the browser as UTF-8
// text, so a path whose bytes are not UTF-8 cannot reach it: such a file gets an alias, a
// link (or, across file systems, a copy) in a folder of this process below the system
// temporary directory, named as the browser would show the name. Any other path (and
// anything that is not a text) is answered unchanged.
py::object browser_path(py::handle path);
// browser_path of one path, or of each path of a list or tuple (answered as a list).
py::object browser_paths(py::handle paths);

}  // namespace up
