// Pictures for the tests: photos made once per test program by ffmpeg (support/made_media.h), and
// pictures made from them with the image library the program itself uses: resized, re-saved at
// a lower quality, stored sideways with an EXIF orientation tag, as HEIC, plain, or with a
// header that claims a size it does not have.
#pragma once

#include <vips/vips8>

#include <filesystem>
#include <string>

#include "support/made_media.h"
#include "support/temp_folder.h"

namespace sortwell::testing {

inline void start_vips() {
  static const bool ready = VIPS_INIT("sortwell-test") == 0;
  if (!ready) throw std::runtime_error("libvips did not start");
}

inline vips::VImage opened(const std::filesystem::path& photo) {
  start_vips();
  return vips::VImage::new_from_file(photo.c_str());
}

// A photo made from an ffmpeg picture source, once per test program.
inline std::filesystem::path made_photo(const std::string& source, const std::string& name) {
  static const TempFolder folder;
  std::filesystem::path out = folder / name;
  if (!std::filesystem::exists(out)) make_picture(out, source);
  return out;
}

// Two photos unlike each other, with detail all over: a fractal, 2048 x 1536, and a test card,
// 1600 x 1200.
inline std::filesystem::path photo_a() {
  return made_photo("mandelbrot=s=2048x1536", "a.jpg");
}
inline std::filesystem::path photo_b() {
  return made_photo("testsrc2=s=1600x1200", "b.jpg");
}

// A HEIC photo unlike both, 1024 x 768, saved through libheif as a phone saves it.
inline std::filesystem::path heic_photo() {
  std::filesystem::path jpeg = made_photo(
      "mandelbrot=s=1024x768:start_x=-0.743643887:start_y=-0.131825904:start_scale=0.002",
      "c.jpg");
  std::filesystem::path out = jpeg.parent_path() / "c.heic";
  if (!std::filesystem::exists(out)) opened(jpeg).heifsave(out.c_str());
  return out;
}

inline void save_jpeg(vips::VImage image, const std::filesystem::path& out, int quality = 90) {
  std::filesystem::create_directories(out.parent_path());
  image.jpegsave(out.c_str(), vips::VImage::option()->set("Q", quality));
}

inline void save_resized(const std::filesystem::path& photo, const std::filesystem::path& out,
                         double scale) {
  save_jpeg(opened(photo).resize(scale), out);
}

inline void save_recompressed(const std::filesystem::path& photo, const std::filesystem::path& out,
                              int quality) {
  save_jpeg(opened(photo), out, quality);
}

// The pixels stored turned a quarter to the left, with orientation 6 ("turn a quarter right to
// show"), as a phone held sideways writes them.
inline void save_sideways(const std::filesystem::path& photo, const std::filesystem::path& out) {
  vips::VImage image = opened(photo).autorot().rot(VIPS_ANGLE_D270).copy();
  image.set(VIPS_META_ORIENTATION, 6);
  save_jpeg(image, out);
}

// One grey value all over.
inline void save_plain(const std::filesystem::path& out, int width, int height, double value) {
  start_vips();
  std::filesystem::create_directories(out.parent_path());
  (vips::VImage::black(width, height) + value).cast(VIPS_FORMAT_UCHAR).pngsave(out.c_str());
}

// A real JPEG whose frame header (SOF0) claims `width` x `height`; its data stays that of the
// smaller picture.
inline void save_claiming_size(const std::filesystem::path& photo, const std::filesystem::path& out,
                               int width, int height) {
  std::string bytes = read_file(photo);
  // ITU T.81 B.1.1.4: after SOI, marker segments FFxx, each with its 16-bit length Lf; walked
  // segment by segment, since an EXIF thumbnail inside APP1 has a frame header of its own.
  std::size_t sof = 2;
  for (;;) {
    if (sof + 9 > bytes.size() || bytes[sof] != '\xFF')
      throw std::runtime_error("no SOF0 in " + photo.string());
    if (bytes[sof + 1] == '\xC0') break;
    sof += 2 + (static_cast<unsigned char>(bytes[sof + 2]) << 8 |
                static_cast<unsigned char>(bytes[sof + 3]));
  }
  // B.2.2, frame header: FFC0, Lf(16), P(8), Y(16) lines, X(16) samples per line.
  bytes[sof + 5] = static_cast<char>(height >> 8);
  bytes[sof + 6] = static_cast<char>(height & 0xFF);
  bytes[sof + 7] = static_cast<char>(width >> 8);
  bytes[sof + 8] = static_cast<char>(width & 0xFF);
  write_file(out, bytes);
}

}  // namespace sortwell::testing
