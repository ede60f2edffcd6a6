#include "media/jpeg_segments.h"

namespace sortwell {

namespace {

bool is_marker_code(std::uint8_t code) {
  return code != 0x00 && code != 0xFF;
}

}  // namespace

// ITU-T T.81, B.1.1.2: a marker is FF and a code other than 00 and FF; any number of FF fill
// bytes may precede it. RSTn (D0-D7), TEM (01) and SOI (D8) stand alone; every other marker
// begins a segment: Lp (16 bits, big-endian, counting itself but not the marker), then Lp - 2
// bytes. Bytes that are no marker where one should stand are passed over to the next marker,
// as decoders do.
std::optional<JpegSegment> JpegWalk::next() {
  while (!ended_ && steps_ < MAX_JPEG_STEPS) {
    ++steps_;
    if (reader_.size() - position_ < 2) break;  // also past the end after a long segment
    // The marker and the length field in one read.
    Bytes head = reader_.read_up_to(position_, 4);
    if (head[0] != 0xFF || !is_marker_code(head[1])) {
      Bytes run = reader_.read_up_to(position_, JPEG_SKIP_WINDOW);
      std::size_t at = 0;
      while (at + 1 < run.size() && !(run[at] == 0xFF && is_marker_code(run[at + 1]))) ++at;
      if (at + 1 >= run.size()) break;
      position_ += static_cast<std::int64_t>(at);
      continue;
    }
    std::uint8_t code = head[1];
    if (code == 0xD9) break;  // end of image
    if ((code >= 0xD0 && code <= 0xD8) || code == 0x01) {
      position_ += 2;
      continue;
    }
    if (head.size() < 4) break;
    std::int64_t length = (head[2] << 8) | head[3];
    if (length < 2) break;
    JpegSegment segment{code, position_ + 4, length - 2};
    position_ += 2 + length;
    if (code == 0xDA) ended_ = true;  // the entropy-coded data follows
    return segment;
  }
  ended_ = true;
  return std::nullopt;
}

}  // namespace sortwell
