// JPEG dates (ITU-T T.81 markers; EXIF in APP1 per CIPA DC-008 4.5.4; XMP in APP1 per
// ISO 16684 / the XMP specification part 3).

#include <algorithm>

#include "media/photo_dates.h"

namespace sortwell {

namespace {

// Marker segments looked at before giving up; the metadata stands in the first few.
constexpr int MAX_JPEG_SEGMENTS = 100;
// Enough of an APP1 payload to tell EXIF from XMP: the XMP namespace and its zero byte.
constexpr int APP1_LABEL_BYTES = 29;
constexpr std::string_view XMP_APP1_NAMESPACE = "http://ns.adobe.com/xap/1.0/";

}  // namespace

// Marker segment: 0xFF, marker code, Lp (16 bits, big-endian, counting itself), Lp - 2 bytes.
// An EXIF date in any APP1 before the first scan wins over XMP; of several XMP packets the last
// one counts. An extended-XMP segment has another label and is not read.
std::optional<Date> jpeg_date(const FileReader& reader) {
  using namespace std::string_view_literals;
  std::optional<Bytes> xmp;
  std::int64_t position = 2;  // after SOI (FF D8)
  for (int segment = 0; segment < MAX_JPEG_SEGMENTS; ++segment) {
    if (reader.size() - position < 4) break;
    Bytes header = reader.read(position, 4);
    int length = (header[2] << 8) | header[3];
    if (header[0] != 0xFF || header[1] == 0xD9 || header[1] == 0xDA || length < 2) break;
    if (header[1] == 0xE1) {
      Bytes label = reader.read(position + 4, std::min(length - 2, APP1_LABEL_BYTES));
      if (begins_with(label, "Exif\0\0"sv)) {
        // A damaged EXIF block gives no date here; the walk goes on.
        if (auto found = safe(tiff_date, reader, position + 10)) return found;
      } else if (begins_with(label, XMP_APP1_NAMESPACE)) {
        xmp = reader.read(position + 4, length - 2);
      }
    }
    position += 2 + length;
  }
  return xmp_date(xmp);
}

}  // namespace sortwell
