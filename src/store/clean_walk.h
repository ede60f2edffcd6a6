// The one walk of a Clean folder's files, shared by the health check, the backup, reindex and
// the index's own checks: each folder's files in case-folded name order, then its subfolders in
// the same order, top down. Links to folders are never entered; every entry's status is its
// own, never a link's target. Housekeeping names (".DS_Store", "Thumbs.db" ...) are passed over
// unless a job says otherwise. A folder that cannot be listed is the job's to report or pass
// over. The walk keeps one folder's listing per level on the way down, never the whole tree.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace sortwell {

struct CleanFile {
  std::filesystem::path path;
  std::string relative;  // names below the Clean folder joined by "/", the drive's own bytes
  std::string name;
  std::optional<FileStatus> status;  // absent when it cannot be read
};

// What one job takes from the walk; only `file` must be set.
struct CleanWalk {
  // Each file (anything that is not a folder or a link to one) in walk order.
  std::function<void(const CleanFile&)> file;
  // Whether the file of this name, at this place, is passed over; by default the housekeeping
  // names are.
  std::function<bool(const std::string& name, const std::string& relative)> pass_over;
  // Whether a subfolder (not a link) is entered, by its names below the Clean folder; by
  // default every one is.
  std::function<bool(const std::string& relative)> enter;
  // A folder that cannot be listed; by default passed over without a word.
  std::function<void(const std::filesystem::path& folder, const std::filesystem::filesystem_error&)>
      unlistable;
  // Set, the walk ends before the next folder.
  const std::atomic<bool>* stop = nullptr;
};

// Walks the folder `start` below the Clean folder `clean_io` ("" for the whole Clean folder).
void walk_clean(const std::filesystem::path& clean_io, const std::string& start,
                const CleanWalk& walk);
// Walks the category folders in the order of CATEGORY_FOLDERS: every kept file's place.
void walk_kept_files(const std::filesystem::path& clean_io, const CleanWalk& walk);

}  // namespace sortwell
