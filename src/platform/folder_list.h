// One folder's entries, split the way a top-down walk needs them: subfolders (entries that are
// folders, links to folders included, so the caller can see and refuse them) and everything
// else. Names are raw file-system names, in no particular order.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace sortwell {

struct FolderEntries {
  std::vector<std::string> folders;
  std::vector<std::string> files;
};

// Throws std::filesystem::filesystem_error naming the folder when it cannot be listed.
FolderEntries list_folder(const std::filesystem::path& folder);

}  // namespace sortwell
