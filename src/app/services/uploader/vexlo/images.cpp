// Image preparation: white square padding and centred 3:4 crops, written to a per-product
// folder below the system temporary directory; images that already have the shape are used
// as they are. The folders' root and how hosts share it are described below.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "vexlo/vexlo.hpp"

namespace vexlo {
using namespace py::literals;
namespace {

py::object pil_image() { return mod(env().module).attr("Image"); }
py::object pil_image_ops() { return mod(env().module).attr("ImageOps"); }

py::tuple white() { return py::make_tuple(255, 255, 255); }

// Opens an image upright (EXIF orientation applied). The source file is closed once the
// upright copy exists, so no file handle outlives the call.
py::object open_upright(py::handle path) {
  py::object src = pil_image().attr("open")(path);
  try {
    py::object upright = pil_image_ops().attr("exif_transpose")(src);
    if (!upright.is(src)) src.attr("close")();
    return upright;
  } catch (py::error_already_set&) {
    quietly([&] { src.attr("close")(); });
    throw;
  }
}

std::pair<long long, long long> size_of(py::handle img) {
  py::tuple s = img.attr("size");
  return {to_ll(s[0]), to_ll(s[1])};
}

// Transparent and palette images go onto white; other modes are converted to RGB.
py::object flatten(py::object img) {
  std::string mode = text_of(img.attr("mode"));
  if (mode == "RGBA" || mode == "LA" || mode == "P") {
    py::object bg = pil_image().attr("new")("RGB", img.attr("size"), white());
    if (mode == "P") {
      img = img.attr("convert")("RGBA");
      mode = "RGBA";
    }
    if (mode == "RGBA" || mode == "LA") {
      py::tuple bands = img.attr("split")();
      bg.attr("paste")(img, py::make_tuple(0, 0), bands[bands.size() - 1]);
    } else {
      bg.attr("paste")(img, py::make_tuple(0, 0));
    }
    return bg;
  }
  if (mode != "RGB") return img.attr("convert")("RGB");
  return img;
}

void save(py::handle img, py::handle out) { img.attr("save")(out, "quality"_a = 95, "optimize"_a = true); }

py::object pad_to_square(py::handle, const Args& a) {
  py::str src = arg_str(a[0], "image_path");
  py::str out = arg_str(a[1], "output_path");
  py::object img = open_upright(src);
  auto [w, h] = size_of(img);
  if (w == h) return py::none();
  img = flatten(img);
  const long long side = std::max(w, h);
  py::object canvas = pil_image().attr("new")("RGB", py::make_tuple(side, side), white());
  canvas.attr("paste")(img, py::make_tuple((side - w) / 2, (side - h) / 2));
  save(canvas, out);
  return out;
}

py::object crop_to_3_4(py::handle, const Args& a) {
  py::str src = arg_str(a[0], "image_path");
  py::str out = arg_str(a[1], "output_path");
  py::object img = open_upright(src);
  auto [w, h] = size_of(img);
  if (std::llabs(4 * w - 3 * h) <= 4) return py::none();
  img = flatten(img);
  std::tie(w, h) = size_of(img);
  long long nw = w, nh = h;
  if (static_cast<double>(w) / static_cast<double>(h) > 0.75)
    nw = static_cast<long long>(static_cast<double>(h) * 0.75);
  else
    nh = static_cast<long long>(static_cast<double>(w) / 0.75);
  const long long left = (w - nw) / 2, top = (h - nh) / 2;
  save(img.attr("crop")(py::make_tuple(left, top, left + nw, top + nh)), out);
  return out;
}

// ---- the temporary image root ------------------------------------------------------------
//
// Copies live in <temp>/vexlo_pad/<key>. That root is used only when it is a real folder of
// this user that nobody else can write to (this process makes it so when it creates it): a
// root that is a link, belongs to someone else or is open to others' writing is left alone,
// and this process keeps its copies in a private root of its own instead (same layout). Then
// nothing planted by someone else can be taken for a copy, and no link leads a removal
// elsewhere.
//
// Hosts on one machine share the root. A run holds a shared lock on each product folder it
// prepares copies in while that product is its current one; removals take the folder's lock
// exclusively and leave a folder alone that another live run holds. A lock dies with its
// process, so leftovers of a host that has gone are removed by the next product start.

constexpr const char* kRootName = "vexlo_pad";

std::string fs_text(py::handle path) { return std::string(fs_bytes(path)); }

py::object temp_dir() { return mod(env().tempfile).attr("gettempdir")(); }

enum class RootState { Missing, Fit, Unfit };

// Whether `root` is a folder only this user can write to (and, with `tighten`, enter: the
// mode is narrowed to the owner's alone).
RootState root_state(const std::string& root, bool tighten) {
  struct stat st {};
  if (::lstat(root.c_str(), &st) != 0) return errno == ENOENT ? RootState::Missing : RootState::Unfit;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0)
    return RootState::Unfit;
  if (tighten && (st.st_mode & 077) != 0 && ::chmod(root.c_str(), 0700) != 0) return RootState::Unfit;
  return RootState::Fit;
}

// This process's own root below the temporary directory `temp`, made on first need (again
// when it has gone) and removed when the interpreter exits.
py::object private_root(py::handle temp) {
  static auto* roots = new std::map<std::string, PyObject*>();
  PyObject*& root = (*roots)[fs_text(temp)];
  if (root && root_state(fs_text(root), false) == RootState::Fit)
    return py::reinterpret_borrow<py::object>(root);
  py::object made = mod(env().tempfile).attr("mkdtemp")("prefix"_a = std::string(kRootName) + "-",
                                                         "dir"_a = temp);
  import("atexit").attr("register")(mod(env().shutil).attr("rmtree"), made, true);
  Py_XDECREF(root);
  root = made.inc_ref().ptr();
  return made;
}

// The root in use now (see above); `create` makes the shared root when it is missing.
py::object pad_root(bool create) {
  py::object temp = temp_dir();
  py::object root = os_path().attr("join")(temp, kRootName);
  const std::string fs = fs_text(root);
  RootState state = root_state(fs, create);
  if (state == RootState::Missing) {
    if (!create) return root;
    ::mkdir(fs.c_str(), 0700);
    state = root_state(fs, true);
  }
  return state == RootState::Fit ? root : private_root(temp);
}

// The folder at `path` opened for locking, without following a link; -1 when it is not a
// folder (or missing).
int open_folder(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Whether `path` still names the folder open as `fd`.
bool still_at(int fd, const std::string& path) {
  struct stat a {}, b {};
  return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// Product folders whose shared lock this process holds: path -> descriptor.
std::map<std::string, int>& held() {
  static auto* m = new std::map<std::string, int>();
  return *m;
}

void release(const std::string& folder) {
  auto it = held().find(folder);
  if (it == held().end()) return;
  ::close(it->second);
  held().erase(it);
}

void release_all() {
  for (auto& [folder, fd] : held()) ::close(fd);
  held().clear();
}

[[noreturn]] void raise_os_error(int err, py::handle path) {
  py::object os_error = py::module_::import("builtins").attr("OSError");
  PyErr_SetObject(os_error.ptr(),
                  py::make_tuple(err, mod(env().os).attr("strerror")(err), path).ptr());
  throw py::error_already_set();
}

// Makes the product folder `folder` (in `root`) and takes its shared lock for this run;
// answers false when the folder or its root changed meanwhile (the caller looks again).
bool hold(py::handle folder, py::handle root) {
  const std::string fs = fs_text(folder);
  auto it = held().find(fs);
  if (it != held().end() && still_at(it->second, fs)) return true;
  release(fs);
  const bool in_root = os_path().attr("dirname")(folder).equal(root);
  try {
    mod(env().os).attr("makedirs")(folder, "mode"_a = 0700, "exist_ok"_a = true);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_FileExistsError)) throw;  // a file by that name: see below
  }
  const int fd = open_folder(fs);
  if (fd < 0) {
    const int err = errno;
    // Something else took the folder's name in this user's root: it gives way.
    if ((err == ELOOP || err == ENOTDIR) && in_root) ::unlink(fs.c_str());
    if (err == ELOOP || err == ENOTDIR || err == ENOENT) return false;
    raise_os_error(err, folder);
  }
  ::flock(fd, LOCK_SH);  // waits only while a removal of this folder is under way
  // The folder may have been removed (its root with it) before the lock was taken.
  if (still_at(fd, fs) && (!in_root || root_state(fs_text(root), true) == RootState::Fit)) {
    held()[fs] = fd;
    return true;
  }
  ::close(fd);
  return false;
}

// The product's folder, made and held for this run (see hold).
py::object held_product_folder(py::handle self, py::handle product) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    py::object root = pad_root(true);
    py::object folder = self.attr("_get_pad_temp_dir")(product);
    if (hold(folder, root)) return folder;
  }
  raise_os_error(EAGAIN, self.attr("_get_pad_temp_dir")(product));
}

// Removes the folder at `folder` (a link is neither followed nor removed) unless another live
// run holds it.
void remove_unheld(py::handle folder) {
  const std::string fs = fs_text(folder);
  const int fd = open_folder(fs);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && still_at(fd, fs))
    mod(env().shutil).attr("rmtree")(folder, "ignore_errors"_a = true);
  ::close(fd);
}

py::object get_pad_temp_dir(py::handle, const Args& a) {
  // The key is taken from the path's bytes on disk, so a folder name in any encoding has one.
  py::object digest = import("hashlib").attr("md5")(fs_bytes(a[0].attr("folder_path")));
  py::object key = digest.attr("hexdigest")()[py::slice(0, 12, 1)];
  return os_path().attr("join")(pad_root(false), key);
}

// Copies are named by the source's base name plus the suffix, before the extension; an
// existing copy of that name is taken as it is.
py::list prepare_list(py::handle self, py::handle paths, py::handle product, const char* suffix,
                      const char* transform) {
  py::object path = os_path();
  py::object folder = held_product_folder(self, product);
  py::handle cls = mod(env().uploader_cls);
  py::list out;
  for (py::handle src : paths) {
    py::tuple parts = path.attr("splitext")(path.attr("basename")(src));
    py::object copy = path.attr("join")(folder, add(add(parts[0], pystr(suffix)), parts[1]));
    if (truthy(path.attr("exists")(copy))) {
      out.append(copy);
      continue;
    }
    py::object made = cls.attr(transform)(src, copy);
    if (made.is_none()) out.append(src);
    else out.append(made);
  }
  return out;
}

py::object pad_image_list(py::handle self, const Args& a) {
  return prepare_list(self, a[0], a[1], "_sq", "_pad_to_square");
}

py::object crop_image_list_to_3_4(py::handle self, const Args& a) {
  return prepare_list(self, a[0], a[1], "_34", "_crop_to_3_4");
}

py::object pad_single_image(py::handle self, const Args& a) {
  py::list one;
  one.append(a[0]);
  return prepare_list(self, one, self.attr("_current_product"), "_sq", "_pad_to_square")[0];
}

py::object cleanup_pad_temp(py::handle self, const Args& a) {
  if (!a[0].is_none()) {
    py::object folder = self.attr("_get_pad_temp_dir")(a[0]);
    release(fs_text(folder));
    remove_unheld(folder);
    return py::none();
  }
  // A product starts: this process's earlier product is done with its copies.
  release_all();
  py::object root = pad_root(false);
  if (root_state(fs_text(root), false) != RootState::Fit) return py::none();
  py::object os = py::reinterpret_borrow<py::object>(mod(env().os));
  py::list entries;
  quietly([&] { entries = py::list(os.attr("scandir")(root)); });
  for (py::handle entry : entries) {
    py::object entry_path = entry.attr("path");
    if (truthy(entry.attr("is_dir")("follow_symlinks"_a = false))) remove_unheld(entry_path);
    else quietly([&] { os.attr("unlink")(entry_path); });
  }
  // The shared root goes too once nothing is left in it.
  if (os_path().attr("basename")(root).equal(pystr(kRootName)))
    quietly([&] { os.attr("rmdir")(root); });
  return py::none();
}

}  // namespace

void add_images(ClassBuilder& cb) {
  cb.static_method("_pad_to_square", {P("image_path"), P("output_path")}, pad_to_square,
                   "Pad the image onto a white square; None when it is square already.");
  cb.static_method("_crop_to_3_4", {P("image_path"), P("output_path")}, crop_to_3_4,
                   "Cut a centred 3:4 piece out of the image; None when it is 3:4 already.");
  cb.method("_get_pad_temp_dir", {P("product")}, get_pad_temp_dir,
            "The product's folder below the temporary image root (not created).");
  cb.method("_pad_image_list", {P("img_paths"), P("product")}, pad_image_list,
            "Square copies (or the sources) of the images, in order.");
  cb.method("_crop_image_list_to_3_4", {P("img_paths"), P("product")}, crop_image_list_to_3_4,
            "3:4 copies (or the sources) of the images, in order.");
  cb.method("_pad_single_image", {P("img_path")}, pad_single_image,
            "Square copy (or the source) of one image of the current product.");
  cb.method("_cleanup_pad_temp", {P("product", py::none())}, cleanup_pad_temp,
            "Remove the product's temporary folder, or the whole root without a product.");
}

}  // namespace vexlo
