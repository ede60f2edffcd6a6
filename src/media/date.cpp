/*
 * Formats a Date as text, appends a block's name to where a date was found, and checks that a Date
 * names a real moment.
 */
#include "media/date.h"

#include <cstdio>

namespace sortwell {

std::string format_date(const Date& d) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour,
                d.minute, d.second);
  return text;
}

std::optional<FoundDate> in_block(std::optional<FoundDate> found, const std::string& block) {
  if (found && !found->place.empty()) found->place += ", in " + block;
  return found;
}

bool is_real_date(const Date& d) {
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (d.year < 1 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1) return false;
  // Gregorian leap years: 2024 and 2000 are leap but 1900 is not, so 29 February 1900 is refused.
  bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  int days = DAYS[d.month - 1] + (d.month == 2 && leap ? 1 : 0);
  return d.day <= days && d.hour >= 0 && d.hour < 24 && d.minute >= 0 && d.minute < 60 &&
         d.second >= 0 && d.second < 60;
}

}  // namespace sortwell
