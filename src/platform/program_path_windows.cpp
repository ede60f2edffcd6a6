// Windows side of the running program's own path, built only on Windows.
#include "platform/platform.h"

#include <windows.h>

#include <string>

#include "platform/windows_error.h"

namespace sortwell {

fs::path own_program_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0)
      throw fs::filesystem_error("Cannot find the running program", windows_error(GetLastError()));
    if (n < buffer.size()) {
      buffer.resize(n);
      return fs::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace sortwell
