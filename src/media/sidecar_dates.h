// Dates read from sidecar files: a Takeout JSON's "photoTakenTime" and an ".xmp" file's date
// properties. The copy run asks these for a photo or video that has no date inside, on its worker
// thread, with a FileReader over a sidecar it opened; `inspect` does the same. A sidecar that is
// too large, not what it claims or about another file gives no date and says why; nothing here
// throws on a sidecar's contents (errors of the file system pass through).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "media/date.h"
#include "media/file_reader.h"

namespace sortwell {

// A Takeout JSON larger than this is not read: the export writes a few kilobytes.
constexpr std::int64_t TAKEOUT_MAX_BYTES = 1024 * 1024;
// Only this much of an ".xmp" sidecar is searched for a date.
constexpr std::int64_t XMP_SIDECAR_HEAD = 1024 * 1024;

// What a Takeout JSON says, as far as the run uses it.
struct TakeoutFacts {
  std::optional<std::string> title;   // the media file's name, when a string
  std::optional<std::int64_t> taken;  // "photoTakenTime"."timestamp": UTC seconds
  bool operator==(const TakeoutFacts&) const = default;
};

// The facts of a JSON text, parsed by the JSON library; absent when it is not valid JSON or not
// an object. A timestamp is a string of digits (as the export writes it) or a whole number.
std::optional<TakeoutFacts> parse_takeout(std::string_view text);

// A date from a sidecar, or why there is none ("not valid JSON", "names another file", ...).
struct SidecarDate {
  std::optional<Date> date;
  std::string why_not;
};

// The date a Takeout JSON gives `media_name`: its "photoTakenTime" in local time, when the JSON
// is at most TAKEOUT_MAX_BYTES, valid, and its "title" (where it has one) names the file.
SidecarDate takeout_date(const FileReader& json, std::string_view media_name);

// The same from what `parse_takeout` found in a JSON (absent: not valid JSON), for a JSON read
// earlier (inside an archive). TAKEOUT_TOO_LARGE is why one over TAKEOUT_MAX_BYTES gives none.
SidecarDate takeout_date(const std::optional<TakeoutFacts>& facts, std::string_view media_name);
inline constexpr const char* TAKEOUT_TOO_LARGE = "larger than 1 MiB";

// The first date property of an ".xmp" sidecar, in XMP_DATE_TAGS order.
SidecarDate xmp_sidecar_date(const FileReader& xmp);

}  // namespace sortwell
