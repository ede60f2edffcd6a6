// A date found inside a file or its name: a calendar day with a wall-clock time and no time
// zone. Every date the media readers give has passed `plausible` (dates.h).
#pragma once

#include <compare>
#include <optional>
#include <string>

namespace sortwell {

struct Date {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  auto operator<=>(const Date&) const = default;
};

// "%Y-%m-%d %H:%M:%S".
std::string format_date(const Date& date);

// Whether year, month, day, hour, minute and second name a real moment (no 30 February).
bool is_real_date(const Date& date);

// A date a reader found inside a file, with where in the file it was found, in words ("EXIF
// DateTimeOriginal in the Exif IFD", "XMP xmp:CreateDate", "the movie header (mvhd), in UTC"),
// for `inspect`. A reader that found it in a block of its own names the block after the place
// (`in_block`).
struct FoundDate {
  Date date;
  std::string place;  // empty when the reader names none
};

// `found` with ", in " and `block` after its place, when it names one.
std::optional<FoundDate> in_block(std::optional<FoundDate> found, const std::string& block);

}  // namespace sortwell
