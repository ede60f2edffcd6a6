/*
 * Tests the date rules that the readers share. plausible keeps a date from 1990-01-01 through one
 * day after a given or current clock. text_date reads a date, and an optional time, at the start
 * of a text. filename_date searches a name for the first date that is both valid and plausible.
 * Each case compares the shown text: a formatted date or "absent".
 */
#include "media/dates.h"
#include "media/date_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace sortwell {
namespace {

using namespace std::string_literals;

using testing::shown;

// The upper bound is the clock plus exactly 24 hours, inclusive, and it crosses months and years.
// From 2023-12-31 20:00 the last passing second is 2024-01-01 20:00:00, so 19:59:59 passes and
// 20:00:01 fails.
TEST(PlausibleTest, KeepsDatesFrom1990ToOneDayAfterTheClock) {
  struct Case {
    const char* name;
    Date now;
    Date value;
    const char* expected;
  };
  const Date noon{2024, 6, 15, 12, 0, 0};
  const Date new_year_eve{2023, 12, 31, 20, 0, 0};
  const Case cases[] = {
      {"last second of 1989", noon, {1989, 12, 31, 23, 59, 59}, "absent"},
      {"first second of 1990", noon, {1990, 1, 1, 0, 0, 0}, "1990-01-01 00:00:00"},
      {"23 hours ahead", noon, {2024, 6, 16, 11, 0, 0}, "2024-06-16 11:00:00"},
      {"exactly one day ahead", noon, {2024, 6, 16, 12, 0, 0}, "2024-06-16 12:00:00"},
      {"one day and a second ahead", noon, {2024, 6, 16, 12, 0, 1}, "absent"},
      {"two days ahead", noon, {2024, 6, 17, 12, 0, 0}, "absent"},
      {"ahead across the new year", new_year_eve, {2024, 1, 1, 19, 59, 59}, "2024-01-01 19:59:59"},
      {"too far across the new year", new_year_eve, {2024, 1, 1, 20, 0, 1}, "absent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(plausible(c.value, c.now)), c.expected);
  }
  // An empty input stays empty.
  EXPECT_EQ(plausible(std::nullopt, noon), std::nullopt);
}

// Without a clock argument, plausible reads the computer's own clock.
TEST(PlausibleTest, ReadsTheComputersClock) {
  // Against the real clock: a date far ahead never passes, a past one always does.
  EXPECT_EQ(plausible(Date{9000, 1, 1, 0, 0, 0}), std::nullopt);
  EXPECT_EQ(shown(plausible(Date{2001, 2, 3, 4, 5, 6})), "2001-02-03 04:05:06");
}

// Leading white space, Unicode included, is skipped, and the digits may be any decimal digits;
// zones and fractions after the seconds are dropped. A missing or incomplete time yields midnight.
// A time with out-of-range fields makes the whole date absent, as do impossible days and dates
// outside plausible's window. Anything but white space before the year also gives absent.
TEST(TextDateTest, ReadsDateTextsAtTheStart) {
  struct Case {
    std::string text;
    const char* expected;
  };
  const Case cases[] = {
      {"2019:07:14 10:22:33", "2019-07-14 10:22:33"},
      {"2019-07-14T10:22", "2019-07-14 10:22:00"},
      {"2019/7/4", "2019-07-04 00:00:00"},
      {"  2019.07.14", "2019-07-14 00:00:00"},
      {"2019:07:14 10:22:33+02:00", "2019-07-14 10:22:33"},
      {"2019-07-14T10:22:33.250Z", "2019-07-14 10:22:33"},
      {"2019-07/14 1:02", "2019-07-14 01:02:00"},
      {"2019:07:14t10:22:33", "2019-07-14 00:00:00"},  // only an upper-case T starts the time
      {"2019:07:14 10", "2019-07-14 00:00:00"},        // an hour without minutes is no time
      {"2019:07:14\xff garbage", "2019-07-14 00:00:00"},
      {"\t\n2019:07:14", "2019-07-14 00:00:00"},
      {"\u00A0\u20032019:07:14", "2019-07-14 00:00:00"},  // Unicode white space
      {"\u0662\u0660\u0661\u0669:\u0660\u0667:\u0661\u0664",
       "2019-07-14 00:00:00"},  // Arabic-Indic
      {"\uFF12\uFF10\uFF11\uFF19-\uFF10\uFF17-\uFF11\uFF14", "2019-07-14 00:00:00"},  // full width
      {"0000:00:00 00:00:00", "absent"},
      {"    :  :     :  :  ", "absent"},
      {"2019:02:29 10:00:00", "absent"},
      {"2020:02:29 10:00:00", "2020-02-29 10:00:00"},
      {"2019:04:31", "absent"},
      {"2019:13:01", "absent"},
      {"2019:07:14 24:00:00", "absent"},
      {"2019:07:14 10:60:00", "absent"},
      {"2019:07:14 10:22:60", "absent"},
      {"1989:12:31 23:59:59", "absent"},
      {"2999:01:01", "absent"},
      {"x2019:07:14", "absent"},
      {"\xff"
       "2019:07:14",
       "absent"},
      {"19:07:14", "absent"},
      {"", "absent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(shown(text_date(c.text)), c.expected);
  }
  // An empty optional gives an empty result.
  EXPECT_EQ(text_date(std::nullopt), std::nullopt);
}

// The year may not follow a digit and the day may not be followed by one, with any decimal digit
// counting, and the two date separators must match. A date that is invalid or not plausible, such
// as 30 February or a far future year, is skipped, and the search goes on. A time follows
// separators such as _, -, a space or an upper-case T. A seventh digit or an hour of 24 leaves the
// date at midnight.
TEST(FilenameDateTest, FindsTheFirstPlausibleDateInAName) {
  struct Case {
    std::string name;
    const char* expected;
  };
  const Case cases[] = {
      {"IMG_20190714_102233.jpg", "2019-07-14 10:22:33"},
      {"IMG-20190714-WA0001.jpg", "2019-07-14 00:00:00"},
      {"2019-07-14 10.22.33.jpg", "2019-07-14 10:22:33"},
      {"PXL_20190714T102233.mp4", "2019-07-14 10:22:33"},
      {"2019_07_14-10:22:33.png", "2019-07-14 10:22:33"},
      {"Screenshot 2019-07-14 at 10.22.33.png", "2019-07-14 00:00:00"},  // " at " is no separator
      {"20190714t102233.jpg", "2019-07-14 00:00:00"},                    // only an upper-case T
      {"20190714_246000.jpg", "2019-07-14 00:00:00"},                    // hour 24 is no time
      {"VID_20190714_1022331.mp4", "2019-07-14 00:00:00"},
      {"1990-01-01.jpg", "1990-01-01 00:00:00"},
      {"2019-07.14.jpg", "absent"},  // the two separators differ
      {"20190230_1.jpg", "absent"},  // no 30 February
      {"2019-06-31.jpg", "absent"},
      {"120190714.jpg", "absent"},  // a digit before the year
      {"201907145.jpg", "absent"},  // a digit after the day
      {"1989-12-31.jpg", "absent"},
      {"2019-13-01.jpg", "absent"},
      {"trip 2098-01-01 and 2005-05-05.jpg", "2005-05-05 00:00:00"},
      {"20190230 then 20190301.jpg", "2019-03-01 00:00:00"},
      {"\xff\xfe IMG_20190714.jpg", "2019-07-14 00:00:00"},  // not UTF-8, still searched
      {"199\u0665-07-14.jpg", "1995-07-14 00:00:00"},        // \d is any decimal digit
      {"\u066320190714.jpg", "absent"},                      // so is the digit before the year
      {"Holiday photos.jpg", "absent"},
      {"", "absent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(filename_date(c.name)), c.expected);
  }
}

}  // namespace
}  // namespace sortwell
