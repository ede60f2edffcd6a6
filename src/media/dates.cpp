#include "media/dates.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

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
  localtime_r(&now, &local);
  // tm_sec is 60 during a leap second; the calendar arithmetic wants a real time.
  return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
              local.tm_hour,        local.tm_min,     std::min(local.tm_sec, 59)};
}

// The value of a run of decimal digits of any script ("2019", "٢٠١٩", "２０１９"); the
// patterns' \d under UCP has already checked that each character is one.
int number(std::string_view digits) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(digits.data());
  auto length = static_cast<std::int32_t>(digits.size());
  int value = 0;
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    int digit = c < 0 ? -1 : u_charDigitValue(c);
    if (digit < 0) return -1;
    value = value * 10 + digit;
  }
  return value;
}

struct Match {
  std::vector<std::optional<std::string_view>> groups;  // 0 is the whole match; absent: no part
  std::size_t start = 0;                                // where the match begins
  std::size_t end = 0;                                  // one past the match
};

// A PCRE2 pattern compiled once. UTF and UCP make \d and \s Unicode's; MATCH_INVALID_UTF lets a
// name that is not valid UTF-8 still be searched (invalid bytes simply never match).
class Pattern {
 public:
  explicit Pattern(const char* pattern) {
    int error = 0;
    PCRE2_SIZE at = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                          PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &at, nullptr);
    if (!code_) throw std::logic_error("bad date pattern");
  }
  ~Pattern() { pcre2_code_free(code_); }
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // The first match at or after `start`, or absent (no match, or any error of the engine).
  std::optional<Match> match(std::string_view text, std::size_t start,
                             std::uint32_t options = 0) const {
    std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data*)> data(
        pcre2_match_data_create_from_pattern(code_, nullptr), &pcre2_match_data_free);
    if (!data) return std::nullopt;
    int found = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start,
                            options, data.get(), nullptr);
    if (found <= 0) return std::nullopt;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    Match result;
    result.start = ovector[0];
    result.end = ovector[1];
    result.groups.resize(pcre2_get_ovector_count(data.get()));
    for (std::size_t i = 0; i < result.groups.size(); ++i)
      if (i < static_cast<std::size_t>(found) && ovector[2 * i] != PCRE2_UNSET)
        result.groups[i] = text.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]);
    return result;
  }

 private:
  pcre2_code* code_ = nullptr;
};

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

std::optional<Date> text_date(std::optional<std::string_view> text) {
  // Anchored, and checked: with invalid UTF-8 the engine may anchor after a bad byte instead.
  auto found = TEXT_DATE().match(text.value_or(""), 0, PCRE2_ANCHORED);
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
