// Image preparation: white square padding and centred 3:4 crops, written to a per-product
// folder below the system temporary directory; images that already have the shape are used
// as they are.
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

py::object get_pad_temp_dir(py::handle, const Args& a) {
  py::object digest = import("hashlib").attr("md5")(a[0].attr("folder_path").attr("encode")("utf-8"));
  py::object key = digest.attr("hexdigest")()[py::slice(0, 12, 1)];
  return os_path().attr("join")(mod(env().tempfile).attr("gettempdir")(), "vexlo_pad", key);
}

// Copies are named by the source's base name plus the suffix, before the extension; an
// existing copy of that name is taken as it is.
py::list prepare_list(py::handle self, py::handle paths, py::handle product, const char* suffix,
                      const char* transform) {
  py::object path = os_path();
  py::object folder = self.attr("_get_pad_temp_dir")(product);
  mod(env().os).attr("makedirs")(folder, "exist_ok"_a = true);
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
  py::object path = os_path();
  py::object target =
      a[0].is_none()
          ? path.attr("join")(mod(env().tempfile).attr("gettempdir")(), "vexlo_pad")
          : self.attr("_get_pad_temp_dir")(a[0]);
  if (truthy(path.attr("isdir")(target)))
    mod(env().shutil).attr("rmtree")(target, "ignore_errors"_a = true);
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
