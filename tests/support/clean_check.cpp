/*
 * Hashes every file under each category folder of a Clean folder and notes stray temporary files.
 * Then it checks that the staging folder is empty, runs SQLite's integrity check on each database
 * present, and compares the index's kept rows with the files in both directions. Places are built
 * as the index writes them, so a row and its file compare as plain strings. Every finding is
 * appended to one list rather than stopping at the first, so a test sees everything that is wrong.
 */
#include "support/clean_check.h"

#include <set>

#include "base/names.h"
#include "base/path_bytes.h"
#include "platform/fingerprint.h"
#include "store/kept_index.h"
#include "store/sqlite.h"

namespace sortwell::testing {

namespace fs = std::filesystem;

std::string sha256_of(const fs::path& path) {
  return fingerprint(path).sha256;
}

CleanState check_clean_folder(const fs::path& clean) {
  CleanState state;
  auto problem = [&](std::string text) { state.problems.push_back(std::move(text)); };

  std::set<std::string> files;
  for (const char* category : CATEGORY_FOLDERS) {
    if (!fs::exists(clean / category)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(clean / category)) {
      std::string name = entry.path().filename().string();
      // Checked before the regular-file test, so a leftover temporary with either prefix is
      // reported whatever kind of entry it is.
      if (name.ends_with(".partial") &&
          (name.starts_with(".sortwell-") || name.starts_with(".review-")))
        problem("temporary file left: " + entry.path().string());
      if (!entry.is_regular_file()) continue;
      // As the index stores a place: names in path bytes, joined by "/".
      std::string relative;
      for (const auto& part : entry.path().lexically_relative(clean))
        relative += (relative.empty() ? "" : "/") + path_bytes(part);
      files.insert(relative);
      state.kept[sha256_of(entry.path())].push_back(relative);
    }
  }
  // Only the first two places are named, so three copies of one content still give a single
  // problem.
  for (const auto& [sha, places] : state.kept)
    if (places.size() > 1) problem("kept twice: " + places[0] + " and " + places[1]);

  fs::path staging = clean / "Reports/_unfinished_copies";
  if (fs::exists(staging) && !fs::is_empty(staging))
    problem("the staging folder is not empty: " +
            fs::begin(fs::directory_iterator(staging))->path().string());

  for (const char* name : {INDEX_NAME, "fingerprint_cache.sqlite"}) {
    fs::path path = clean / "Reports" / name;
    if (!fs::exists(path)) continue;
    Database db(path.string());
    Statement check = db.prepare("PRAGMA integrity_check");
    // A check that returns no row leaves the verdict empty, and that counts as a failure too.
    std::string verdict = check.step() ? check.column_text(0) : "";
    if (verdict != "ok") problem(std::string(name) + " fails its integrity check: " + verdict);
  }

  fs::path index = clean / "Reports" / INDEX_NAME;
  if (!fs::exists(index)) {
    if (!files.empty()) problem("kept files but no index");
    return state;
  }
  Database db(index.string());
  // The table's existence is asked first and && stops there when it is absent, so the count never
  // runs against a missing table.
  if (db.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'pending'") > 0 &&
      db.scalar("SELECT count(*) FROM pending") > 0)
    problem("pending rows left after a finished run");
  std::set<std::string> rows;
  Statement select = db.prepare("SELECT sha256, destination FROM kept");
  while (select.step()) {
    std::string sha = select.column_text(0), destination = select.column_text(1);
    rows.insert(destination);
    if (!files.count(destination)) {
      problem("row without its file: " + destination);
      continue;
    }
    auto found = state.kept.find(sha);
    // The row's hash must be the current hash of the file at its own destination, not just of some
    // kept file.
    bool matches =
        found != state.kept.end() &&
        std::find(found->second.begin(), found->second.end(), destination) != found->second.end();
    if (!matches) problem("row whose file has other contents: " + destination);
  }
  for (const auto& file : files)
    if (!rows.count(file)) problem("kept file without its row: " + file);
  return state;
}

}  // namespace sortwell::testing
