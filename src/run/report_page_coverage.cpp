// report.html's coverage section: whether each top folder of the source, and each place found
// in it, is now in the Clean folder.
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/text.h"
#include "base/unicode.h"
#include "run/report_page_parts.h"

namespace sortwell {

namespace {

// Rows of the coverage table shown before the rest are summed up in a line.
constexpr std::size_t COVERAGE_ROWS = 300;

// What a folder's record says in words, with the class of its row.
std::pair<std::string, std::string> verdict(const FolderCover& cover, const PageFacts& facts) {
  // Returns the row's class and its markup. STYLE colours the classes whole, missing and
  // unfinished; left and empty get no colour. The checks run in order: left out whole, unfinished,
  // missing, empty, then the two whole cases.
  const std::string is = dry(facts) ? "would be" : "is";
  // A folder left out whole shows only its reason, whatever its counts.
  if (cover.left_out_whole())
    return {"left",
            "Left out: " + esc(*cover.left_out_whole()) + " (see " + csv_link("skipped.csv") + ")"};
  std::string text;
  std::string kind = "whole";
  // An unfinished folder with missing files keeps the class unfinished but gets both texts,
  // because kind becomes missing only from whole.
  if (cover.unfinished) {
    kind = "unfinished";
    text = "Not finished: the run stopped before it had checked all of this folder. ";
  }
  if (cover.missing > 0) {
    if (kind == "whole") kind = "missing";
    text += thousands(cover.missing) + (cover.missing == 1 ? " is" : " are") +
            " not in the Clean folder:<ul>";
    // Each known reason links its own report. The count from other_missing() gets one line that
    // points at both errors.csv and skipped.csv.
    for (const MissingReason& reason : cover.reasons())
      text += "<li>" + thousands(reason.count) + ": " + esc(reason.reason) + " (" +
              csv_link(reason.report) + ")</li>";
    if (cover.other_missing() > 0)
      text += "<li>" + thousands(cover.other_missing()) + ": for other reasons (" +
              csv_link("errors.csv") + ", " + csv_link("skipped.csv") + ")</li>";
    text += "</ul>";
    return {kind, text};
  }
  // When the folder is unfinished and nothing is missing, only the not-finished sentence is shown.
  if (kind == "unfinished") return {kind, text};
  if (cover.files() == 0 && cover.left_out == 0) return {"empty", "No files."};
  // Skipped files and left-out items are given as one number: skipped 2 and left_out 1 give "3
  // other files and folders were left out on purpose".
  const std::uint64_t others = cover.skipped + cover.left_out;
  if (others == 0) return {kind, "Everything in it " + is + " in the Clean folder."};
  return {kind, "Every photo and video in it " + is + " in the Clean folder; " + thousands(others) +
                    " other " + (others == 1 ? "file or folder was" : "files and folders were") +
                    " left out on purpose (see " + csv_link("skipped.csv") + ")."};
}

// Returns markup: the name is escaped here and a muted note follows for a library or an earlier
// Clean folder, so the caller joins it unescaped.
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

// True exactly when verdict gives the class whole: not left out whole, not unfinished, nothing
// missing, and not empty.
bool is_covered(const FolderCover& cover) {
  return !cover.left_out_whole() && !cover.unfinished && cover.missing == 0 &&
         (cover.files() > 0 || cover.left_out > 0);
}

enum class RowOrder { as_met, by_name };

template <class Covers>
void cover_table(std::string& out, const Covers& covers, const PageFacts& facts,
                 const std::string& caption, RowOrder order = RowOrder::as_met) {
  // Pointers let the rows be sorted and partitioned without copying records; they point into
  // covers, which must outlive this call.
  std::vector<const FolderCover*> shown_rows;
  for (const FolderCover& cover : covers) shown_rows.push_back(&cover);
  if (order == RowOrder::by_name) {
    // In the walk's order (the source's own files, then the top folders by their folded names),
    // not in the order their files were first told: a real run tells a kept file only once its
    // group is placed, after the duplicates and skipped files met beside it.
    std::vector<std::pair<std::string, const FolderCover*>> keyed;
    // The key is the kind's rank, then the folded name, then the raw name. "Photos" and "photos"
    // therefore sit together in a fixed order, and stable_sort keeps fully equal keys in the order
    // they were met.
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
    // stable_partition keeps the sort order within each half. Example: 350 rows, 10 of them
    // needing attention, put those 10 first, show 290 covered rows after them, and sum the last 50
    // in the line below the table.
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
    // Rows past the limit are only counted, and their files and missing totals feed the line after
    // the table.
    if (i >= COVERAGE_ROWS) {
      ++rest;
      rest_files += cover.files();
      rest_missing += cover.missing;
      continue;
    }
    // The verdict text is markup and is joined unescaped, like the name from cover_name.
    auto [kind, text] = verdict(cover, facts);
    // The "Already in the Clean folder" column is filled from cover.duplicates.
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

}  // namespace

void coverage(std::string& out, const RunTally& tally, const PageFacts& facts) {
  const std::string is = dry(facts) ? "would be" : "is";
  out +=
      "<section id=\"coverage\" aria-labelledby=\"coverage-h\"><h2 id=\"coverage-h\">Is "
      "everything from the source in the Clean folder?</h2>";
  out += "<p>A file " + is + " in the Clean folder when it was " +
         (dry(facts) ? "going to be copied" : "copied") +
         " or is an exact duplicate of a file kept there. Source: " + esc(shown(tally.source())) +
         "</p>";
  // This is written before the table, so an unfinished walk is flagged at the top of the section.
  if (!facts.walked_all)
    out +=
        "<p class=\"result bad\">The run did not finish: the folder it was in is marked, and "
        "folders it never reached are not listed.</p>";
  const std::deque<FolderCover>& tops = tally.tops();
  // With no top folders, the section is a single line and neither table is drawn.
  if (tops.empty()) {
    out += "<p>The run checked no files.</p></section>";
    return;
  }
  std::size_t whole = 0, counted = 0;
  // Folders left out whole, and folders with nothing in them, are not counted. Example: A covered,
  // B with 3 missing, C left out whole and D empty give "1 of 2".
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
  // Top folders are sorted by name; the places below keep the order the tally holds them in.
  cover_table(out, tops, facts, "Each top folder of the source", RowOrder::by_name);
  if (!tally.places().empty()) {
    out += "<h3>Photos libraries and earlier Clean folders in the source</h3>";
    cover_table(out, tally.places(), facts, "Each place, with everything below it");
    // Places beyond those in tally.places() get only this line.
    if (tally.places_not_listed() > 0)
      out += "<p>" + thousands(tally.places_not_listed()) +
             " more were found; their files are counted with their top folders only.</p>";
  }
  out += "</section>";
}

}  // namespace sortwell
