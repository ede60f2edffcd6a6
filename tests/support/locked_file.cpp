/*
 * On Windows, opens the file with a share mode of zero, so every other open fails until the
 * destructor closes it. A failed open leaves the handle null and held() false. Elsewhere nothing
 * is opened.
 */
#include "support/locked_file.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace sortwell::testing {

#if defined(_WIN32)

LockedFile::LockedFile(const std::filesystem::path& path) {
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, 0 /* shared with no one */, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) handle_ = handle;
}

LockedFile::~LockedFile() {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
}

#else

LockedFile::LockedFile(const std::filesystem::path&) {}
LockedFile::~LockedFile() = default;

#endif

}  // namespace sortwell::testing
