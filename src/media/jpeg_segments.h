// The JPEG marker-segment walker (ITU-T T.81, B.1.1), the one place JPEG markers are read: used
// by the JPEG date reader and the JPEG damage check. It walks from just after the start-of-image
// marker to the first start-of-scan header, the way decoders do: fill bytes (FF repeated before
// a marker) and stray bytes between segments are passed over, markers without a length (RSTn,
// TEM) are stepped over. A walk never fails on odd bytes: it simply ends. Errors of the reader
// (a failing drive) pass through.
#pragma once

#include <cstdint>
#include <optional>

#include "media/file_reader.h"

namespace sortwell {

// Steps a walk takes at most: segments, and runs of fill or stray bytes of up to
// JPEG_SKIP_WINDOW bytes each.
constexpr int MAX_JPEG_STEPS = 1000;
// Fill or stray bytes passed over in one step; a longer run ends the walk.
constexpr std::int64_t JPEG_SKIP_WINDOW = 4096;

struct JpegSegment {
  std::uint8_t marker = 0;   // the code after FF: E1 for APP1, DA for start of scan
  std::int64_t payload = 0;  // where the bytes after the length field begin
  std::int64_t length = 0;   // Lp - 2; the payload may run past the end of the file
};

class JpegWalk {
 public:
  explicit JpegWalk(const FileReader& reader) : reader_(reader) {}

  // The next segment with a length field; absent once the walk has ended: at the end of image,
  // after the start-of-scan segment (the picture data follows it), at the end of the file, at a
  // length below 2, at a run of more than JPEG_SKIP_WINDOW fill or stray bytes, or after
  // MAX_JPEG_STEPS steps.
  std::optional<JpegSegment> next();

 private:
  const FileReader& reader_;
  std::int64_t position_ = 2;  // after SOI (FF D8)
  int steps_ = 0;
  bool ended_ = false;
};

}  // namespace sortwell
