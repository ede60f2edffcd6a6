// The image library itself, built as the module that imaging.cpp loads when a job first needs
// it (imaging_module.h): which loaders may read a picture, and the look and the thumbnail.
#include <vips/vips8>

#include <algorithm>
#include <atomic>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "tools/imaging_module.h"

namespace sortwell {

namespace fs = std::filesystem;

namespace {

// The loaders this program lets read a picture, by the format our own signatures find. No
// loader is ever chosen by libvips itself, so a file that claims to be a photo never reaches
// one of its other loaders (PDF, SVG, ImageMagick's many formats).
enum class Loader { jpeg, png, gif, tiff, webp, heif, bmp };

// ImageMagick reads a BMP from memory; a bigger file than this is refused unread.
constexpr std::uint64_t MAX_BMP_BYTES = 512ull * 1024 * 1024;

ImagingParts real_probe() {
  static const bool ready = VIPS_INIT("sortwell") == 0;
  if (!ready) return {};
  // Every picture is read once; cached operations would only hold files open.
  vips_cache_set_max(0);
  return {true, vips_type_find("VipsOperation", "heifload_source") != 0};
}

// The library's error text on one line: each message once, at most MAX_ERROR_LINES of them.
// The library gathers its messages in one buffer for the whole process; it is emptied here, so
// the next picture's error says only what went wrong with that picture.
constexpr std::size_t MAX_ERROR_LINES = 4;

std::string library_text(const vips::VError& error) {
  vips_error_clear();
  std::vector<std::string> lines;
  std::string line;
  for (char c : std::string(error.what()) + "\n") {
    if (c != '\n') {
      line += c;
      continue;
    }
    if (!line.empty() && std::find(lines.begin(), lines.end(), line) == lines.end())
      lines.push_back(line);
    line.clear();
  }
  if (lines.empty()) return "The image library could not read the picture.";
  if (lines.size() > MAX_ERROR_LINES)
    lines.erase(lines.begin() + (MAX_ERROR_LINES - 1), lines.end() - 1);
  std::string text;
  for (const auto& kept : lines) text += (text.empty() ? "" : "; ") + kept;
  return text;
}

// Which loader may read the picture: libvips's own signature tests choose, and only the loaders
// named here are taken. A BMP, which only ImageMagick reads, is told by its "BM" first.
Loader loader_for(const vips::VSource& source, std::string_view head, const Imaging& imaging) {
  if (head.starts_with("BM")) return Loader::bmp;
  // The class name it gives becomes the loader's operation name ("jpegload_source").
  const char* found = vips_foreign_find_load_source(source.get_source());
  const char* nickname = found ? vips_nickname_find(g_type_from_name(found)) : nullptr;
  std::string name = nickname ? nickname : "";
  static const std::pair<const char*, Loader> ALLOWED[] = {
      {"jpegload_source", Loader::jpeg}, {"pngload_source", Loader::png},
      {"gifload_source", Loader::gif},   {"tiffload_source", Loader::tiff},
      {"webpload_source", Loader::webp}, {"heifload_source", Loader::heif}};
  for (const auto& [loader_name, loader] : ALLOWED) {
    if (name != loader_name) continue;
    if (loader == Loader::heif && !imaging.heif)
      throw PictureError(std::string("HEIC and HEIF pictures need ") + HEIF_ADD_ON +
                         ", which is missing.");
    return loader;
  }
  throw PictureError("The file's contents are not a picture of a kind this check can open.");
}

// One picture file, opened once: the libvips source reads through our descriptor.
class OpenPicture {
 public:
  OpenPicture(const Imaging& imaging, const fs::path& path) : file_(File::open(path)) {
    if (!file_.status().is_regular) throw PictureError("This is not a regular file.");
    char head[2] = {};
    std::size_t got = file_.read_at(0, head, sizeof head);
    source_ = vips::VSource::new_from_descriptor(file_.descriptor());
    loader_ = loader_for(*source_, std::string_view(head, got), imaging);
    if (loader_ == Loader::bmp) {
      if (file_.status().size > MAX_BMP_BYTES) throw PictureError(too_big_text(0, 0));
      bmp_bytes_.resize(file_.status().size);
      bmp_bytes_.resize(file_.read_at(0, bmp_bytes_.data(), bmp_bytes_.size()));
    }
    stored_ = load();
    std::uint64_t pixels =
        static_cast<std::uint64_t>(stored_.width()) * static_cast<std::uint64_t>(stored_.height());
    if (pixels > 2 * PICTURE_GUARD)
      throw PictureError(too_big_text(stored_.width(), stored_.height()));
  }

  // The picture's header as stored: its size, nothing decoded yet.
  const vips::VImage& stored() const { return stored_; }

  // The picture for decoding: a JPEG at the smallest of 1/8, 1/4, 1/2 that keeps both sides at
  // least `least` pixels (libjpeg's scaled sizes round up), any other format at full size.
  vips::VImage reduced(int least) const {
    if (loader_ != Loader::jpeg) return stored_;
    for (int shrink : {8, 4, 2}) {
      int width = (stored_.width() + shrink - 1) / shrink;
      int height = (stored_.height() + shrink - 1) / shrink;
      if (width >= least && height >= least) return load(shrink);
    }
    return stored_;
  }

 private:
  static std::string too_big_text(int width, int height) {
    if (width == 0) return "The picture is too big to open safely.";
    return "The picture is too big to open safely (" + std::to_string(width) + " x " +
           std::to_string(height) + " pixels).";
  }

  // Sequential access: each row is decoded once, in order, and memory stays small. Decoding
  // stops on a picture that is cut off, and goes on past the small faults that cameras and
  // editors leave in files that every viewer opens.
  vips::VImage load(int shrink = 1) const {
    vips::VOption* options = vips::VImage::option()
                                 ->set("access", VIPS_ACCESS_SEQUENTIAL)
                                 ->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
    if (loader_ == Loader::bmp) {
      VipsBlob* blob = vips_blob_new(nullptr, bmp_bytes_.data(), bmp_bytes_.size());
      vips::VImage image;
      try {
        image = vips::VImage::magickload_buffer(blob, options);
      } catch (...) {
        vips_area_unref(VIPS_AREA(blob));
        throw;
      }
      vips_area_unref(VIPS_AREA(blob));
      return image;
    }
    const vips::VSource& source = *source_;
    switch (loader_) {
      case Loader::jpeg:
        if (shrink > 1) options->set("shrink", shrink);
        return vips::VImage::jpegload_source(source, options);
      case Loader::png:
        return vips::VImage::pngload_source(source, options);
      case Loader::gif:
        return vips::VImage::gifload_source(source, options);
      case Loader::tiff:
        return vips::VImage::tiffload_source(source, options);
      case Loader::webp:
        return vips::VImage::webpload_source(source, options);
      case Loader::heif:
        return vips::VImage::heifload_source(source, options);
      case Loader::bmp:
        break;
    }
    throw PictureError("No loader for this picture.");
  }

  File file_;
  Loader loader_ = Loader::jpeg;
  std::string bmp_bytes_;
  std::optional<vips::VSource> source_;
  vips::VImage stored_;
};

// Whether the EXIF orientation (2 to 8) turns the picture by a quarter, swapping its sides.
// The EXIF orientation: 1 upright, 2 to 8 turned or mirrored.
int orientation_of(const vips::VImage& image) {
  return image.get_typeof(VIPS_META_ORIENTATION) != 0 ? image.get_int(VIPS_META_ORIENTATION) : 1;
}

vips::VImage without_alpha(vips::VImage image) {
  if (image.has_alpha())
    image = image.extract_band(0, vips::VImage::option()->set("n", image.bands() - 1));
  return image;
}

// 8-bit values in the picture's own kind: a grey picture as grey, any other as sRGB (CMYK, Lab
// and 16-bit pictures converted); alpha left out.
vips::VImage eight_bit(vips::VImage image) {
  image = without_alpha(image);
  VipsInterpretation kind = vips_image_guess_interpretation(image.get_image());
  if (image.bands() == 1 || kind == VIPS_INTERPRETATION_B_W || kind == VIPS_INTERPRETATION_GREY16)
    image = image.colourspace(VIPS_INTERPRETATION_B_W).extract_band(0);
  else
    image = image.colourspace(VIPS_INTERPRETATION_sRGB)
                .extract_band(0, vips::VImage::option()->set("n", 3));
  return image.cast(VIPS_FORMAT_UCHAR);
}

// BT.601 luma (0.299 R + 0.587 G + 0.114 B) of the gamma-encoded values, as a JPEG's own Y
// channel holds it; a grey picture as it is.
vips::VImage luma(const vips::VImage& image) {
  if (image.bands() == 1) return image;
  return image.recomb(vips::VImage::new_matrixv(3, 1, 0.299, 0.587, 0.114))
      .rint()
      .cast(VIPS_FORMAT_UCHAR);
}

// Resizes to exactly `width` x `height`; the triangle filter widens with the reduction, so
// each output pixel averages every source pixel it covers.
vips::VImage resized(const vips::VImage& image, int width, int height, VipsKernel kernel) {
  double hscale = static_cast<double>(width) / image.width();
  double vscale = static_cast<double>(height) / image.height();
  vips::VImage out =
      image.resize(hscale, vips::VImage::option()->set("vscale", vscale)->set("kernel", kernel));
  if (out.width() != width || out.height() != height)
    out = out.gravity(VIPS_COMPASS_DIRECTION_NORTH_WEST, width, height,
                      vips::VImage::option()->set("extend", VIPS_EXTEND_COPY));
  return out;
}

PictureLook look_at(const Imaging& imaging, const fs::path& picture) {
  vips_error_clear();
  try {
    OpenPicture open(imaging, picture);
    PictureLook look;
    look.width = open.stored().width();
    look.height = open.stored().height();
    vips::VImage image = luma(eight_bit(open.reduced(LOOK_SIDE)));
    // Turned upright before it is reduced, so that a sideways copy is reduced exactly as its
    // upright twin (the filter's edges fall on the same sides of the picture). Turning needs
    // the whole picture, so its grey values are held in memory: for a reduced JPEG a few
    // hundred KB. An upright picture streams through in a few rows.
    if (orientation_of(image) != 1) image = image.copy_memory().autorot();
    image = resized(image, 9, 8, VIPS_KERNEL_LINEAR);
    std::size_t size = 0;
    auto* pixels = static_cast<unsigned char*>(image.write_to_memory(&size));
    std::string grey(reinterpret_cast<const char*>(pixels), size);
    g_free(pixels);
    if (image.width() != 9 || image.height() != 8 || grey.size() != 72)
      throw PictureError("The picture could not be reduced to 9 x 8 pixels.");
    std::uint64_t dhash = 0;
    for (int row = 0; row < 8; ++row)
      for (int column = 0; column < 8; ++column) {
        auto left = static_cast<unsigned char>(grey[row * 9 + column]);
        auto right = static_cast<unsigned char>(grey[row * 9 + column + 1]);
        dhash = dhash << 1 | (left > right ? 1 : 0);
      }
    look.dhash = dhash;
    return look;
  } catch (const vips::VError& error) {
    throw PictureError(library_text(error));
  }
}

void thumbnail_of(const Imaging& imaging, const fs::path& picture, const fs::path& jpeg) {
  vips_error_clear();
  try {
    OpenPicture open(imaging, picture);
    vips::VImage image = open.reduced(2 * THUMB_SIZE);
    image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    if (image.has_alpha())
      image = image.flatten(
          vips::VImage::option()->set("background", std::vector<double>{255, 255, 255}));
    image = image.cast(VIPS_FORMAT_UCHAR);
    double scale = std::min({1.0, static_cast<double>(THUMB_SIZE) / image.width(),
                             static_cast<double>(THUMB_SIZE) / image.height()});
    if (scale < 1.0) {
      int width = std::max(1, static_cast<int>(image.width() * scale + 0.5));
      int height = std::max(1, static_cast<int>(image.height() * scale + 0.5));
      image = resized(image, width, height, VIPS_KERNEL_CUBIC);
    }
    image = image.autorot();
    image.jpegsave(jpeg.c_str(),
                   vips::VImage::option()->set("Q", THUMB_QUALITY)->set("strip", true));
  } catch (const vips::VError& error) {
    throw PictureError(library_text(error));
  }
}

const ImagingCalls CALLS{IMAGING_CALLS_VERSION, real_probe, look_at, thumbnail_of};

}  // namespace

}  // namespace sortwell

extern "C" SORTWELL_MODULE_EXPORT const sortwell::ImagingCalls* sortwell_imaging_calls() {
  return &sortwell::CALLS;
}
