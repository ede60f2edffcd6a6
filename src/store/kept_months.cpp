/*
 * Maps a kept file's stored destination path to the month it is filed under, and counts kept rows
 * by that month. kept_month splits the path on '/' and accepts only Photos or Videos paths shaped
 * as category/Undated/name or category/YYYY/YYYY-MM/name, leaving out .xmp and .json files.
 * kept_by_month registers kept_month as an SQL function on the connection. SQLite then groups the
 * kept table's destination column by that function's result and drops rows where it is NULL.
 */
#include "store/kept_months.h"

#include <cctype>
#include <vector>

#include "base/names.h"

namespace sortwell {

namespace {

constexpr const char* MONTH_FUNCTION = "sortwell_kept_month";

// Empty text holds no digits and gives false.
bool digits(std::string_view text) {
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return !text.empty();
}

// `kept_month` for SQL: NULL where it gives nothing.
void month_in_sql(sqlite3_context* context, int, sqlite3_value** values) {
  // The text is fetched before the byte count, so the count is that of the UTF-8 text; a NULL
  // argument gives NULL.
  const unsigned char* text = sqlite3_value_text(values[0]);
  if (!text) {
    sqlite3_result_null(context);
    return;
  }
  std::string_view stored(reinterpret_cast<const char*>(text),
                          static_cast<std::size_t>(sqlite3_value_bytes(values[0])));
  std::optional<std::string> month = kept_month(stored);
  // SQLITE_TRANSIENT makes SQLite copy the text, since month is destroyed when this function
  // returns.
  if (month)
    sqlite3_result_text(context, month->c_str(), static_cast<int>(month->size()), SQLITE_TRANSIENT);
  else
    sqlite3_result_null(context);
}

}  // namespace

std::optional<std::string> kept_month(std::string_view stored) {
  std::vector<std::string_view> names;
  // Example: "Photos/2021/2021-03/a.jpg" gives four names; an empty stored path gives one empty
  // name and is refused.
  for (std::size_t start = 0;;) {
    std::size_t slash = stored.find('/', start);
    names.push_back(stored.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (names.size() < 3 || (names[0] != "Photos" && names[0] != "Videos")) return std::nullopt;
  std::string ending = lower_ascii(extension_of(names.back()));
  if (ending == ".xmp" || ending == ".json") return std::nullopt;
  // Photos/Undated/{name}
  if (names.size() == 3 && names[1] == UNDATED_MONTH) return std::string(UNDATED_MONTH);
  // Photos/{year}/{year}-{month}/{name}
  if (names.size() != 4) return std::nullopt;
  std::string_view year = names[1], month = names[2];
  // Example: under year "2021", "2021-03" passes, while "2021-3" (length 6) and "2020-03" (another
  // year's prefix) are refused.
  if (year.size() != 4 || !digits(year) || month.size() != 7 || !month.starts_with(year) ||
      month[4] != '-' || !digits(month.substr(5)))
    return std::nullopt;
  // "2021-13" gives 13 and "2021-00" gives 0; both are refused.
  int number = (month[5] - '0') * 10 + (month[6] - '0');
  if (number < 1 || number > 12) return std::nullopt;
  return std::string(month);
}

std::map<std::string, std::uint64_t> kept_by_month(Database& db) {
  // The one rule of `kept_month`, run inside the query, so the grouping is SQLite's.
  int rc =
      sqlite3_create_function_v2(db.handle(), MONTH_FUNCTION, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                 nullptr, month_in_sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) throw_sqlite(db.handle(), rc);
  Statement select =
      db.prepare(std::string("SELECT month, count(*) FROM (SELECT ") + MONTH_FUNCTION +
                 "(destination) AS month FROM kept) WHERE month IS NOT NULL "
                 "GROUP BY month");
  std::map<std::string, std::uint64_t> months;
  while (select.step())
    months[select.column_text(0)] = static_cast<std::uint64_t>(select.column_int(1));
  return months;
}

}  // namespace sortwell
