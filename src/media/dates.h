// Dates from text: the plausibility rule every date must pass, date texts as files write them
// (EXIF, XMP, RIFF), and dates in file names. Called by the media readers and by the copy run
// on its worker thread. The patterns are compiled once, on first use, and never change.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "media/date.h"

namespace sortwell {

// No date before this year is ever used.
constexpr int EARLIEST_YEAR = 1990;

// The date unchanged, or absent when it is before EARLIEST_YEAR, more than one day after `now`
// (one day of slack for clocks and time zones) or not a real date at all (31 April). The first
// form reads the local clock at every call; tests give their own `now`.
std::optional<Date> plausible(std::optional<Date> value);
std::optional<Date> plausible(std::optional<Date> value, const Date& now);

// A date text such as "2019:07:14 10:22:33" at the very start of `text`; what follows the
// matched part (fractions, a time-zone offset) is ignored. Absent for no match, an impossible
// date or one that is not plausible.
std::optional<Date> text_date(std::optional<std::string_view> text);

// A count of seconds since 1970-01-01 00:00 from a clock that keeps local time with no zone (a
// camera's own clock) as the wall-clock date it names; no time zone is applied. Absent when
// `plausible` turns it down.
std::optional<Date> wall_clock_date(std::int64_t seconds);

// The value of a byte of two binary-coded decimal digits (0x59 is 59), or -1 when a half is no
// decimal digit.
int bcd_value(std::uint8_t byte);

// The first plausible date in a file name, extension included ("IMG_20190714_102233.jpg").
std::optional<Date> filename_date(std::string_view name);

}  // namespace sortwell
