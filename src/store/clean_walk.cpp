/*
 * Walks the folders below a Clean folder top down, using a stack of folders still to walk instead
 * of recursion. Each popped folder is listed with sizes and sorted by case-folded name. Its files
 * go to `walk.file`, then its subfolders are pushed in reverse, so the first in order is walked
 * next. `walk_kept_files` runs one walk per category folder and stops between them when asked.
 */
#include "store/clean_walk.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/names.h"
#include "base/path_bytes.h"
#include "base/unicode.h"
#include "platform/folder_scan.h"
#include "store/clean_path.h"

namespace sortwell {

namespace fs = std::filesystem;

namespace {

// "" is the Clean folder itself, so its direct children carry no leading "/".
std::string below(const std::string& relative, const std::string& name) {
  return relative.empty() ? name : relative + "/" + name;
}

// The entries in `folded_less` order, each name folded once.
void sort_entries(std::vector<ScannedEntry>& entries) {
  std::vector<std::pair<std::string, ScannedEntry>> keyed;
  keyed.reserve(entries.size());
  for (ScannedEntry& entry : entries) keyed.emplace_back(fold_case(entry.name), std::move(entry));
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    // Names that fold alike are ordered by their own bytes, so the order is the same on every run.
    return a.first != b.first ? a.first < b.first : a.second.name < b.second.name;
  });
  // `keyed` holds every entry, moved, so `entries` keeps its size and is overwritten slot by slot.
  for (std::size_t i = 0; i < keyed.size(); ++i) entries[i] = std::move(keyed[i].second);
}

}  // namespace

void walk_clean(const fs::path& clean_io, const std::string& start, const CleanWalk& walk) {
  // Folders still to walk, the next one last.
  std::vector<std::pair<fs::path, std::string>> to_walk;
  to_walk.emplace_back(join_names(clean_io, start), start);
  while (!to_walk.empty()) {
    if (walk.stop && *walk.stop) return;
    auto [folder, relative] = std::move(to_walk.back());
    to_walk.pop_back();
    std::vector<ScannedEntry> entries;
    try {
      entries = scan_folder(folder, ScanSizes::yes);
    } catch (const fs::filesystem_error& error) {
      if (walk.unlistable) walk.unlistable(folder, error);
      continue;
    }
    sort_entries(entries);
    for (ScannedEntry& entry : entries) {
      if (entry.is_folder) continue;
      std::string at = below(relative, entry.name);
      if (walk.pass_over ? walk.pass_over(entry.name, at) : is_housekeeping(entry.name)) continue;
      walk.file(CleanFile{child_path(folder, entry.name), std::move(at), entry.name, entry.status});
    }
    // Subfolders are pushed last to first so the stack pops them in sorted order: A, B, C go on as
    // C, B, A, and A is walked next.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
      if (!entry->is_folder || entry->is_link) continue;
      std::string at = below(relative, entry->name);
      // A folder refused here is skipped along with everything below it.
      if (walk.enter && !walk.enter(at)) continue;
      to_walk.emplace_back(child_path(folder, entry->name), std::move(at));
    }
  }
}

void walk_kept_files(const fs::path& clean_io, const CleanWalk& walk) {
  for (const char* category : CATEGORY_FOLDERS) {
    if (walk.stop && *walk.stop) return;
    walk_clean(clean_io, category, walk);
  }
}

}  // namespace sortwell
