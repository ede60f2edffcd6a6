#include "run/report_page.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "base/text.h"
#include "base/unicode.h"
#include "job/report.h"
#include "store/kept_months.h"

namespace sortwell {

namespace fs = std::filesystem;

namespace {

// Rows of the coverage and Clean-folder tables shown before the rest are summed up in a line.
constexpr std::size_t COVERAGE_ROWS = 300;
constexpr std::size_t ADDED_ROWS = 400;
constexpr std::size_t TOP_PAIRS = 20;
// Runs of empty months listed in words below the timeline.
constexpr std::size_t GAPS_LISTED = 30;
// The fewest photos and videos of a busy month.
constexpr std::uint64_t BUSY_LEAST = 2;

const char* const MONTH_NAMES[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The page's look: light, dark as the system asks, and on paper. Bars and marks take their colours
// from the same variables, so the inline charts follow the scheme too.
constexpr const char* STYLE = R"(
:root{color-scheme:light dark;--bg:#f6f6f3;--fg:#1c1c1a;--muted:#5d6166;--card:#fff;
--line:#d8d8d3;--new:#2463c9;--old:#9aa6b2;--ok:#17753a;--bad:#b3261e;--gap:#c2410c;
--gapbg:#fdecdc}
@media (prefers-color-scheme:dark){:root{--bg:#141517;--fg:#e6e6e3;--muted:#a4a9ae;
--card:#1f2124;--line:#3a3d42;--new:#6ea1f5;--old:#5f6a75;--ok:#5ccf83;--bad:#ff8a80;
--gap:#ffb27a;--gapbg:#3d2a1c}}
*{box-sizing:border-box}
body{margin:0;background:var(--bg);color:var(--fg);font:15px/1.45 system-ui,"Segoe UI",
Roboto,"DejaVu Sans",Arial,sans-serif}
header,main,footer{max-width:1100px;margin:0 auto;padding:12px 20px}
h1{font-size:24px;margin:10px 0 4px}
h2{font-size:19px;margin:0 0 8px}
h3{font-size:16px;margin:14px 0 6px}
p{margin:6px 0}
a{color:var(--new)}
section{background:var(--card);border:1px solid var(--line);border-radius:8px;margin:14px 0;
padding:12px 16px}
.muted,.facts{color:var(--muted)}
.facts{margin:2px 0;overflow-wrap:anywhere}
.result{font-size:20px;font-weight:600;margin:4px 0 10px}
.result.ok{color:var(--ok)}.result.bad{color:var(--bad)}
.cards{display:grid;grid-template-columns:repeat(auto-fill,minmax(200px,1fr));gap:10px;margin:0}
.cards div{border:1px solid var(--line);border-radius:6px;padding:8px 10px}
.cards dt{font-size:12px;color:var(--muted)}
.cards dd{margin:2px 0 0;font-size:20px;font-weight:600;overflow-wrap:anywhere}
table{border-collapse:collapse;width:100%;margin:6px 0}
caption{text-align:left;color:var(--muted);font-size:13px;padding:2px 0}
th,td{border-bottom:1px solid var(--line);padding:4px 6px;text-align:left;vertical-align:top}
td.n,th.n{text-align:right;white-space:nowrap;font-variant-numeric:tabular-nums}
thead th.n{white-space:normal;width:7em}
th[scope=row]{font-weight:normal;overflow-wrap:anywhere}
td{overflow-wrap:anywhere}
td.verdict{min-width:16em;width:40%}
tr.whole .verdict{color:var(--ok)}
tr.missing .verdict,tr.unfinished .verdict{color:var(--bad)}
.verdict ul,.rows{margin:2px 0;padding-left:18px}
.rows li{overflow-wrap:anywhere}
.chart{width:100%;max-width:760px;height:auto;display:block;margin:8px 0}
.chart text{fill:var(--muted);font-size:11px}
.bar-new{fill:var(--new)}.bar-old{fill:var(--old)}
.gap-mark{fill:var(--gapbg);stroke:var(--gap);stroke-width:1}
.key{display:inline-block;width:11px;height:11px;border-radius:2px;vertical-align:-1px}
.key.new{background:var(--new)}.key.old{background:var(--old)}
.key.gap{background:var(--gapbg);border:1px solid var(--gap)}
table.months td{text-align:right;font-variant-numeric:tabular-nums;padding:2px 4px;font-size:12px}
table.months th[scope=row]{white-space:nowrap;overflow-wrap:normal}
#added table{max-width:640px}
table.months td.gap{background:var(--gapbg);color:var(--gap);font-weight:600}
.share{display:inline-block;height:10px;background:var(--old);border-radius:2px}
.group{border-top:1px solid var(--line);padding-top:6px;margin-top:8px}
.group h4{margin:0;font-size:14px;overflow-wrap:anywhere}
@media print{:root{--bg:#fff;--fg:#000;--muted:#444;--card:#fff;--line:#bbb;--new:#1d4ed8;
--old:#8a949e;--ok:#14532d;--bad:#991b1b;--gap:#9a3412;--gapbg:#fde7d4}
body{font-size:11pt}section{border:none;border-top:1px solid #999;border-radius:0;
padding:8px 0;break-inside:auto}h2,h3,h4{break-after:avoid}tr{break-inside:avoid}
a{color:inherit;text-decoration:none}header,main,footer{max-width:none;padding:0}}
)";

std::string esc(std::string_view text) {
  return html_escape(text);
}

bool dry(const PageFacts& facts) {
  return facts.mode == RunMode::dry_run;
}

// The summary line that starts with `start`, whole; "" when there is none.
std::string line_starting(const PageFacts& facts, std::string_view start) {
  for (const std::string& line : facts.summary)
    if (line.starts_with(start)) return line;
  return "";
}

// The text after "Label: " of a summary line.
std::string value_of(const std::string& line) {
  std::size_t colon = line.find(": ");
  return colon == std::string::npos ? line : line.substr(colon + 2);
}

std::string csv_link(std::string_view name) {
  return "<a href=\"" + esc(name) + "\">" + esc(name) + "</a>";
}

// `path` (shown) below the folder `base` (shown): the names after it, or the whole path when it
// lies elsewhere.
std::string below(const std::string& base, const std::string& path) {
  for (char separator : {'/', '\\'}) {
    std::string prefix = base;
    if (prefix.empty() || prefix.back() != separator) prefix += separator;
    if (path.starts_with(prefix) && path.size() > prefix.size()) return path.substr(prefix.size());
  }
  return path;
}

// A folder of the source as the page names it: below the source, or in full when it lies
// elsewhere (a file kept by an earlier run from another source).
std::string source_folder_text(const RunTally& tally, const std::string& folder) {
  const std::string source = shown(tally.source());
  if (folder == source) return "the source folder itself";
  return below(source, folder);
}

void glance(std::string& out, const PageFacts& facts) {
  const std::string result = line_starting(facts, "Result: ");
  const bool good = result == "Result: Finished";
  out +=
      "<section id=\"glance\" aria-labelledby=\"glance-h\"><h2 id=\"glance-h\">The result at a "
      "glance</h2>";
  out += "<p class=\"result " + std::string(good ? "ok" : "bad") + "\">" + esc(result) + "</p>";
  out += "<dl class=\"cards\">";
  for (std::string_view start : {"Files checked: ", "Unique files ", "Exact duplicates skipped: ",
                                 "Space ", "Skipped (", "Problems (", "Possibly damaged ("}) {
    std::string line = line_starting(facts, start);
    if (line.empty()) continue;
    std::size_t colon = line.find(": ");
    out += "<div><dt>" + esc(line.substr(0, colon)) + "</dt><dd>" + esc(value_of(line)) +
           "</dd></div>";
  }
  out += "</dl></section>";
}

// What a folder's record says in words, with the class of its row.
std::pair<std::string, std::string> verdict(const FolderCover& cover, const PageFacts& facts) {
  const std::string is = dry(facts) ? "would be" : "is";
  if (cover.left_out_whole())
    return {"left",
            "Left out: " + esc(*cover.left_out_whole()) + " (see " + csv_link("skipped.csv") + ")"};
  std::string text;
  std::string kind = "whole";
  if (cover.unfinished) {
    kind = "unfinished";
    text = "Not finished: the run stopped before it had checked all of this folder. ";
  }
  if (cover.missing > 0) {
    if (kind == "whole") kind = "missing";
    text += thousands(cover.missing) + (cover.missing == 1 ? " is" : " are") +
            " not in the Clean folder:<ul>";
    for (const MissingReason& reason : cover.reasons())
      text += "<li>" + thousands(reason.count) + ": " + esc(reason.reason) + " (" +
              csv_link(reason.report) + ")</li>";
    if (cover.other_missing() > 0)
      text += "<li>" + thousands(cover.other_missing()) + ": for other reasons (" +
              csv_link("errors.csv") + ", " + csv_link("skipped.csv") + ")</li>";
    text += "</ul>";
    return {kind, text};
  }
  if (kind == "unfinished") return {kind, text};
  if (cover.files() == 0 && cover.left_out == 0) return {"empty", "No files."};
  const std::uint64_t others = cover.skipped + cover.left_out;
  if (others == 0) return {kind, "Everything in it " + is + " in the Clean folder."};
  return {kind, "Every photo and video in it " + is + " in the Clean folder; " + thousands(others) +
                    " other " + (others == 1 ? "file or folder was" : "files and folders were") +
                    " left out on purpose (see " + csv_link("skipped.csv") + ")."};
}

std::string cover_name(const FolderCover& cover) {
  switch (cover.kind) {
    case FolderCover::Kind::source_files:
      return "Files directly in the source folder";
    case FolderCover::Kind::photos_library:
      return esc(cover.name) + " <span class=\"muted\">(Apple Photos library)</span>";
    case FolderCover::Kind::earlier_clean:
      return esc(cover.name) + " <span class=\"muted\">(earlier Clean folder)</span>";
    case FolderCover::Kind::top_folder:
      break;
  }
  return esc(cover.name);
}

bool is_covered(const FolderCover& cover) {
  return !cover.left_out_whole() && !cover.unfinished && cover.missing == 0 &&
         (cover.files() > 0 || cover.left_out > 0);
}

enum class RowOrder { as_met, by_name };

template <class Covers>
void cover_table(std::string& out, const Covers& covers, const PageFacts& facts,
                 const std::string& caption, RowOrder order = RowOrder::as_met) {
  std::vector<const FolderCover*> shown_rows;
  for (const FolderCover& cover : covers) shown_rows.push_back(&cover);
  if (order == RowOrder::by_name) {
    // In the walk's order (the source's own files, then the top folders by their folded names),
    // not in the order their files were first told: a real run tells a kept file only once its
    // group is placed, after the duplicates and skipped files met beside it.
    std::vector<std::pair<std::string, const FolderCover*>> keyed;
    for (const FolderCover* cover : shown_rows) keyed.emplace_back(fold_case(cover->name), cover);
    auto key = [](const std::pair<std::string, const FolderCover*>& row) {
      const int rank = row.second->kind == FolderCover::Kind::source_files ? 0 : 1;
      return std::tuple<int, const std::string&, const std::string&>(rank, row.first,
                                                                      row.second->name);
    };
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const auto& a, const auto& b) { return key(a) < key(b); });
    for (std::size_t i = 0; i < keyed.size(); ++i) shown_rows[i] = keyed[i].second;
  }
  // Past COVERAGE_ROWS, the folders with files not in the Clean folder come first.
  if (shown_rows.size() > COVERAGE_ROWS) {
    std::stable_partition(shown_rows.begin(), shown_rows.end(), [](const FolderCover* c) {
      return !is_covered(*c) && !c->left_out_whole();
    });
  }
  out += "<table class=\"cover\"><caption>" + caption +
         "</caption><thead><tr><th scope=\"col\">"
         "Folder</th><th scope=\"col\" class=\"n\">Files checked</th><th scope=\"col\" "
         "class=\"n\">" +
         std::string(dry(facts) ? "Would be copied" : "Copied") +
         "</th><th scope=\"col\" class=\"n\">Already in the Clean folder</th><th scope=\"col\" "
         "class=\"n\">Not in the Clean folder</th><th scope=\"col\">What it means</th></tr>"
         "</thead><tbody>";
  std::uint64_t rest = 0, rest_files = 0, rest_missing = 0;
  for (std::size_t i = 0; i < shown_rows.size(); ++i) {
    const FolderCover& cover = *shown_rows[i];
    if (i >= COVERAGE_ROWS) {
      ++rest;
      rest_files += cover.files();
      rest_missing += cover.missing;
      continue;
    }
    auto [kind, text] = verdict(cover, facts);
    out += "<tr class=\"" + kind + "\"><th scope=\"row\">" + cover_name(cover) +
           "</th><td class=\"n\">" + thousands(cover.files()) + "</td><td class=\"n\">" +
           thousands(cover.kept) + "</td><td class=\"n\">" + thousands(cover.duplicates) +
           "</td><td class=\"n\">" + thousands(cover.missing) + "</td><td class=\"verdict\">" +
           text + "</td></tr>";
  }
  out += "</tbody></table>";
  if (rest > 0)
    out += "<p>" + thousands(rest) + " more folders are not listed: " + thousands(rest_files) +
           " files checked, " + thousands(rest_missing) + " not in the Clean folder (see " +
           csv_link("errors.csv") + " and " + csv_link("skipped.csv") + ").</p>";
}

void coverage(std::string& out, const RunTally& tally, const PageFacts& facts) {
  const std::string is = dry(facts) ? "would be" : "is";
  out +=
      "<section id=\"coverage\" aria-labelledby=\"coverage-h\"><h2 id=\"coverage-h\">Is "
      "everything from the source in the Clean folder?</h2>";
  out += "<p>A file " + is + " in the Clean folder when it was " +
         (dry(facts) ? "going to be copied" : "copied") +
         " or is an exact duplicate of a file kept there. Source: " + esc(shown(tally.source())) +
         "</p>";
  if (!facts.walked_all)
    out +=
        "<p class=\"result bad\">The run did not finish: the folder it was in is marked, and "
        "folders it never reached are not listed.</p>";
  const std::deque<FolderCover>& tops = tally.tops();
  if (tops.empty()) {
    out += "<p>The run checked no files.</p></section>";
    return;
  }
  std::size_t whole = 0, counted = 0;
  for (const FolderCover& cover : tops) {
    if (cover.left_out_whole() || (cover.files() == 0 && cover.left_out == 0 && cover.missing == 0))
      continue;
    ++counted;
    if (is_covered(cover)) ++whole;
  }
  const bool source_files = std::any_of(tops.begin(), tops.end(), [](const FolderCover& c) {
    return c.kind == FolderCover::Kind::source_files;
  });
  out += "<p><strong>" + thousands(whole) + " of " + thousands(counted) + "</strong> top folders" +
         (source_files ? " (the files directly in the source counted as one)" : "") +
         ": every photo and video " + is + " in the Clean folder.</p>";
  cover_table(out, tops, facts, "Each top folder of the source", RowOrder::by_name);
  if (!tally.places().empty()) {
    out += "<h3>Photos libraries and earlier Clean folders in the source</h3>";
    cover_table(out, tally.places(), facts, "Each place, with everything below it");
    if (tally.places_not_listed() > 0)
      out += "<p>" + thousands(tally.places_not_listed()) +
             " more were found; their files are counted with their top folders only.</p>";
  }
  out += "</section>";
}

struct MonthBar {
  int year = 0, month = 0;
  std::uint64_t now = 0, before = 0;
  bool gap = false;
  std::uint64_t total() const { return now + before; }
};

std::optional<std::pair<int, int>> parse_month(const std::string& key) {
  int year = 0, month = 0;
  if (key.size() != 7 || std::sscanf(key.c_str(), "%4d-%2d", &year, &month) != 2)
    return std::nullopt;
  return std::pair(year, month);
}

void timeline(std::string& out, const RunTally& tally, const PageFacts& facts) {
  out +=
      "<section id=\"timeline\" aria-labelledby=\"timeline-h\"><h2 id=\"timeline-h\">Photos "
      "and videos by month</h2>";
  // By month: this run's new files, and what the Clean folder held besides them.
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> months;
  int first_year = 0, last_year = 0;
  auto widen = [&](const std::string& key) {
    if (auto ym = parse_month(key)) {
      first_year = first_year == 0 ? ym->first : std::min(first_year, ym->first);
      last_year = std::max(last_year, ym->first);
    }
  };
  for (const auto& [key, seen] : tally.months()) {
    months[key].first = seen.kept;
    if (seen.kept + seen.duplicates > 0) widen(key);
  }
  if (facts.clean_months) {
    for (const auto& [key, count] : *facts.clean_months) {
      std::uint64_t now = months[key].first;
      months[key].second = count > now ? count - now : 0;
    }
  } else {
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
  if (auto undated = months.find(UNDATED_MONTH); undated != months.end()) {
    undated_now = undated->second.first;
    undated_before = undated->second.second;
  }
  if (first_year == 0) {
    out += "<p>No dated photos or videos.</p>";
  } else {
    std::vector<MonthBar> bars;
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
    const std::uint64_t busy = std::max<std::uint64_t>(BUSY_LEAST, held[held.size() / 2] / 2);
    for (std::size_t i = 0; i < bars.size();) {
      std::size_t end = i;
      while (end < bars.size() && bars[end].total() == 0) ++end;
      if (end > i && i > 0 && end < bars.size() && bars[i - 1].total() >= busy &&
          bars[end].total() >= busy)
        for (std::size_t g = i; g < end; ++g) bars[g].gap = true;
      i = end > i ? end : i + 1;
    }
    std::uint64_t most = 1;
    for (const MonthBar& bar : bars) most = std::max(most, bar.total());

    std::vector<std::pair<std::size_t, std::size_t>> gaps;  // runs of gap months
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
      const int base = TOP + row * ROW + BAR_MAX + 2;
      if (bar.month == 1)
        out += "<text x=\"0\" y=\"" + std::to_string(base) + "\">" + std::to_string(bar.year) +
               "</text>";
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
        return std::max(1, static_cast<int>(count * BAR_MAX / most));
      };
      const int old_h = height_of(bar.before), new_h = height_of(bar.now);
      const std::string title = "<title>" + month_text(i) + ": " + thousands(bar.total()) + " (" +
                                thousands(bar.now) + " new)</title>";
      if (old_h > 0)
        out += "<rect class=\"bar-old\" x=\"" + std::to_string(x) + "\" y=\"" +
               std::to_string(base - old_h) + "\" width=\"" + std::to_string(BAR_WIDTH) +
               "\" height=\"" + std::to_string(old_h) + "\">" + title + "</rect>";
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
  out += "<p>Undated (in the Undated folders, counted apart): " +
         thousands(undated_now + undated_before) + " photos and videos, " + thousands(undated_now) +
         " of them new in this run.</p>";
  out += "</section>";
}

void duplicates(std::string& out, const RunTally& tally, const PageFacts& facts) {
  out +=
      "<section id=\"duplicates\" aria-labelledby=\"duplicates-h\"><h2 id=\"duplicates-h\">"
      "Where the duplicates came from</h2>";
  const std::string line = line_starting(facts, "Exact duplicates skipped: ");
  if (!line.empty()) out += "<p>" + esc(line) + "</p>";
  std::vector<FolderPair> pairs = tally.top_pairs(TOP_PAIRS);
  if (pairs.empty()) {
    out += "<p>No duplicates.</p></section>";
    return;
  }
  std::uint64_t most = 1;
  for (const FolderPair& pair : pairs) most = std::max(most, pair.files);
  out += "<table><caption>The folders that share the most identical files (the " +
         std::to_string(pairs.size()) +
         " pairs with the most), each file in the first already kept from the second</caption>"
         "<thead><tr><th scope=\"col\">Found in</th><th scope=\"col\">Already kept from</th>"
         "<th scope=\"col\" class=\"n\">Files</th><th scope=\"col\" class=\"n\">Size</th>"
         "<th scope=\"col\"><span class=\"muted\">Share</span></th></tr></thead><tbody>";
  for (const FolderPair& pair : pairs) {
    const std::string found = source_folder_text(tally, pair.found_in);
    const std::string kept = pair.found_in == pair.kept_from
                                 ? "the same folder"
                                 : source_folder_text(tally, pair.kept_from);
    const int width = static_cast<int>(pair.files * 120 / most);
    out += "<tr><td>" + esc(found) + "</td><td>" + esc(kept) + "</td><td class=\"n\">" +
           thousands(pair.files) + "</td><td class=\"n\">" + size_text(pair.bytes) +
           "</td><td aria-hidden=\"true\"><span class=\"share\" style=\"width:" +
           std::to_string(std::max(width, 2)) + "px\"></span></td></tr>";
  }
  out += "</tbody></table>";
  const FolderPair& other = tally.other_pairs();
  if (other.files > 0)
    out += "<p>Another " + thousands(other.files) + " duplicates (" + size_text(other.bytes) +
           ") came from pairs of folders that shared only a few files; past " +
           thousands(RunTally::MAX_FOLDER_PAIRS) +
           " pairs those are counted together, so the figures above may be a little low.</p>";
  out += "<p>Every duplicate is listed in " + csv_link("duplicates.csv") + ".</p></section>";
}

void groups(std::string& out, const RunTally& tally, const std::string& title,
            const GroupedRows& rows, const std::string& report, const std::string& none,
            bool with_kept) {
  const std::string source = shown(tally.source()), clean = shown(tally.destination());
  out += "<h3>" + esc(title) + ": " + thousands(rows.total()) + "</h3>";
  if (rows.total() == 0) {
    out += "<p>" + esc(none) + "</p>";
    return;
  }
  for (const RowGroup& group : rows.groups) {
    out += "<div class=\"group\"><h4>" + esc(group.reason) + "</h4><p class=\"muted\">" +
           thousands(group.count) + (group.count == 1 ? " file" : " files") + "</p>";
    out += "<ul class=\"rows\">";
    for (const auto& row : group.first_rows) {
      out += "<li>" + esc(below(source, row.at(0)));
      if (with_kept && row.size() > 1)
        out += " <span class=\"muted\">&rarr; " + esc(below(clean, row[1])) + "</span>";
      out += "</li>";
    }
    out += "</ul>";
    if (group.count > group.first_rows.size())
      out += "<p class=\"muted\">and " + thousands(group.count - group.first_rows.size()) +
             " more in " + csv_link(report) + "</p>";
    out += "</div>";
  }
  if (rows.other > 0)
    out += "<p>" + thousands(rows.other) + " more for other reasons, listed in " +
           csv_link(report) + ".</p>";
}

void to_look_at(std::string& out, const RunTally& tally, const PageFacts& facts) {
  out +=
      "<section id=\"look\" aria-labelledby=\"look-h\"><h2 id=\"look-h\">Problems and files "
      "to look at</h2><p class=\"muted\">Files below the source folder, and (after the arrow) "
      "where they " +
      std::string(dry(facts) ? "would go" : "went") + " below the Clean folder.</p>";
  groups(out, tally, "Problems (see errors.csv)", tally.problems(), "errors.csv", "No problems.",
         false);
  groups(out, tally, "Possibly damaged (see possibly_damaged.csv; still copied)", tally.damaged(),
         "possibly_damaged.csv", "None look damaged.", true);
  groups(out, tally, "Long videos to look at (see check_these_videos.csv)", tally.check_videos(),
         "check_these_videos.csv", "None.", true);
  groups(out, tally, "Files that may not be what their name says (see status in unique_files.csv)",
         tally.type_warnings(), "unique_files.csv", "None.", true);
  groups(out, tally, "Left out on purpose (see skipped.csv)", tally.skips(), "skipped.csv",
         "Nothing was left out.", false);
  out += "</section>";
}

void added(std::string& out, const RunTally& tally, const PageFacts& facts) {
  out +=
      "<section id=\"added\" aria-labelledby=\"added-h\"><h2 id=\"added-h\">Folders of the "
      "Clean folder this run " +
      std::string(dry(facts) ? "would add to" : "added to") + "</h2>";
  const auto& folders = tally.added();
  if (folders.empty()) {
    out += "<p>" + std::string(dry(facts) ? "Nothing would be added." : "Nothing was added.") +
           "</p></section>";
    return;
  }
  out += "<table><caption>Each folder, below the Clean folder, with the files " +
         std::string(dry(facts) ? "a real run would copy there" : "copied there") +
         "</caption><thead><tr><th scope=\"col\">Folder</th><th scope=\"col\" "
         "class=\"n\">Files</th><th scope=\"col\" class=\"n\">Size</th></tr></thead><tbody>";
  std::size_t listed = 0;
  FolderAdded rest = tally.added_elsewhere();
  for (const auto& [folder, count] : folders) {
    if (listed++ >= ADDED_ROWS) {
      rest.files += count.files;
      rest.bytes += count.bytes;
      continue;
    }
    std::string name = folder.empty() ? "the Clean folder itself" : esc(folder);
    // A real run's folders are there to open; a dry run's are not made.
    if (!dry(facts) && !folder.empty())
      name = "<a href=\"../../" + esc(url_path_escape(folder)) + "/\">" + name + "</a>";
    out += "<tr><th scope=\"row\">" + name + "</th><td class=\"n\">" + thousands(count.files) +
           "</td><td class=\"n\">" + size_text(count.bytes) + "</td></tr>";
  }
  out += "</tbody></table>";
  if (rest.files > 0)
    out += "<p>And " + thousands(rest.files) + " files (" + size_text(rest.bytes) +
           ") in other folders, listed in " + csv_link("unique_files.csv") + ".</p>";
  out += "</section>";
}

void whole_summary(std::string& out, const PageFacts& facts) {
  out +=
      "<section id=\"summary\" aria-labelledby=\"summary-h\"><h2 id=\"summary-h\">The summary "
      "(" +
      csv_link("summary.txt") + ")</h2>";
  for (const std::string& line : facts.summary)
    out += line.empty() ? "<p>&nbsp;</p>" : "<p class=\"facts\">" + esc(line) + "</p>";
  out += "</section>";
}

}  // namespace

std::string report_page(const RunTally& tally, const PageFacts& facts) {
  std::string out;
  out.reserve(64 * 1024);
  out +=
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      // Nothing but the page itself: no script, no file or server asked for anything.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\">"
      "<meta name=\"color-scheme\" content=\"light dark\">"
      "<title>Sortwell run report - " +
      esc(value_of(line_starting(facts, "Result: "))) + "</title><style>" + STYLE +
      "</style></head><body><header><h1>Sortwell run report</h1>";
  for (std::string_view start :
       {"Mode: ", "Source: ", "Destination: ", "Started: ", "Ended: ", "Time taken: "}) {
    std::string line = line_starting(facts, start);
    if (!line.empty()) out += "<p class=\"facts\">" + esc(line) + "</p>";
  }
  out += "</header><main>";
  glance(out, facts);
  coverage(out, tally, facts);
  timeline(out, tally, facts);
  duplicates(out, tally, facts);
  to_look_at(out, tally, facts);
  added(out, tally, facts);
  whole_summary(out, facts);
  out += "</main><footer><p class=\"muted\">The reports beside this page: ";
  bool first = true;
  for (const char* report : {"unique_files.csv", "duplicates.csv", "errors.csv", "skipped.csv",
                             "possibly_damaged.csv", "check_these_videos.csv", "summary.txt"}) {
    out += (first ? "" : ", ") + csv_link(report);
    first = false;
  }
  out += ".</p></footer></body></html>\n";
  return out;
}

void write_report_page(const fs::path& report_folder, const RunTally& tally,
                       const PageFacts& facts) {
  write_report_file(report_folder / REPORT_PAGE, report_page(tally, facts));
}

}  // namespace sortwell
