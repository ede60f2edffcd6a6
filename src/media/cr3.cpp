// Canon CR3 dates. CR3 is an ISO/IEC 14496-12 file; Canon keeps its metadata in a "uuid" box of
// "moov" whose "CMT2" box holds the EXIF IFD as a TIFF structure of its own (TIFF 6.0 header).

#include "media/boxes.h"
#include "media/photo_dates.h"

namespace sortwell {

// ISO/IEC 14496-12, "uuid" box: unsigned int(8)[16] usertype, then the body.
std::optional<FoundDate> cr3_date(const FileReader& reader) {
  auto moov = first_box(reader, "moov");
  if (!moov) return std::nullopt;
  BoxWalk walk(moov->body);
  while (auto box = walk.next()) {
    if (box->type != "uuid" || box->body.size() < 16) continue;
    if (!begins_with(box->body.read(0, 16), CANON_CR3_UUID)) continue;
    // The date tags stand in the IFD0 of CMT2.
    if (auto cmt2 = first_box(box->body.from(16), "CMT2"))
      return in_block(tiff_date(cmt2->body, 0), "the CMT2 box");
  }
  return std::nullopt;
}

}  // namespace sortwell
