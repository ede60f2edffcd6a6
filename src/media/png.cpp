// PNG dates (PNG specification, third edition: chunk layout 5.3; "eXIf" 11.3.3.6; "iTXt"
// 11.3.3.4 with the XMP keyword "XML:com.adobe.xmp" of the XMP specification part 3).

#include "media/photo_dates.h"

namespace sortwell {

namespace {

constexpr int MAX_PNG_CHUNKS = 100'000;
// A longer "iTXt" chunk is not read: XMP packets are far smaller.
constexpr std::uint32_t MAX_ITXT_BYTES = 2 * 1024 * 1024;
constexpr std::string_view XMP_KEYWORD = "XML:com.adobe.xmp";

}  // namespace

// Chunk: Length (4 bytes, big-endian, data only), Chunk Type (4), Chunk Data, CRC (4, not
// checked). An "eXIf" date wins over XMP; of several XMP chunks the last one counts. Chunks after
// "IEND" are not part of the image and are not read.
std::optional<Date> png_date(const FileReader& reader) {
  std::optional<Bytes> xmp;
  std::int64_t position = 8;  // after the PNG signature
  for (int chunk = 0; chunk < MAX_PNG_CHUNKS; ++chunk) {
    if (reader.size() - position < 8) break;
    std::uint32_t length = reader.u32be(position);
    std::string type = fourcc(reader.read(position + 4, 4));
    std::int64_t data = position + 8;
    if (type == "eXIf") {
      // A damaged EXIF block gives no date here; the walk goes on.
      if (auto found = safe(exif_block_date, reader, data)) return found;
    } else if (type == "iTXt" && length < MAX_ITXT_BYTES) {
      Bytes text = reader.read(data, length);
      if (begins_with(text, XMP_KEYWORD)) xmp = std::move(text);
    } else if (type == "IEND") {
      break;
    }
    position = data + length + 4;
  }
  return xmp_date(xmp);
}

}  // namespace sortwell
