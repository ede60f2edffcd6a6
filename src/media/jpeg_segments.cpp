#include "media/jpeg_segments.h"

namespace sortwell {

namespace {

// Stray bytes are searched in pieces this long, so that the usual short gap costs one small read.
constexpr std::int64_t SKIP_PIECE = 256;

bool is_marker_code(std::uint8_t code) {
  return code != 0x00 && code != 0xFF;
}

// How far from `start` the next FF that begins a marker stands, searching at most
// JPEG_SKIP_WINDOW bytes; absent when none does.
std::optional<std::int64_t> next_marker(const FileReader& reader, std::int64_t start) {
  for (std::int64_t searched = 0; searched < JPEG_SKIP_WINDOW; searched += SKIP_PIECE) {
    if (reader.size() - start - searched < 2) return std::nullopt;
    // One byte more than the piece, to see the code after an FF at its end.
    Bytes piece = reader.read_up_to(start + searched, SKIP_PIECE + 1);
    for (std::size_t at = 0; at + 1 < piece.size(); ++at)
      if (piece[at] == 0xFF && is_marker_code(piece[at + 1]))
        return searched + static_cast<std::int64_t>(at);
  }
  return std::nullopt;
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
      std::optional<std::int64_t> gap = next_marker(reader_, position_);
      if (!gap) break;
      position_ += *gap;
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
