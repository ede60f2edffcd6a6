// One folder's entries with what a counting walk needs, read the cheap way: each entry's kind
// from the directory entry itself where the file system gives it, and a file's size by one
// stat relative to the open folder (never by its full path, never twice). Entries are sorted
// into folders and files exactly as `list_folder` sorts them, so a count made from this matches
// a walk made from `list_folder`. Stateless; safe on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sortwell {

struct ScannedEntry {
  std::string name;  // the raw file-system name
  // A folder, or a link to one (as `list_folder` counts them); everything else is a file.
  bool is_folder = false;
  // A symbolic link or, on Windows, a directory junction; the entry itself, never followed.
  bool is_link = false;
  // The size of the entry itself (a link is not followed). Absent for folders, when sizes were
  // not asked for, and when it cannot be read.
  std::optional<std::uint64_t> size;
};

enum class ScanSizes { no, yes };

// Throws std::filesystem::filesystem_error naming the folder when it cannot be listed.
std::vector<ScannedEntry> scan_folder(const std::filesystem::path& folder, ScanSizes sizes);

}  // namespace sortwell
