// What the Windows files of the OS seam share, built only on Windows. Every call takes the long
// form of its path ("\\?\C:\..." or "\\?\UNC\server\share\..."), so paths longer than 260
// characters work without the system's long-path setting. Files are opened sharing reading,
// writing and deletion with other programs, as POSIX systems share them: a file another program
// has open is read all the same, unless that program refused to share it (then the open fails
// with "in use" and the caller writes a problem row).
#pragma once

#include <windows.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "platform/windows_error.h"

namespace sortwell {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

[[noreturn]] inline void throw_last_error(const char* what, const fs::path& path) {
  throw_path_error(what, path, windows_error(GetLastError()));
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE handle_;
};

inline std::wstring io_text(const fs::path& path) {
  return long_path(path).native();
}

inline HANDLE open_handle(const fs::path& path, DWORD access, DWORD disposition, DWORD flags) {
  return CreateFileW(io_text(path).c_str(), access, SHARE_ALL, nullptr, disposition, flags,
                     nullptr);
}

// Writes all of `data`, throwing with `path` when the system refuses.
void write_all(HANDLE handle, const void* data, std::size_t length, const fs::path& path);

// The status of an open handle; throws with `path` when the system does not give it.
FileStatus status_of_handle(HANDLE handle, const fs::path& path);

// The root of the drive holding `folder` ("C:\", "\\server\share\"), empty when it has none.
std::wstring wide_root(const fs::path& folder);

}  // namespace sortwell
