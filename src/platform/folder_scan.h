// One folder's entries, read the cheap way: each entry's kind from the directory entry itself
// where the file system gives it, and (for a count or a walk) a file's status by one stat
// relative to the open folder, never by its full path and never twice. Subfolders are entries that are
// folders, links to folders included, so a walk can see and refuse them; everything else is a
// file. The count and the walk both list through here, so they agree. Names are raw
// file-system names, in no particular order. Stateless; safe on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace sortwell {

struct ScannedEntry {
  std::string name;  // the raw file-system name
  // A folder, or a link to one; everything else is a file.
  bool is_folder = false;
  // A symbolic link or, on Windows, a directory junction; the entry itself, never followed.
  bool is_link = false;
  // The status of the entry itself (a link is not followed). Absent for folders, when sizes
  // were not asked for, and when it cannot be read.
  std::optional<FileStatus> status;
};

enum class ScanSizes { no, yes };

// Throws std::filesystem::filesystem_error naming the folder when it cannot be listed.
std::vector<ScannedEntry> scan_folder(const std::filesystem::path& folder, ScanSizes sizes);

// Whether the folder holds no entry at all, from its first entry alone: a check that costs the
// same however many files the folder holds. Throws like scan_folder.
bool folder_is_empty(const std::filesystem::path& folder);

// The same entries split for a top-down walk.
struct FolderEntries {
  std::vector<std::string> folders;
  std::vector<std::string> files;
};
FolderEntries list_folder(const std::filesystem::path& folder);

}  // namespace sortwell
