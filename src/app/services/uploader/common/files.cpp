/*
 * Lists, filters and orders the files of an upload folder through the host's os module and natural
 * sort key, and turns local paths into paths the browser can open. browser_path leaves alone
 * anything that is not a str or that encodes as UTF-8; any other name is exposed under a UTF-8
 * name by a hard link, or failing that a copy, inside a per-process temporary folder, and an
 * earlier alias is reused while it still matches its source.
 */
#include "common/files.hpp"

#include "common/host.hpp"

namespace up {
using namespace py::literals;

py::tuple image_extensions() {
  // Lower case with the leading dot, checked against lower-cased names by str.endswith with the
  // whole tuple.
  return py::make_tuple(".jpg", ".jpeg", ".png", ".bmp", ".webp");
}

py::tuple video_extensions() { return py::make_tuple(".mp4", ".mov", ".avi", ".wmv"); }

py::list natural_sorted(py::handle names) {
  py::object sorted = py::module_::import("builtins").attr("sorted");
  return sorted(names, "key"_a = mod(env().natural_sort_key));
}

bool is_regular_file(py::handle folder, py::handle name) {
  py::object path = mod(env().os).attr("path");
  return truthy(path.attr("isfile")(path.attr("join")(folder, name)));
}

// Answers names, not paths: "B.JPG" is kept for ".jpg" when it is a regular file, then the names
// are naturally sorted.
py::list names_with_ext(py::handle folder, py::handle exts) {
  py::list kept;
  for (py::handle name : mod(env().os).attr("listdir")(folder))
    if (truthy(name.attr("lower")().attr("endswith")(exts)) && is_regular_file(folder, name))
      kept.append(name);
  return natural_sorted(kept);
}

// Directories come in os.walk's top-down order and names within each in plain sorted order; a
// false answer from visit ends the whole walk.
void walk_files(py::handle folder, const std::function<bool(py::handle, py::handle)>& visit) {
  py::object sorted = py::module_::import("builtins").attr("sorted");
  for (py::handle entry : mod(env().os).attr("walk")(folder)) {
    py::tuple t = py::reinterpret_borrow<py::tuple>(entry);
    for (py::handle name : sorted(t[2]))
      if (is_regular_file(t[0], name) && !visit(t[0], name)) return;
  }
}

// The name's bytes as the operating system sees them.
py::bytes fs_bytes(py::handle path) { return mod(env().os).attr("fsencode")(path); }

namespace {

bool is_utf8_text(py::handle text) {
  // Fails for text holding lone surrogates, as file names with undecodable bytes produce; the
  // error is cleared and false answered.
  PyObject* b = PyUnicode_AsUTF8String(text.ptr());
  if (!b) {
    PyErr_Clear();
    return false;
  }
  Py_DECREF(b);
  return true;
}

// This process's folder of aliases below the system temporary directory: private (the
// temporary-directory maker creates it for this user alone), made on first use and again
// when it has gone, removed when the interpreter exits.
py::object alias_folder() {
  // Keeps its own reference between calls; a folder removed meanwhile is made again.
  static PyObject* folder = nullptr;
  py::object path = mod(env().os).attr("path");
  if (folder && truthy(path.attr("isdir")(py::handle(folder))))
    return py::reinterpret_borrow<py::object>(folder);
  py::object made = import("tempfile").attr("mkdtemp")("prefix"_a = "uploader-files-");
  import("atexit").attr("register")(import("shutil").attr("rmtree"), made, true);
  Py_XDECREF(folder);
  folder = made.inc_ref().ptr();
  return made;
}

}  // namespace

py::object browser_path(py::handle path) {
  if (!PyUnicode_Check(path.ptr()) || is_utf8_text(path))
    return py::reinterpret_borrow<py::object>(path);
  py::object os = py::reinterpret_borrow<py::object>(mod(env().os));
  py::object os_path = os.attr("path");
  py::bytes raw = fs_bytes(path);
  // The first 16 hex digits of the MD5 of the raw path name a subfolder, so two sources sharing a
  // base name get distinct aliases and the same source always lands in the same folder.
  py::object key = import("hashlib").attr("md5")(raw).attr("hexdigest")()[py::slice(0, 16, 1)];
  // Undecodable bytes become U+FFFD, so the alias name is valid UTF-8.
  py::object name = os_path.attr("basename")(raw).attr("decode")("utf-8", "replace");
  // A base name that comes out empty becomes "file".
  if (!truthy(name)) name = pystr("file");
  py::object folder = os_path.attr("join")(alias_folder(), key);
  os.attr("makedirs")(folder, "exist_ok"_a = true);
  py::object alias = os_path.attr("join")(folder, name);

  // Stat of the source; raises when the source is missing.
  py::object source = os.attr("stat")(path);
  if (truthy(os_path.attr("lexists")(alias))) {
    // The alias of an earlier upload serves while it still is this file.
    bool same = false;
    quietly([&] {
      py::object seen = os.attr("stat")(alias);
      // Same inode, or the same size and modification time in ns, counts as still this file; the
      // second test also covers a copy made by copy2, which keeps the time.
      same = truthy(os_path.attr("samestat")(source, seen)) ||
             (source.attr("st_size").equal(seen.attr("st_size")) &&
              source.attr("st_mtime_ns").equal(seen.attr("st_mtime_ns")));
    });
    if (same) return alias;
    // A stale alias is removed before a new one takes its name.
    os.attr("unlink")(alias);
  }
  try {
    // Any OSError from the hard link, such as a link across file systems, falls back to a copy.
    os.attr("link")(path, alias);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_OSError)) throw;
    import("shutil").attr("copy2")(path, alias);  // another file system: a copy, its time kept
  }
  return alias;
}

py::object browser_paths(py::handle paths) {
  // A single path answers a single alias; a list or tuple answers a list in the same order.
  if (!PyList_Check(paths.ptr()) && !PyTuple_Check(paths.ptr())) return browser_path(paths);
  py::list out;
  for (py::handle p : paths) out.append(browser_path(p));
  return out;
}

}  // namespace up
