// Windows side of the folder listing. The entries come from the folder's own handle
// (GetFileInformationByHandleEx with FileIdBothDirectoryInfo, many entries per call) rather
// than FindFirstFileExW, because only this form carries each file's change time: a file's status
// from the listing must equal the status its opened File reads (size, modification and change
// time), or every file would look changed since its listing.
// Symbolic links and junctions are reported as links, with is_folder for those that stand for a
// folder, and never followed; hidden and system files are listed like any other.
#include "platform/folder_scan.h"

#include <windows.h>

#include <cstring>
#include <system_error>
#include <vector>

#include "platform/drive_watch.h"
#include "platform/windows_error.h"

namespace sortwell {

namespace {

// Room for many entries per call; each is about 100 bytes and its name.
constexpr std::size_t LISTING_BUFFER = 64 * 1024;

[[noreturn]] void fail(const char* what, const std::filesystem::path& folder,
                       std::error_code code) {
  throw_path_error(what, folder, code);
}

}  // namespace

std::vector<ScannedEntry> scan_folder(const std::filesystem::path& folder, ScanSizes sizes) {
  if (int refused = watch_listing(folder))
    fail("Cannot open folder", folder, std::error_code(refused, std::generic_category()));
  if (name_windows_refuses(folder))
    fail("Cannot open folder", folder, windows_error(ERROR_INVALID_NAME));
  HANDLE handle = CreateFileW(long_path(folder).c_str(), FILE_LIST_DIRECTORY,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    fail("Cannot open folder", folder, windows_error(GetLastError()));
  struct Closer {
    HANDLE handle;
    ~Closer() { CloseHandle(handle); }
  } closer{handle};

  BY_HANDLE_FILE_INFORMATION own{};
  GetFileInformationByHandle(handle, &own);
  const bool want_size = sizes == ScanSizes::yes;
  // FILE_ID_BOTH_DIR_INFO records are 8-byte aligned within the buffer.
  std::vector<std::uint64_t> buffer(LISTING_BUFFER / sizeof(std::uint64_t));
  std::vector<ScannedEntry> entries;
  for (bool first = true;; first = false) {
    if (!GetFileInformationByHandleEx(
            handle, first ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo, buffer.data(),
            static_cast<DWORD>(LISTING_BUFFER))) {
      DWORD error = GetLastError();
      if (error == ERROR_NO_MORE_FILES) break;
      // An empty folder on some file systems.
      if (first && error == ERROR_FILE_NOT_FOUND) break;
      fail("Cannot read folder", folder, windows_error(error));
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    for (std::size_t at = 0;;) {
      const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes + at);
      std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        ScannedEntry& scanned = entries.emplace_back();
        scanned.name = wtf8_of_utf16(name);
        const DWORD attributes = info->FileAttributes;
        const bool folder_kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // For a reparse point the listing gives its tag where extended attributes would be.
        const bool link =
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
            (info->EaSize == IO_REPARSE_TAG_SYMLINK || info->EaSize == IO_REPARSE_TAG_MOUNT_POINT);
        scanned.is_link = link;
        // A link to a folder is a folder's link on Windows itself (it has the folder attribute).
        scanned.is_folder = folder_kind;
        if (!folder_kind && want_size) {
          FileStatus status;
          status.exists = true;
          status.is_link = link;
          status.is_junction = link && info->EaSize == IO_REPARSE_TAG_MOUNT_POINT;
          status.is_regular = !link;
          status.size = static_cast<std::uint64_t>(info->EndOfFile.QuadPart);
          status.mtime_ns = windows_time_to_ns(info->LastWriteTime.QuadPart);
          status.atime_ns = windows_time_to_ns(info->LastAccessTime.QuadPart);
          status.ctime_ns = windows_time_to_ns(info->ChangeTime.QuadPart);
          status.device = own.dwVolumeSerialNumber;
          scanned.status = status;
        }
      }
      if (info->NextEntryOffset == 0) break;
      at += info->NextEntryOffset;
    }
  }
  return entries;
}

bool folder_is_empty(const std::filesystem::path& folder) {
  if (int refused = watch_peeking(folder))
    fail("Cannot open folder", folder, std::error_code(refused, std::generic_category()));
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW((long_path(folder) / L"*").c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // Not even "." : a drive's empty root.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return true;
    fail("Cannot open folder", folder, windows_error(error));
  }
  struct Closer {
    HANDLE handle;
    ~Closer() { FindClose(handle); }
  } closer{search};
  // At most "." and ".." come before the first real entry.
  for (;;) {
    if (std::wcscmp(found.cFileName, L".") != 0 && std::wcscmp(found.cFileName, L"..") != 0)
      return false;
    if (!FindNextFileW(search, &found)) {
      DWORD error = GetLastError();
      if (error == ERROR_NO_MORE_FILES) return true;
      fail("Cannot read folder", folder, windows_error(error));
    }
  }
}

}  // namespace sortwell
