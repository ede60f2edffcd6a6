// Matroska and WebM lengths (EBML, RFC 8794; Matroska element IDs). The Segment Information
// element stands near the front of the file, so the first MiB is searched for its ID instead
// of walking the EBML tree; each hit is read as an Info element and the first usable Duration
// wins.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

#include "media/video_info.h"

namespace sortwell {

namespace {

// Matroska element IDs, marker bits kept.
constexpr std::array<std::uint8_t, 4> INFO_ID = {0x15, 0x49, 0xA9, 0x66};
constexpr std::uint64_t TIMESTAMP_SCALE_ID = 0x2AD7B1;
constexpr std::uint64_t DURATION_ID = 0x4489;
// SeekID (53 AB), size 84 (4 bytes): a SeekHead entry pointing at Info, not Info itself.
constexpr std::array<std::uint8_t, 3> SEEK_ID_PREFIX = {0x53, 0xAB, 0x84};
// Default TimestampScale: nanoseconds per tick.
constexpr std::uint64_t DEFAULT_SCALE = 1'000'000;
// Children of one Info element looked at. A real one has about a dozen (UIDs, file names,
// TimestampScale, Duration, DateUTC, Title, MuxingApp, WritingApp, Void); the bound keeps a
// block packed with Info IDs from costing one walk of the whole block per hit.
constexpr int MAX_INFO_CHILDREN = 256;

struct Number {
  std::uint64_t value;
  std::size_t end;  // one past its last byte
};

// RFC 8794, variable-size integer: the count of leading zero bits of the first byte, plus one,
// is the width (1 to 8 bytes). Element IDs keep the marker bit; data sizes clear it. An
// all-ones size ("unknown") is taken as the large number it spells. A first byte of 0 or a
// number that starts past the bytes is refused; bytes of a number cut off by the end of the
// block are simply missing from it.
std::optional<Number> ebml_number(std::string_view bytes, std::size_t at, bool keep_marker) {
  if (at >= bytes.size()) return std::nullopt;
  auto first = static_cast<std::uint8_t>(bytes[at]);
  if (first == 0) return std::nullopt;
  auto width = static_cast<std::size_t>(std::countl_zero(first)) + 1;
  std::uint64_t value = keep_marker ? first : first & (0xFFu >> width);
  std::size_t stop = std::min(bytes.size(), at + width);
  for (std::size_t k = at + 1; k < stop; ++k)
    value = (value << 8) | static_cast<std::uint8_t>(bytes[k]);
  return Number{value, at + width};
}

// Big-endian IEEE 754 binary32 or binary64.
double float_be(std::string_view body) {
  std::uint64_t bits = 0;
  for (char c : body) bits = (bits << 8) | static_cast<std::uint8_t>(c);
  if (body.size() == 4)
    return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
  return std::bit_cast<double>(bits);
}

// The length given by the Info element whose ID starts at `at`: absent when it has no usable
// Duration, or when its bytes cannot be read as EBML; either way the caller tries the next hit.
std::optional<double> info_length(std::string_view bytes, std::size_t at) {
  auto size = ebml_number(bytes, at + INFO_ID.size(), false);
  if (!size) return std::nullopt;
  std::size_t position = size->end;
  std::size_t end = bytes.size();
  if (position < end && size->value < end - position) end = position + size->value;

  std::uint64_t scale = DEFAULT_SCALE;
  double duration = 0;
  for (int seen = 0; position < end && seen < MAX_INFO_CHILDREN; ++seen) {
    auto id = ebml_number(bytes, position, true);
    if (!id) return std::nullopt;
    auto body_size = ebml_number(bytes, id->end, false);
    if (!body_size) return std::nullopt;
    std::size_t body = body_size->end;
    // The body as far as the block holds it; an oversized child ends the walk after it.
    std::string_view data;
    if (body < bytes.size())
      data = bytes.substr(body, std::min<std::uint64_t>(body_size->value, bytes.size() - body));
    if (id->value == TIMESTAMP_SCALE_ID) {
      // An unsigned integer element has 0 to 8 bytes; a longer one is not a scale.
      if (data.size() <= 8) {
        scale = 0;
        for (char c : data) scale = (scale << 8) | static_cast<std::uint8_t>(c);
      }
    } else if (id->value == DURATION_ID && (body_size->value == 4 || body_size->value == 8)) {
      if (data.size() != body_size->value) return std::nullopt;  // cut off by the block's end
      duration = float_be(data);
    }
    if (body_size->value >= end - std::min(end, body)) break;
    position = body + body_size->value;
  }
  if (duration == 0) return std::nullopt;
  double length = duration * static_cast<double>(scale) / 1e9;
  // A Duration is a positive float (Matroska); NaN, infinities and negatives are no length.
  if (!std::isfinite(length) || length <= 0) return std::nullopt;
  return length;
}

}  // namespace

std::optional<double> mkv_length(const FileReader& reader) {
  Bytes block = reader.read(0, std::min(reader.size(), MATROSKA_HEAD));
  std::string_view bytes(reinterpret_cast<const char*>(block.data()), block.size());
  std::string_view info(reinterpret_cast<const char*>(INFO_ID.data()), INFO_ID.size());
  std::string_view seek(reinterpret_cast<const char*>(SEEK_ID_PREFIX.data()),
                        SEEK_ID_PREFIX.size());
  for (std::size_t at = bytes.find(info); at != std::string_view::npos;
       at = bytes.find(info, at + 1)) {
    if (at >= seek.size() && bytes.substr(at - seek.size(), seek.size()) == seek) continue;
    if (auto length = info_length(bytes, at)) return length;
  }
  return std::nullopt;
}

}  // namespace sortwell
