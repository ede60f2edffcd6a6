// A date found inside a file or its name: a calendar day with a wall-clock time and no time
// zone. Every date the media readers give has passed `plausible` (dates.h).
#pragma once

#include <compare>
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

// Where in its file the last date a reader gave was found, in words ("EXIF DateTimeOriginal in
// the Exif IFD", "XMP xmp:CreateDate", "the movie header (mvhd), in UTC"), for `inspect`. A
// reader notes the place as it takes a date, and an outer reader may add its block
// (`note_date_block`); `media_info` clears it before it asks a reader. Kept per thread: a reader
// runs on the thread that asks it.
void clear_date_place();
void note_date_place(std::string where);
void note_date_block(const std::string& block);  // ", in " and `block` after the noted place
const std::string& date_place();                 // empty when no reader noted one

}  // namespace sortwell
