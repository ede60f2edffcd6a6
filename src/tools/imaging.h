// The image library (libvips, with HEIC/HEIF through its libheif loader) as the similar-photo
// finder uses it: whether it is there, the difference hash of one picture, and one thumbnail.
// Decoding a hostile file may crash a decoder, so the finder calls `picture_look` and
// `make_thumbnail` only inside its helper process (picture_helper.h); the job's own process
// only asks `load_imaging` what is there. Pictures are read by content, never by extension,
// and only by the loaders named here.
//
// The functions may be called on any one thread at a time per process; `load_imaging` first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace sortwell {

// The names people install, and the line that installs both where this program runs.
inline constexpr const char* IMAGE_ADD_ON = "libvips";
inline constexpr const char* HEIF_ADD_ON = "libheif";
inline constexpr const char* INSTALL_COMMAND = "sudo apt-get install libvips42 libheif1";

// The picture-size guard: a picture whose stored width times height is more than twice this is
// refused from its header, before anything is decoded.
constexpr std::uint64_t PICTURE_GUARD = 300'000'000;
// The least side asked of reduced-scale decoding for the hash, and the box a thumbnail fits.
constexpr int LOOK_SIDE = 256;
constexpr int THUMB_SIZE = 240;
constexpr int THUMB_QUALITY = 80;

// The library's facilities once it is ready: whether HEIC/HEIF (and AVIF) pictures can be read.
struct Imaging {
  bool heif = false;
};

// A picture that cannot be opened or decoded; the text is the library's or ours.
class PictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Makes the library ready: absent when this build or this machine has no image library. HEIF
// is on when the library's HEIF loader is there.
std::optional<Imaging> load_imaging();

// What `load_imaging` finds. Tests put their own probe in place to reach a machine without the
// library, or without its HEIF loader, in a build that has both; nullptr puts the real one back.
// Gives the probe that was in place.
struct ImagingParts {
  bool library = false;
  bool heif = false;
};
using ImagingProbe = ImagingParts (*)();
ImagingProbe set_imaging_probe(ImagingProbe probe);

// The 64-bit difference hash of a picture turned upright, with its width and height as stored
// (before its EXIF orientation is applied). Bit 63 is the first comparison, row 0 column 0.
struct PictureLook {
  std::uint64_t dhash = 0;
  int width = 0;
  int height = 0;
};

// Opens the picture by its content, refuses it over the size guard, decodes a JPEG at the
// smallest of 1/8, 1/4, 1/2 that keeps both sides at least LOOK_SIDE, turns it upright, takes
// its BT.601 luma and reduces it to 9 x 8 with a triangle filter. PictureError, or the file
// system's error for a file that is gone.
PictureLook picture_look(const Imaging& imaging, const std::filesystem::path& picture);

// A JPEG (quality THUMB_QUALITY) of the picture turned upright, fit within THUMB_SIZE x
// THUMB_SIZE and never enlarged, written to `jpeg`. Fails like `picture_look`.
void make_thumbnail(const Imaging& imaging, const std::filesystem::path& picture,
                    const std::filesystem::path& jpeg);

}  // namespace sortwell
