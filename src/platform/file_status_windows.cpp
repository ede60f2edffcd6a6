// Windows side of a file's status and times, built only on Windows: what a handle tells, in
// the platform layer's own form, and the times set on a copy. Symbolic links and junctions are
// the links; other reparse points are files.
#include "platform/platform.h"

#include <windows.h>

#include <cstdint>

#include "platform/handle_windows.h"
#include "platform/windows_error.h"

namespace sortwell {

namespace {

std::int64_t to_ns(const LARGE_INTEGER& time) {
  return windows_time_to_ns(time.QuadPart);
}

// Splits the 64-bit tick count into the two 32-bit halves FILETIME holds: 0x100000002 gives low 2
// and high 1. The high half is shifted as an unsigned value.
FILETIME to_filetime(std::int64_t ns) {
  std::int64_t ticks = ns_to_windows_time(ns);
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
  t.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
  return t;
}

// Symbolic links and junctions: the reparse points that lead elsewhere. Other reparse points
// (cloud placeholders, deduplicated files) are ordinary files to the user.
bool is_link_tag(DWORD tag) {
  return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

}  // namespace

// The status fails and throws if any of the three queries fails. A reparse point whose tag cannot
// be read counts as a plain file or folder, not a link.
FileStatus status_of_handle(HANDLE handle, const fs::path& path) {
  FILE_BASIC_INFO basic{};
  FILE_STANDARD_INFO standard{};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) ||
      !GetFileInformationByHandle(handle, &info))
    throw_last_error("Cannot read file status", path);
  FileStatus s;
  s.exists = true;
  if (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
        is_link_tag(tag.ReparseTag)) {
      s.is_link = true;
      s.is_junction = tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT;
    }
  }
  // A link is neither folder nor regular file, even a symbolic link to a folder, so callers meet
  // it only through is_link.
  bool folder = (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  s.is_folder = folder && !s.is_link;
  s.is_regular = !folder && !s.is_link;
  // Folders report size 0 whatever EndOfFile holds.
  s.size = folder ? 0 : static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
  s.mtime_ns = to_ns(basic.LastWriteTime);
  s.atime_ns = to_ns(basic.LastAccessTime);
  s.ctime_ns = to_ns(basic.ChangeTime);
  // The volume serial number is taken as the device, so paths on one volume share it.
  s.device = info.dwVolumeSerialNumber;
  return s;
}

namespace {

FileStatus status_of_path(const fs::path& path, DWORD flags, std::error_code& error) {
  // FILE_READ_ATTRIBUTES is all a status needs, and FILE_FLAG_BACKUP_SEMANTICS lets a folder be
  // opened as well as a file.
  Handle handle(
      open_handle(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags));
  if (!handle.valid()) {
    error = windows_error(GetLastError());
    return FileStatus{};
  }
  // A failure reading the handle's status becomes the error code, so the path forms do not throw
  // for it.
  try {
    FileStatus s = status_of_handle(handle.get(), path);
    error.clear();
    return s;
  } catch (const fs::filesystem_error& e) {
    error = e.code();
    return FileStatus{};
  }
}

}  // namespace

// Any error gives 0, the same as an empty file.
std::uint64_t file_size(const fs::path& path) {
  std::error_code error;
  FileStatus st = link_status(path, error);
  return error ? 0 : st.size;
}

// FILE_FLAG_OPEN_REPARSE_POINT opens the link itself, so the status describes the link, not its
// target.
FileStatus link_status(const fs::path& path, std::error_code& error) {
  return status_of_path(path, FILE_FLAG_OPEN_REPARSE_POINT, error);
}

FileStatus followed_status(const fs::path& path, std::error_code& error) {
  // Without that flag the open follows links, and a link to nothing fails with an error.
  return status_of_path(path, 0, error);
}

FileStatus link_status(const fs::path& path) {
  std::error_code ignored;
  return link_status(path, ignored);
}

// Throws on failure, unlike the path forms, which report through an error_code.
FileStatus descriptor_status(void* handle, const fs::path& path_for_errors) {
  return status_of_handle(static_cast<HANDLE>(handle), path_for_errors);
}

void set_file_times(const fs::path& path, std::int64_t atime_ns, std::int64_t mtime_ns,
                    std::error_code& error) {
  // Opening the reparse point sets a link's own times; FILE_WRITE_ATTRIBUTES is the access
  // SetFileTime needs.
  Handle handle(open_handle(path, FILE_WRITE_ATTRIBUTES, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
  FILETIME access = to_filetime(atime_ns), modified = to_filetime(mtime_ns);
  // A null creation time leaves it unchanged. When the open failed, SetFileTime is skipped and
  // GetLastError still holds the open's error.
  if (!handle.valid() || !SetFileTime(handle.get(), nullptr, &access, &modified))
    error = windows_error(GetLastError());
  else
    error.clear();
}

}  // namespace sortwell
