// ASF (WMV, WMA) dates and lengths from the File Properties Object, which stands in the Header
// Object at the front of the file: a plain search of the first 64 KiB finds it.
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "media/video_info.h"

namespace sortwell {

namespace {

// ASF specification, File Properties Object GUID 8CABDCA1-A947-11CF-8EE4-00C00C205365 as stored
// (the first three fields little-endian).
constexpr std::array<std::uint8_t, 16> FILE_PROPERTIES = {
    0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11, 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};

// File Properties Object: Object ID(128) Object Size(64) File ID(128) File Size(64)
// Creation Date(64, 100 ns units since 1601) Data Packets Count(64) Play Duration(64, 100 ns)
// Send Duration(64) Preroll(64, ms) Flags(32) ... all little-endian.
constexpr std::size_t CREATION_DATE = 48;
constexpr std::size_t PLAY_DURATION = 64;
constexpr std::size_t PREROLL = 80;

std::uint64_t u64le_at(const Bytes& bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (std::size_t k = 8; k-- > 0;) value = (value << 8) | bytes[at + k];
  return value;
}

// Offset of the File Properties Object in the first 64 KiB, with the bytes searched.
std::optional<std::size_t> file_properties(const Bytes& bytes) {
  auto found =
      std::search(bytes.begin(), bytes.end(), FILE_PROPERTIES.begin(), FILE_PROPERTIES.end());
  if (found == bytes.end()) return std::nullopt;
  return static_cast<std::size_t>(found - bytes.begin());
}

Bytes head(const FileReader& reader) {
  return reader.read(0, std::min(reader.size(), VIDEO_HEAD));
}

}  // namespace

std::optional<FoundDate> asf_date(const FileReader& reader) {
  Bytes bytes = head(reader);
  auto at = file_properties(bytes);
  if (!at || bytes.size() - *at < CREATION_DATE + 8) return std::nullopt;
  std::uint64_t created = u64le_at(bytes, *at + CREATION_DATE);
  if (created == 0) return std::nullopt;
  std::optional<Date> date = from_timestamp(static_cast<double>(created) / 10'000'000.0 -
                                            static_cast<double>(WINDOWS_EPOCH));
  if (!date) return std::nullopt;
  return FoundDate{*date, "the ASF File Properties creation date, in UTC"};
}

std::optional<double> asf_length(const FileReader& reader) {
  Bytes bytes = head(reader);
  auto at = file_properties(bytes);
  if (!at || bytes.size() - *at < PREROLL + 8) return std::nullopt;
  // The play duration includes the preroll, the time the player buffers before it starts.
  double length = static_cast<double>(u64le_at(bytes, *at + PLAY_DURATION)) / 10'000'000.0 -
                  static_cast<double>(u64le_at(bytes, *at + PREROLL)) / 1000.0;
  if (!(length > 0)) return std::nullopt;
  return length;
}

}  // namespace sortwell
