// report.html's lists: where the duplicates came from, the problems and files to look at
// grouped by reason, and the Clean folder's folders the run added to.
#include <algorithm>
#include <string>
#include <vector>

#include "base/text.h"
#include "run/report_page_parts.h"

namespace sortwell {

namespace {

// Rows of the Clean-folder table shown before the rest are summed up in a line.
constexpr std::size_t ADDED_ROWS = 400;
// The number of folder pairs the duplicates table asks the tally for; the caption states how many
// actually came back.
constexpr std::size_t TOP_PAIRS = 20;

// Writes one block per reason: a heading with the total, then each group's reason, count and first
// rows. Paths are shown below the source and, when with_kept holds and a row has a second field,
// below the Clean folder after an arrow. A group with more files than first rows ends with a count
// of the rest that points at report.
void groups(std::string& out, const RunTally& tally, const std::string& title,
            const GroupedRows& rows, const std::string& report, const std::string& none,
            bool with_kept) {
  const std::string source = shown(tally.source()), clean = shown(tally.destination());
  out += "<h3>" + esc(title) + ": " + thousands(rows.total()) + "</h3>";
  // A total of zero prints only the none text, skipping the groups and the line for other reasons.
  if (rows.total() == 0) {
    out += "<p>" + esc(none) + "</p>";
    return;
  }
  for (const RowGroup& group : rows.groups) {
    out += "<div class=\"group\"><h4>" + esc(group.reason) + "</h4><p class=\"muted\">" +
           thousands(group.count) + (group.count == 1 ? " file" : " files") + "</p>";
    out += "<ul class=\"rows\">";
    for (const auto& row : group.first_rows) {
      // row.at(0) throws std::out_of_range on an empty row rather than reading past it.
      out += "<li>" + esc(below(source, row.at(0)));
      if (with_kept && row.size() > 1)
        out += " <span class=\"muted\">&rarr; " + esc(below(clean, row[1])) + "</span>";
      out += "</li>";
    }
    out += "</ul>";
    // Example: a count of 25 with 10 first rows gives "and 15 more in" the report.
    if (group.count > group.first_rows.size())
      out += "<p class=\"muted\">and " + thousands(group.count - group.first_rows.size()) +
             " more in " + csv_link(report) + "</p>";
    out += "</div>";
  }
  if (rows.other > 0)
    out += "<p>" + thousands(rows.other) + " more for other reasons, listed in " +
           csv_link(report) + ".</p>";
}

}  // namespace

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
  // most starts at 1, so the width division never divides by zero.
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
    // A pair within one folder reads "the same folder" rather than repeating the name.
    const std::string kept = pair.found_in == pair.kept_from
                                 ? "the same folder"
                                 : source_folder_text(tally, pair.kept_from);
    // The bar is scaled to 120 px for the largest pair: most 300 and files 75 give 30 px. The 2 px
    // floor keeps the smallest pair visible.
    const int width = static_cast<int>(pair.files * 120 / most);
    out += "<tr><td>" + esc(found) + "</td><td>" + esc(kept) + "</td><td class=\"n\">" +
           thousands(pair.files) + "</td><td class=\"n\">" + size_text(pair.bytes) +
           "</td><td aria-hidden=\"true\"><span class=\"share\" style=\"width:" +
           std::to_string(std::max(width, 2)) + "px\"></span></td></tr>";
  }
  out += "</tbody></table>";
  const FolderPair& other = tally.other_pairs();
  // other_pairs() holds the files of pairs the tally counted together past MAX_FOLDER_PAIRS; this
  // line is shown only when it has any.
  if (other.files > 0)
    out += "<p>Another " + thousands(other.files) + " duplicates (" + size_text(other.bytes) +
           ") came from pairs of folders that shared only a few files; past " +
           thousands(RunTally::MAX_FOLDER_PAIRS) +
           " pairs those are counted together, so the figures above may be a little low.</p>";
  out += "<p>Every duplicate is listed in " + csv_link("duplicates.csv") + ".</p></section>";
}

void to_look_at(std::string& out, const RunTally& tally, const PageFacts& facts) {
  out +=
      "<section id=\"look\" aria-labelledby=\"look-h\"><h2 id=\"look-h\">Problems and files "
      "to look at</h2><p class=\"muted\">Files below the source folder, and (after the arrow) "
      "where they " +
      std::string(dry(facts) ? "would go" : "went") + " below the Clean folder.</p>";
  // The arrow to the Clean folder is drawn for damaged files, long videos and type warnings.
  // Problems and skips are passed with_kept false and show the source path only.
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
  // rest starts from added_elsewhere() and then takes every row past ADDED_ROWS, so the closing
  // line sums both.
  FolderAdded rest = tally.added_elsewhere();
  for (const auto& [folder, count] : folders) {
    // With the post-increment, exactly the first ADDED_ROWS folders are listed: with 410 folders,
    // folders 401 to 410 go into rest.
    if (listed++ >= ADDED_ROWS) {
      rest.files += count.files;
      rest.bytes += count.bytes;
      continue;
    }
    // The empty key is the Clean folder itself; it is named in words and never linked.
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

}  // namespace sortwell
