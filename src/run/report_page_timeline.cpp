// report.html's timeline: the photos and videos by month, this run's and those the Clean
// folder held before, with the runs of months that have none.
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "run/report_page_parts.h"
#include "store/kept_months.h"

namespace sortwell {

namespace {

// Runs of empty months listed in words below the timeline.
constexpr std::size_t GAPS_LISTED = 30;
// The fewest photos and videos of a busy month.
constexpr std::uint64_t BUSY_LEAST = 2;

// Indexed by month minus one, for the chart heads, the table heads and month_text.
const char* const MONTH_NAMES[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// One cell of the chart and the table. now is this run's new files for the month and before is
// what else the Clean folder held; gap is set later for an empty month between busy ones.
struct MonthBar {
  int year = 0, month = 0;
  std::uint64_t now = 0, before = 0;
  bool gap = false;
  std::uint64_t total() const { return now + before; }
};

// Accepts only seven-character keys shaped year-month: "2019-04" gives (2019, 4), and any other
// key gives nullopt, so it never widens the year range. The month is not range-checked here, and
// callers use only the year.
std::optional<std::pair<int, int>> parse_month(const std::string& key) {
  int year = 0, month = 0;
  if (key.size() != 7 || std::sscanf(key.c_str(), "%4d-%2d", &year, &month) != 2)
    return std::nullopt;
  return std::pair(year, month);
}

}  // namespace

void timeline(std::string& out, const RunTally& tally, const PageFacts& facts) {
  out +=
      "<section id=\"timeline\" aria-labelledby=\"timeline-h\"><h2 id=\"timeline-h\">Photos "
      "and videos by month</h2>";
  // By month: this run's new files, and what the Clean folder held besides them.
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> months;
  // Zero means no year seen yet: widen takes first_year from the first parsed key and keeps the
  // minimum and maximum after that.
  int first_year = 0, last_year = 0;
  auto widen = [&](const std::string& key) {
    if (auto ym = parse_month(key)) {
      first_year = first_year == 0 ? ym->first : std::min(first_year, ym->first);
      last_year = std::max(last_year, ym->first);
    }
  };
  // Here only months in which the run saw a kept file or a duplicate widen the range.
  for (const auto& [key, seen] : tally.months()) {
    months[key].first = seen.kept;
    if (seen.kept + seen.duplicates > 0) widen(key);
  }
  if (facts.clean_months) {
    for (const auto& [key, count] : *facts.clean_months) {
      std::uint64_t now = months[key].first;
      // Clamped at zero: with 50 in the Clean folder and 8 new, before is 42, while a count below
      // the new files, say 5 against 8, gives 0 rather than wrapping.
      months[key].second = count > now ? count - now : 0;
    }
  } else {
    // Without the index, before takes the run's duplicates for each month.
    for (const auto& [key, seen] : tally.months()) months[key].second = seen.duplicates;
    out +=
        "<p>The Clean folder's index could not be read at the end of the run, so the bars "
        "show only this run's files.</p>";
  }
  if (first_year == 0)  // this run saw no dated photo or video: the Clean folder's years
    for (const auto& [key, counts] : months)
      if (counts.first + counts.second > 0) widen(key);

  const std::string new_words =
      dry(facts) ? "New in this run (would be copied)" : "New in this run (copied)";
  std::uint64_t undated_now = 0, undated_before = 0;
  // Read before the bars and reported after the chart and table, whether or not any dated month
  // exists.
  if (auto undated = months.find(UNDATED_MONTH); undated != months.end()) {
    undated_now = undated->second.first;
    undated_before = undated->second.second;
  }
  if (first_year == 0) {
    out += "<p>No dated photos or videos.</p>";
  } else {
    std::vector<MonthBar> bars;
    // Every month of every year in the range gets a bar, empty or not, so bars holds 12 per year
    // and index order is calendar order.
    for (int year = first_year; year <= last_year; ++year)
      for (int month = 1; month <= 12; ++month) {
        char key[16];
        std::snprintf(key, sizeof key, "%04d-%02d", year, month);
        MonthBar bar{year, month, 0, 0, false};
        if (auto found = months.find(key); found != months.end()) {
          bar.now = found->second.first;
          bar.before = found->second.second;
        }
        bars.push_back(bar);
      }
    // Empty months between busy ones: a phone or camera backup may be missing there. A busy
    // month holds at least half as many as the middle month of those that hold any (and at
    // least BUSY_LEAST), so the quiet stretches of sparse years are not called gaps.
    std::vector<std::uint64_t> held;
    for (const MonthBar& bar : bars)
      if (bar.total() > 0) held.push_back(bar.total());
    std::nth_element(held.begin(), held.begin() + held.size() / 2, held.end());
    // busy is half the median of the non-empty months, and at least BUSY_LEAST. Example: with
    // totals 1, 4, 10, 12 and 40, nth_element puts 10 at index 2, so busy is 5.
    const std::uint64_t busy = std::max<std::uint64_t>(BUSY_LEAST, held[held.size() / 2] / 2);
    // Each pass finds the run of empty bars starting at i. The run is marked only when it has a
    // busy month on both sides, so empty months before the first bar or after the last are never
    // gaps. Example with busy 5: Mar 20, Apr 0, May 0, Jun 15 marks Apr and May.
    for (std::size_t i = 0; i < bars.size();) {
      std::size_t end = i;
      while (end < bars.size() && bars[end].total() == 0) ++end;
      if (end > i && i > 0 && end < bars.size() && bars[i - 1].total() >= busy &&
          bars[end].total() >= busy)
        for (std::size_t g = i; g < end; ++g) bars[g].gap = true;
      // Jumps past an empty run, or steps one when bar i is not empty.
      i = end > i ? end : i + 1;
    }
    std::uint64_t most = 1;
    for (const MonthBar& bar : bars) most = std::max(most, bar.total());

    std::vector<std::pair<std::size_t, std::size_t>> gaps;  // runs of gap months
    // Neighbouring gap months merge into one run by index, so a run can cross a year, as in Dec
    // 2018 to Jan 2019.
    for (std::size_t i = 0; i < bars.size(); ++i) {
      if (!bars[i].gap) continue;
      if (!gaps.empty() && gaps.back().second + 1 == i)
        gaps.back().second = i;
      else
        gaps.emplace_back(i, i);
    }
    auto month_text = [&](std::size_t i) {
      return std::string(MONTH_NAMES[bars[i].month - 1]) + " " + std::to_string(bars[i].year);
    };

    // The chart: a row of twelve bars a year, so a missing stretch stands out as empty cells.
    constexpr int LEFT = 44, CELL = 44, ROW = 34, TOP = 18, BAR_MAX = 26, BAR_WIDTH = 30;
    const int years = last_year - first_year + 1;
    // In viewBox units, three years give a width of 44 + 12 × 44 = 572 and a height of 18 + 3 × 34
    // + 4 = 124.
    const int width = LEFT + 12 * CELL, height = TOP + years * ROW + 4;
    std::string description = "Bars of photos and videos for each month from " +
                              std::to_string(first_year) + " to " + std::to_string(last_year) +
                              "; " + thousands(gaps.size()) +
                              " stretches of empty months between busy ones. The table below "
                              "gives the same numbers.";
    out += "<p><span class=\"key new\"></span> " + new_words +
           " &nbsp; <span class=\"key old\"></span> Already in the Clean folder &nbsp; <span "
           "class=\"key gap\"></span> No photos or videos in a month between busy months</p>";
    out += "<svg class=\"chart\" viewBox=\"0 0 " + std::to_string(width) + " " +
           std::to_string(height) + "\" role=\"img\" aria-label=\"" + esc(description) + "\">";
    for (int m = 0; m < 12; ++m)
      out += "<text x=\"" + std::to_string(LEFT + m * CELL + CELL / 2) +
             "\" y=\"12\" text-anchor=\"middle\">" + MONTH_NAMES[m] + "</text>";
    for (std::size_t i = 0; i < bars.size(); ++i) {
      const MonthBar& bar = bars[i];
      const int row = bar.year - first_year,
                x = LEFT + (bar.month - 1) * CELL + (CELL - BAR_WIDTH) / 2;
      // base is the baseline of the year's row, and bars grow upward from it.
      const int base = TOP + row * ROW + BAR_MAX + 2;
      if (bar.month == 1)
        out += "<text x=\"0\" y=\"" + std::to_string(base) + "\">" + std::to_string(bar.year) +
               "</text>";
      // A gap month gets a full-height mark in place of a bar, with a title naming the month.
      if (bar.gap) {
        out += "<rect class=\"gap-mark\" x=\"" + std::to_string(x) + "\" y=\"" +
               std::to_string(base - BAR_MAX) + "\" width=\"" + std::to_string(BAR_WIDTH) +
               "\" height=\"" + std::to_string(BAR_MAX) + "\"><title>" + month_text(i) +
               ": none</title></rect>";
        continue;
      }
      if (bar.total() == 0) continue;
      // Never thinner than a line: one photo in a busy year still shows.
      auto height_of = [&](std::uint64_t count) {
        if (count == 0) return 0;
        // Heights are scaled to the busiest month: most 200 and count 3 give 3 × 26 / 200 = 0,
        // which is raised to 1.
        return std::max(1, static_cast<int>(count * BAR_MAX / most));
      };
      const int old_h = height_of(bar.before), new_h = height_of(bar.now);
      const std::string title = "<title>" + month_text(i) + ": " + thousands(bar.total()) + " (" +
                                thousands(bar.now) + " new)</title>";
      if (old_h > 0)
        out += "<rect class=\"bar-old\" x=\"" + std::to_string(x) + "\" y=\"" +
               std::to_string(base - old_h) + "\" width=\"" + std::to_string(BAR_WIDTH) +
               "\" height=\"" + std::to_string(old_h) + "\">" + title + "</rect>";
      // The new part is stacked on top of the old part, and both carry the same title.
      if (new_h > 0)
        out += "<rect class=\"bar-new\" x=\"" + std::to_string(x) + "\" y=\"" +
               std::to_string(base - old_h - new_h) + "\" width=\"" + std::to_string(BAR_WIDTH) +
               "\" height=\"" + std::to_string(new_h) + "\">" + title + "</rect>";
    }
    out += "</svg>";

    if (gaps.empty()) {
      out += "<p>No busy stretch of months is broken by a month without photos or videos.</p>";
    } else {
      out +=
          "<p>Months without any photo or video between busy months, where a phone or camera "
          "backup may be missing:</p><ul class=\"rows\">";
      // At most GAPS_LISTED runs are written; the others are counted in one line.
      for (std::size_t g = 0; g < gaps.size() && g < GAPS_LISTED; ++g) {
        auto [from, to] = gaps[g];
        std::size_t length = to - from + 1;
        out += "<li>" + month_text(from) +
               (length > 1 ? " to " + month_text(to) + " (" + std::to_string(length) + " months)"
                           : "") +
               "</li>";
      }
      out += "</ul>";
      if (gaps.size() > GAPS_LISTED)
        out += "<p>And " + thousands(gaps.size() - GAPS_LISTED) + " more.</p>";
    }

    out +=
        "<table class=\"months\"><caption>Photos and videos each month, with those new in "
        "this run in brackets; \"gap\" is a month without any between busy months</caption>"
        "<thead><tr><th scope=\"col\">Year</th>";
    for (const char* name : MONTH_NAMES)
      out += "<th scope=\"col\" class=\"n\">" + std::string(name) + "</th>";
    out += "</tr></thead><tbody>";
    for (const MonthBar& bar : bars) {
      // Rows open at January and close at December; because bars hold whole years, every row gets
      // twelve cells.
      if (bar.month == 1) out += "<tr><th scope=\"row\">" + std::to_string(bar.year) + "</th>";
      if (bar.gap)
        out += "<td class=\"gap\">gap</td>";
      else if (bar.total() == 0)
        out += "<td></td>";
      else
        out += "<td>" + thousands(bar.total()) +
               (bar.now > 0 ? " (" + thousands(bar.now) + " new)" : "") + "</td>";
      if (bar.month == 12) out += "</tr>";
    }
    out += "</tbody></table>";
  }
  // Always written, even when no dated month exists.
  out += "<p>Undated (in the Undated folders, counted apart): " +
         thousands(undated_now + undated_before) + " photos and videos, " + thousands(undated_now) +
         " of them new in this run.</p>";
  out += "</section>";
}

}  // namespace sortwell
