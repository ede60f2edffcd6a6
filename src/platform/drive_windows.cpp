// Windows side of what a drive tells, built only on Windows: whether a folder may be written,
// flushing the drive, free space, the cluster size, the FAT file-size limit, and whether names
// that differ only in case are one name.
//
// What the calls guarantee:
// - sync_drive flushes the whole volume where the system allows it (it asks for administrator
//   rights); otherwise the folder itself, which on NTFS writes out its entries. Every file's
//   data was flushed on its own before.
#include "platform/platform.h"

#include <windows.h>

#include <atomic>
#include <cwctype>
#include <string>

#include "platform/handle_windows.h"
#include "platform/windows_error.h"

namespace sortwell {

std::wstring wide_root(const fs::path& folder) {
  std::error_code ignored;
  fs::path absolute = fs::absolute(folder, ignored);
  std::string root = windows_drive_root(path_bytes(absolute.empty() ? folder : absolute));
  return root.empty() ? std::wstring() : path_of_bytes(root).native();
}

std::error_code write_probe(const fs::path& folder) {
  static std::atomic<unsigned> count{0};
  fs::path probe = folder / (".sortwell-write-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(count++));
  Handle handle(open_handle(probe, GENERIC_WRITE, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE));
  if (!handle.valid()) return windows_error(GetLastError());
  return {};
}

void sync_drive(const fs::path& path) {
  std::wstring root = wide_root(path);
  if (root.size() == 3 && root[1] == L':') {
    std::wstring volume = L"\\\\.\\" + root.substr(0, 2);
    Handle handle(CreateFileW(volume.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr));
    if (handle.valid() && FlushFileBuffers(handle.get())) return;
  }
  Handle folder(open_handle(path, GENERIC_WRITE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
  if (!folder.valid()) throw_last_error("Cannot open folder", path);
  // A folder's handle cannot be flushed on every file system (FAT); its files were.
  if (!FlushFileBuffers(folder.get()) && GetLastError() != ERROR_ACCESS_DENIED &&
      GetLastError() != ERROR_INVALID_FUNCTION)
    throw_last_error("Cannot flush the drive", path);
}

std::uint64_t free_space(const fs::path& path) {
  ULARGE_INTEGER available{};
  // The folder itself, not its root: quotas and mounted folders count.
  fs::path folder = link_status(path).is_folder ? path : path.parent_path();
  if (!GetDiskFreeSpaceExW(io_text(folder).c_str(), &available, nullptr, nullptr))
    throw_last_error("Cannot read free space", path);
  return available.QuadPart;
}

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

std::int64_t time_unit_ns(const fs::path& folder) {
  std::wstring root = wide_root(folder);
  wchar_t name[MAX_PATH + 1] = {};
  if (root.empty() || !GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr,
                                             name, MAX_PATH + 1))
    return FAT_TIME_UNIT_NS;
  std::wstring format(name);
  for (auto& c : format) c = static_cast<wchar_t>(std::towupper(c));
  if (format.starts_with(L"FAT")) return FAT_TIME_UNIT_NS;
  if (format == L"EXFAT") return 10'000'000;
  return 100;  // NTFS and ReFS: the system's own unit
}

bool names_fold_case(const fs::path&) {
  // Win32's own calls compare names case-insensitively on every drive, whatever the volume's
  // flags say; only a folder marked case-sensitive for Linux programs differs, and no Clean
  // folder is made in one.
  return true;
}

}  // namespace sortwell
