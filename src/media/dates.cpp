#include "media/dates.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "base/clock.h"
#include "media/pattern.h"

namespace sortwell {

namespace {

// Seconds from 1970-01-01 00:00 of the same wall clock; only differences are used.
std::int64_t wall_seconds(const Date& d) {
  using namespace std::chrono;
  sys_days day = year{d.year} / month{static_cast<unsigned>(d.month)} /
                 std::chrono::day{static_cast<unsigned>(d.day)};
  return day.time_since_epoch().count() * 86400LL + d.hour * 3600LL + d.minute * 60LL + d.second;
}

Date local_now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  to_local_time(now, local);
  // tm_sec is 60 during a leap second; the calendar arithmetic wants a real time.
  return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
              local.tm_hour,        local.tm_min,     std::min(local.tm_sec, 59)};
}

// The value of a run of decimal digits of any script ("2019", "٢٠١٩", "２０１９"); the
// patterns' \d under UCP has already checked that each character is one.
int number(std::string_view digits) {
  int value = 0;
  for (std::size_t i = 0; i < digits.size();) {
    int digit = decimal_digit_value(next_code_point(digits, i));
    if (digit < 0) return -1;
    value = value * 10 + digit;
  }
  return value;
}

const Pattern& TEXT_DATE() {
  static const Pattern pattern(
      R"(\s*(\d{4})[:\-/.](\d{1,2})[:\-/.](\d{1,2})(?:[ T](\d{1,2}):(\d{2})(?::(\d{2}))?)?)");
  return pattern;
}

const Pattern& FILENAME_DATE() {
  static const Pattern pattern(
      R"((?<!\d)(199\d|20\d\d)([-_.]?)(0[1-9]|1[0-2])\2(0[1-9]|[12]\d|3[01]))"
      R"((?:[-_ T.]?([01]\d|2[0-3])[-_.:]?([0-5]\d)[-_.:]?([0-5]\d))?(?!\d))");
  return pattern;
}

// The groups numbered `at` as year, month, day, hour, minute, second; a group that took no
// part counts as 0.
Date date_from(const Match& match, const std::size_t (&at)[6]) {
  int parts[6] = {};
  for (int i = 0; i < 6; ++i) {
    const auto& group = match.groups[at[i]];
    parts[i] = group ? number(*group) : 0;
  }
  return Date{parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]};
}

}  // namespace

std::optional<Date> plausible(std::optional<Date> value, const Date& now) {
  if (!value) return std::nullopt;
  if (value->year < EARLIEST_YEAR) return std::nullopt;
  // Only real dates reach here from the readers; anything else is refused rather than
  // handed to the calendar arithmetic.
  if (!is_real_date(*value) || !is_real_date(now)) return std::nullopt;
  if (wall_seconds(*value) > wall_seconds(now) + 86400) return std::nullopt;
  return value;
}

std::optional<Date> plausible(std::optional<Date> value) {
  if (!value) return std::nullopt;
  return plausible(value, local_now());
}

std::optional<Date> wall_clock_date(std::int64_t seconds) {
  using namespace std::chrono;
  // Years 1 to 9999 only, so that the calendar arithmetic cannot overflow.
  constexpr std::int64_t FIRST = -62'135'596'800, LAST = 253'402'300'799;
  if (seconds < FIRST || seconds > LAST) return std::nullopt;
  sys_seconds instant{std::chrono::seconds{seconds}};
  sys_days day = floor<days>(instant);
  year_month_day ymd{day};
  hh_mm_ss time{instant - day};
  return plausible(
      Date{static_cast<int>(ymd.year()), static_cast<int>(unsigned(ymd.month())),
           static_cast<int>(unsigned(ymd.day())), static_cast<int>(time.hours().count()),
           static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count())});
}

int bcd_value(std::uint8_t byte) {
  int high = byte >> 4, low = byte & 15;
  if (high > 9 || low > 9) return -1;
  return high * 10 + low;
}

std::optional<Date> text_date(std::optional<std::string_view> text) {
  // Anchored, and checked: with invalid UTF-8 the engine may anchor after a bad byte instead.
  auto found = TEXT_DATE().match(text.value_or(""), 0, Pattern::Anchor::at_start);
  if (!found || found->start != 0) return std::nullopt;
  Date date = date_from(*found, {1, 2, 3, 4, 5, 6});
  if (!is_real_date(date)) return std::nullopt;
  return plausible(date);
}

std::optional<Date> filename_date(std::string_view name) {
  // Matches do not overlap: the next search starts where the last match ended.
  // A match is never empty, so each search starts further on.
  std::size_t start = 0;
  while (start <= name.size()) {
    auto found = FILENAME_DATE().match(name, start);
    if (!found || found->end <= start) break;
    Date date = date_from(*found, {1, 3, 4, 5, 6, 7});
    if (is_real_date(date))
      if (auto good = plausible(date)) return good;
    start = found->end;
  }
  return std::nullopt;
}

}  // namespace sortwell
