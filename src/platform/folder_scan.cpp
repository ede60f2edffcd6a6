/*
 * Splits one scan of a folder, taken without sizes, into subfolder names and file names; links to
 * folders count as folders.
 */
#include "platform/folder_scan.h"

namespace sortwell {

FolderEntries list_folder(const std::filesystem::path& folder) {
  FolderEntries entries;
  for (ScannedEntry& entry : scan_folder(folder, ScanSizes::no))
    (entry.is_folder ? entries.folders : entries.files).push_back(std::move(entry.name));
  return entries;
}

}  // namespace sortwell
