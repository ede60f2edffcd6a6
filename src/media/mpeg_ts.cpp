// AVCHD camcorder dates (.mts, .m2ts): Sony's and Panasonic's "MDPM" metadata in the H.264
// stream's SEI user data (ITU-T H.264, D.1.7 user_data_unregistered: a 16-byte UUID, then the
// payload), which carries the camera's local recording time. The first video frame stands at
// the front of the file, so the first AVCHD_HEAD bytes are searched for the UUID and "MDPM"
// instead of demultiplexing the whole stream.
#include <algorithm>
#include <array>
#include <string_view>

#include "media/dates.h"
#include "media/video_info.h"

namespace sortwell {

namespace {

// The user-data UUID 17EE8C60-F84D-11D9-8CD6-0800200C9A66 and the "MDPM" label after it.
constexpr std::string_view MDPM_MARK{
    "\x17\xEE\x8C\x60\xF8\x4D\x11\xD9\x8C\xD6\x08\x00\x20\x0C\x9A\x66MDPM", 20};
// An entry count (8 bits) and at most 255 entries of 5 bytes, with room for the emulation
// prevention bytes of H.264 (00 00 03) and the headers of the packets the data runs over.
constexpr std::size_t MDPM_BYTES = 1 + 255 * 5;
constexpr std::size_t TS_PACKET = 188;
constexpr std::uint8_t TS_SYNC = 0x47;
constexpr std::uint8_t DATE_AND_MONTH = 0x18;
constexpr std::uint8_t DAY_AND_TIME = 0x19;

// The payload of the transport-stream packet that begins at `packet` (ISO/IEC 13818-1, 2.4.3.2:
// sync byte 47, then PID (13 bits) in bytes 1-2, adaptation_field_control in bits 4-5 of byte
// 3; an adaptation field starts with its own length), or empty.
std::string_view payload(std::string_view bytes, std::size_t packet) {
  if (bytes.size() - packet < TS_PACKET || static_cast<std::uint8_t>(bytes[packet]) != TS_SYNC)
    return {};
  auto control = (static_cast<std::uint8_t>(bytes[packet + 3]) >> 4) & 3;
  std::size_t start = 4;
  if (control & 2) start += 1 + static_cast<std::uint8_t>(bytes[packet + 4]);
  if (!(control & 1) || start >= TS_PACKET) return {};
  return bytes.substr(packet + start, TS_PACKET - start);
}

std::uint16_t pid(std::string_view bytes, std::size_t packet) {
  return static_cast<std::uint16_t>(((static_cast<std::uint8_t>(bytes[packet + 1]) & 0x1F) << 8) |
                                    static_cast<std::uint8_t>(bytes[packet + 2]));
}

// The MDPM data after the mark at `at`: the rest of its packet's payload, then the payloads of
// the next packets of the same stream, with H.264's emulation prevention bytes (the 03 of
// 00 00 03) taken out.
std::string mdpm_data(std::string_view bytes, std::size_t at) {
  // Packets are 188 bytes, or 192 with a 4-byte time code in front (M2TS).
  std::size_t stride = static_cast<std::uint8_t>(bytes[0]) == TS_SYNC ? TS_PACKET : TS_PACKET + 4;
  std::size_t lead = stride - TS_PACKET;
  std::size_t packet = at / stride * stride + lead;
  std::string raw;
  if (packet < bytes.size() && bytes.size() - packet >= TS_PACKET &&
      at + MDPM_MARK.size() >= packet) {
    std::size_t end = packet + TS_PACKET;
    std::size_t from = std::min(end, at + MDPM_MARK.size());
    raw.assign(bytes.substr(from, end - from));
    std::uint16_t stream = pid(bytes, packet);
    for (std::size_t next = packet + stride; raw.size() < 2 * MDPM_BYTES && next < bytes.size();
         next += stride)
      if (bytes.size() - next >= TS_PACKET && pid(bytes, next) == stream)
        raw += payload(bytes, next);
  } else {
    raw.assign(bytes.substr(at + MDPM_MARK.size(), 2 * MDPM_BYTES));  // no transport stream
  }
  std::string data;
  int zeros = 0;
  for (char c : raw) {
    if (data.size() >= MDPM_BYTES) break;
    if (zeros >= 2 && c == '\x03') {
      zeros = 0;
      continue;
    }
    zeros = c == 0 ? zeros + 1 : 0;
    data += c;
  }
  return data;
}

}  // namespace

// MDPM: an entry count (8 bits), then entries of a tag (8 bits) and four bytes. Tag 0x18: time
// zone, the year's first two digits, its last two, the month; tag 0x19: day, hour, minute,
// second; all BCD. The time zone byte is not applied: the time is the camera's own.
std::optional<FoundDate> mts_date(const FileReader& reader) {
  Bytes head = reader.read(0, std::min(reader.size(), AVCHD_HEAD));
  std::string_view bytes = text_of(head);
  std::size_t at = bytes.find(MDPM_MARK);
  if (at == std::string_view::npos) return std::nullopt;
  std::string data = mdpm_data(bytes, at);
  if (data.empty()) return std::nullopt;
  auto count = static_cast<std::uint8_t>(data[0]);
  std::optional<std::array<int, 4>> first, second;
  for (std::size_t entry = 1; entry < 1 + 5 * std::size_t{count} && data.size() - entry >= 5;
       entry += 5) {
    std::array<int, 4> values;
    for (int k = 0; k < 4; ++k)
      values[k] = bcd_value(static_cast<std::uint8_t>(data[entry + 1 + k]));
    if (data[entry] == DATE_AND_MONTH && !first) first = values;
    if (data[entry] == DAY_AND_TIME && !second) second = values;
  }
  if (!first || !second) return std::nullopt;
  const auto& [zone, century, year, month] = *first;
  const auto& [day, hour, minute, sec] = *second;
  if (century < 0 || year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || sec < 0)
    return std::nullopt;
  Date date{century * 100 + year, month, day, hour, minute, sec};
  if (!is_real_date(date)) return std::nullopt;
  std::optional<Date> found = plausible(date);
  if (!found) return std::nullopt;
  return FoundDate{*found,
                   "the AVCHD recording time (MDPM in the H.264 stream), the camera's clock"};
}

}  // namespace sortwell
