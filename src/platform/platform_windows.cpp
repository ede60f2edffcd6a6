// Windows side of the drive queries: cluster size, free space and the file system's name. Built
// only on Windows, where it stands in for the statvfs and statfs calls of platform_posix.cpp.
#include "platform/platform.h"

#include <windows.h>

#include <cwctype>
#include <string>

namespace sortwell {

namespace {

std::wstring wide_root(const fs::path& folder) {
  std::string root = windows_drive_root(folder.string());
  return root.empty() ? std::wstring() : fs::path(root).wstring();
}

}  // namespace

std::uint64_t windows_cluster_size(const fs::path& folder) {
  std::wstring root = wide_root(folder);
  if (root.empty()) return 0;
  DWORD sectors_per_cluster = 0, bytes_per_sector = 0, free_clusters = 0, total_clusters = 0;
  if (!GetDiskFreeSpaceW(root.c_str(), &sectors_per_cluster, &bytes_per_sector, &free_clusters,
                         &total_clusters))
    return 0;
  return static_cast<std::uint64_t>(sectors_per_cluster) * bytes_per_sector;
}

// Every drive Windows mounts gives its size to GetDiskFreeSpaceExW.
bool tells_free_space(const fs::path&) {
  return true;
}

std::uint64_t reported_allocation_unit(const fs::path& folder) {
  return windows_cluster_size(folder);
}

DriveLimit drive_limit(const fs::path& folder) {
  std::wstring root = wide_root(folder);
  wchar_t name[MAX_PATH + 1] = {};
  if (root.empty() || !GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr,
                                             name, MAX_PATH + 1))
    return {};
  std::wstring format(name);
  for (auto& c : format) c = static_cast<wchar_t>(std::towupper(c));
  // "FAT", "FAT12", "FAT16" and "FAT32" keep a file's size in 32 bits; "exFAT" does not.
  if (format.starts_with(L"FAT")) return {"FAT32", FAT_LARGEST_FILE};
  return {};
}

}  // namespace sortwell
