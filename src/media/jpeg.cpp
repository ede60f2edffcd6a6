// JPEG dates (ITU-T T.81 markers; EXIF in APP1 per CIPA DC-008 4.5.4; XMP in APP1 per
// ISO 16684 / the XMP specification part 3).

#include <algorithm>

#include "media/jpeg_segments.h"
#include "media/photo_dates.h"

namespace sortwell {

namespace {

// Marker segments looked at before giving up; the metadata stands in the first few.
constexpr int MAX_JPEG_SEGMENTS = 100;
// Enough of an APP1 payload to tell EXIF from XMP: the XMP namespace and its zero byte.
constexpr int APP1_LABEL_BYTES = 29;
constexpr std::string_view XMP_APP1_NAMESPACE = "http://ns.adobe.com/xap/1.0/";

}  // namespace

// An EXIF date in any APP1 before the first scan wins over XMP; of several XMP packets the last
// one counts. An extended-XMP segment has another label and is not read.
std::optional<FoundDate> jpeg_date(const FileReader& reader) {
  using namespace std::string_view_literals;
  std::optional<Bytes> xmp;
  JpegWalk walk(reader);
  for (int seen = 0; seen < MAX_JPEG_SEGMENTS; ++seen) {
    std::optional<JpegSegment> segment = walk.next();
    if (!segment || segment->marker == 0xDA) break;
    if (segment->marker != 0xE1) continue;
    Bytes label =
        reader.read(segment->payload, std::min<std::int64_t>(segment->length, APP1_LABEL_BYTES));
    if (begins_with(label, "Exif\0\0"sv)) {
      // A damaged EXIF block gives no date here; the walk goes on.
      if (auto found = safe(tiff_date, reader, segment->payload + 6))
        return in_block(std::move(found), "an APP1 Exif segment");
    } else if (begins_with(label, XMP_APP1_NAMESPACE)) {
      xmp = reader.read(segment->payload, segment->length);
    }
  }
  return in_block(xmp_date(xmp), "the last APP1 XMP segment");
}

}  // namespace sortwell
