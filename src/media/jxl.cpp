// JPEG XL dates (ISO/IEC 18181-2, the file format): after the 12-byte signature box "JXL " the
// file is a sequence of ISO-BMFF boxes. An "Exif" box holds a 32-bit offset (from the end of
// that field to the TIFF header) and the EXIF data, as HEIF's Exif item does; an "xml " box
// holds XMP. A bare code stream (FF 0A) has no metadata, and metadata compressed in "brob" boxes
// is not read.

#include <algorithm>

#include "media/boxes.h"
#include "media/photo_dates.h"

namespace sortwell {

namespace {

constexpr std::int64_t MAX_JXL_XMP_BYTES = 1024 * 1024;

}  // namespace

// An EXIF date wins over XMP; of several XMP boxes the last one counts.
std::optional<FoundDate> jxl_date(const FileReader& reader) {
  std::optional<Bytes> xmp;
  BoxWalk walk(reader);
  while (auto box = walk.next()) {
    if (box->type == "Exif" && box->body.size() >= 4) {
      std::int64_t header = 4 + std::int64_t{box->body.u32be(0)};
      // A damaged EXIF block gives no date here; the walk goes on.
      if (auto found = safe(tiff_date, box->body, header)) return found;
    } else if (box->type == "xml ") {
      xmp = box->body.read(0, std::min(box->body.size(), MAX_JXL_XMP_BYTES));
    }
  }
  return xmp_date(xmp);
}

}  // namespace sortwell
