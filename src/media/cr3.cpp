// Canon CR3 dates. CR3 is an ISO/IEC 14496-12 file; Canon keeps its metadata in a "uuid" box of
// "moov" whose "CMT2" box holds the EXIF IFD as a TIFF structure of its own (TIFF 6.0 header).

#include "media/boxes.h"
#include "media/photo_dates.h"

namespace sortwell {

// ISO/IEC 14496-12, "uuid" box: unsigned int(8)[16] usertype, then the body.
std::optional<Date> cr3_date(const FileReader& reader) {
  auto moov = child(reader, 0, reader.size(), "moov");
  if (!moov) return std::nullopt;
  for (const Box& box : boxes(reader, moov->first, moov->second)) {
    if (box.type != "uuid" || box.end - box.body < 16) continue;
    if (!begins_with(reader.read(box.body, 16), CANON_CR3_UUID)) continue;
    // The date tags stand in the IFD0 of CMT2.
    if (auto cmt2 = child(reader, box.body + 16, box.end, "CMT2"))
      return tiff_date(reader, cmt2->first);
  }
  return std::nullopt;
}

}  // namespace sortwell
