// WebP dates (RIFF container of the WebP Container Specification: "EXIF" and "XMP " chunks of
// the extended format).

#include <algorithm>

#include "media/photo_dates.h"

namespace sortwell {

namespace {

constexpr int MAX_WEBP_CHUNKS = 1'000;
constexpr std::uint32_t MAX_WEBP_XMP_BYTES = 1024 * 1024;

}  // namespace

// RIFF header: "RIFF", file size (32 bits, little-endian), "WEBP". Chunk: FourCC, Chunk Size
// (32 bits, little-endian, payload only), payload, one padding byte when the size is odd.
// EXIF and XMP count in the order their chunks stand: the first that gives a date wins.
std::optional<FoundDate> webp_date(const FileReader& reader) {
  std::int64_t position = 12;
  for (int chunk = 0; chunk < MAX_WEBP_CHUNKS; ++chunk) {
    if (reader.size() - position < 8) break;
    std::string type = fourcc(reader.read(position, 4));
    std::uint32_t length = reader.u32le(position + 4);
    std::int64_t data = position + 8;
    if (type == "EXIF") {
      // A damaged EXIF block gives no date here; the walk goes on.
      if (auto found = safe(exif_block_date, reader, data))
        return in_block(std::move(found), "the EXIF chunk");
    } else if (type == "XMP ") {
      if (auto found = xmp_date(reader.read(data, std::min(length, MAX_WEBP_XMP_BYTES))))
        return in_block(std::move(found), "the XMP chunk");
    }
    position = data + length + (length & 1);
  }
  return std::nullopt;
}

}  // namespace sortwell
