// MP4 / QuickTime dates and lengths: the movie header ("mvhd") and Apple's metadata keys.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

#include "base/clock.h"
#include "media/boxes.h"
#include "media/dates.h"
#include "media/video_info.h"

namespace sortwell {

namespace {

// Apple key entries walked at most.
constexpr std::uint32_t MAX_APPLE_KEYS = 1000;
// Tracks whose handler is looked at for a camera maker, and boxes looked at in all.
constexpr int MAX_CAMERA_TRACKS = 16;
constexpr int MAX_CAMERA_BOXES = 10'000;
// QuickTime "hdlr": version and flags (4), component type (4), component subtype (4), component
// manufacturer (4), ...; in MP4 the same bytes are pre_defined, handler_type and reserved zeros.
constexpr std::int64_t HANDLER_MANUFACTURER = 12;
// Bytes of a metadata value handed to the date parser.
constexpr std::int64_t MAX_VALUE_TEXT = 64;

// The bytes as UTF-8 text with every byte that is not part of a well-formed sequence dropped
// (a value cut at 64 bytes may end inside a character).
std::string utf8_dropping_invalid(const Bytes& bytes) {
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::uint8_t lead = bytes[i];
    std::size_t width = lead < 0x80           ? 1
                        : (lead >> 5) == 0x6  ? 2
                        : (lead >> 4) == 0xE  ? 3
                        : (lead >> 3) == 0x1E ? 4
                                              : 0;
    bool ok = width != 0 && bytes.size() - i >= width;
    for (std::size_t k = 1; ok && k < width; ++k) ok = (bytes[i + k] & 0xC0) == 0x80;
    if (ok && width > 1) {
      // Refuse overlong forms, surrogates and values above U+10FFFF.
      std::uint32_t cp = lead & (0x7F >> width);
      for (std::size_t k = 1; k < width; ++k) cp = (cp << 6) | (bytes[i + k] & 0x3F);
      static constexpr std::uint32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= SMALLEST[width] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (ok) {
      out.append(reinterpret_cast<const char*>(bytes.data()) + i, width);
      i += width;
    } else {
      ++i;
    }
  }
  return out;
}

std::uint32_t type_number(const std::string& type) {
  return (std::uint32_t{static_cast<std::uint8_t>(type[0])} << 24) |
         (std::uint32_t{static_cast<std::uint8_t>(type[1])} << 16) |
         (std::uint32_t{static_cast<std::uint8_t>(type[2])} << 8) |
         std::uint32_t{static_cast<std::uint8_t>(type[3])};
}

}  // namespace

std::optional<Date> from_timestamp(double seconds) {
  if (!std::isfinite(seconds)) return std::nullopt;
  double whole = std::floor(seconds);
  // time_t is 64 bits here; 2^63 itself is out of range.
  constexpr double LIMIT = 9223372036854775808.0;
  if (whole < -LIMIT || whole >= LIMIT) return std::nullopt;
  auto instant = static_cast<std::time_t>(whole);
  std::tm local{};
  if (!to_local_time(instant, local)) return std::nullopt;
  Date date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     std::min(local.tm_sec, 59)};
  return plausible(date);
}

bool camera_clock(const FileReader& moov) {
  auto is_maker_box = [](const std::string& type) {
    return std::find(CAMERA_MAKER_BOXES.begin(), CAMERA_MAKER_BOXES.end(), type) !=
           CAMERA_MAKER_BOXES.end();
  };
  int tracks = 0, boxes = 0;
  BoxWalk walk(moov);
  while (boxes++ < MAX_CAMERA_BOXES) {
    std::optional<Box> box = walk.next();
    if (!box) break;
    if (is_maker_box(box->type)) return true;
    if (box->type == "udta") {
      BoxWalk user_data(box->body);
      while (boxes++ < MAX_CAMERA_BOXES) {
        std::optional<Box> item = user_data.next();
        if (!item) break;
        if (is_maker_box(item->type)) return true;
      }
    } else if (box->type == "trak" && tracks++ < MAX_CAMERA_TRACKS) {
      auto media = first_box(box->body, "mdia");
      auto handler = media ? first_box(media->body, "hdlr") : std::nullopt;
      if (handler && handler->body.size() >= HANDLER_MANUFACTURER + 4) {
        std::string maker = fourcc(handler->body.read(HANDLER_MANUFACTURER, 4));
        if (std::find(CAMERA_HANDLER_MAKERS.begin(), CAMERA_HANDLER_MAKERS.end(), maker) !=
            CAMERA_HANDLER_MAKERS.end())
          return true;
      }
    }
  }
  return false;
}

std::optional<Date> apple_creation_date(const FileReader& moov) {
  // QuickTime File Format, metadata: "meta" holds "hdlr", "keys" and "ilst". Only a "meta" box
  // directly inside "moov" counts (not one inside "udta").
  auto meta = first_box(moov, "meta");
  if (!meta) return std::nullopt;
  FileReader children = meta_children(meta->body);
  auto keys = first_box(children, "keys");
  auto items = first_box(children, "ilst");
  if (!keys || !items || keys->body.size() < 8) return std::nullopt;

  // "keys": version(8) flags(24) entry_count(32), then entries of
  // key_size(32, counting the whole entry) key_namespace(32) key_value(key_size - 8).
  const FileReader& entries = keys->body;
  std::uint32_t count = entries.u32be(4);
  std::int64_t position = 8;
  std::optional<std::uint32_t> wanted;
  for (std::uint32_t number = 1; number <= std::min(count, MAX_APPLE_KEYS); ++number) {
    if (entries.size() - position < 8) return std::nullopt;  // the entries end with the box
    std::uint32_t size = entries.u32be(position);
    if (size < 8 || size > entries.size() - position) return std::nullopt;
    if (size - 8 == APPLE_CREATION_KEY.size()) {
      Bytes name = entries.read(position + 8, size - 8);
      if (std::equal(name.begin(), name.end(), APPLE_CREATION_KEY.begin())) {
        wanted = number;
        break;
      }
    }
    position += size;
  }
  if (!wanted) return std::nullopt;

  // "ilst": one box per value, its type being the 1-based key index; inside it a "data" box:
  // type_indicator(32) locale(32) value.
  BoxWalk walk(items->body);
  while (auto item = walk.next()) {
    if (type_number(item->type) != *wanted) continue;
    auto data = first_box(item->body, "data");
    if (!data || data->body.size() <= 8) continue;
    std::string text = utf8_dropping_invalid(data->body.read_up_to(8, MAX_VALUE_TEXT));
    return text_date(text);
  }
  return std::nullopt;
}

VideoInfo video_info(const FileReader& reader) {
  VideoInfo info;
  auto moov = first_box(reader, "moov");
  if (!moov) return info;

  std::optional<std::uint64_t> created;
  if (auto mvhd = first_box(moov->body, "mvhd")) {
    // ISO/IEC 14496-12, MovieHeaderBox: version(8) flags(24), then
    // version 1: creation_time(64) modification_time(64) timescale(32) duration(64);
    // otherwise: creation_time(32) modification_time(32) timescale(32) duration(32).
    // A header too short for its fields is read as no header: the bytes after it belong to
    // another box.
    const FileReader& body = mvhd->body;
    std::int64_t available = body.size();
    std::uint8_t version = available >= 4 + 16 ? body.u8(0) : 0;
    if (available >= (version == 1 ? 4 + 28 : 4 + 16)) {
      std::uint64_t scale, duration;
      if (version == 1) {
        created = body.u64be(4);
        scale = body.u32be(20);
        duration = body.u64be(24);
      } else {
        created = body.u32be(4);
        scale = body.u32be(12);
        duration = body.u32be(16);
      }
      if (scale != 0) info.length = static_cast<double>(duration) / static_cast<double>(scale);
    }
  }

  // The device's own wall-clock time wins over the header's time.
  if (auto apple = safe([&] { return apple_creation_date(moov->body); })) {
    info.date = apple;
    info.date_place = "the Apple creation date (com.apple.quicktime.creationdate)";
  } else if (created && *created > QUICKTIME_EPOCH &&
             *created - QUICKTIME_EPOCH <=
                 std::uint64_t{std::numeric_limits<std::int64_t>::max()}) {
    // The standard's header time is UTC, and phones write it so; cameras know no time zone and
    // write their own clock there, which must not be moved into this computer's zone.
    auto seconds = static_cast<std::int64_t>(*created - QUICKTIME_EPOCH);
    if (safe([&] { return camera_clock(moov->body); }).value_or(false)) {
      info.date = wall_clock_date(seconds);
      info.date_place = "the movie header (mvhd), the camera's own clock";
    } else {
      info.date = from_timestamp(static_cast<double>(seconds));
      info.date_place = "the movie header (mvhd), in UTC";
    }
  }
  return info;
}

}  // namespace sortwell
