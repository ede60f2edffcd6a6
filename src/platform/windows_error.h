// Windows' error numbers in the form the rest of the program compares: the POSIX error kinds
// (std::errc, generic category) for the failures the program tells apart, the system's own
// number and message for the rest. Windows only; inside src/platform.
#pragma once

#include <filesystem>
#include <system_error>

#include "base/windows_text.h"

namespace sortwell {

// GetLastError()'s number as an error code.
std::error_code windows_error(unsigned long code);

// Throws fs::filesystem_error for `path`. A name with half a UTF-16 pair cannot be turned into
// the narrow text that the error's message is built from; such a path is named by its readable
// form instead of ending in a conversion error that hides the real one.
[[noreturn]] void throw_path_error(const char* what, const std::filesystem::path& path,
                                   std::error_code code);

// Whether the path's last name holds a character Windows refuses in names (":", "?", "*", ...).
// Only a drive written from Linux holds such names. Opened, ":" would name a stream of another
// file ("a:b.jpg": the stream "b.jpg" of "a") and "?" a pattern, so they are refused
// (ERROR_INVALID_NAME) before they are opened.
bool name_windows_refuses(const std::filesystem::path& path);

// A POSIX error number as the Windows error that stands for it (for the test seam that makes a
// call fail with an errno).
unsigned long errno_to_windows(int error);

// Text between the UTF-16 the system takes and gives and the bytes we store.
inline std::string wtf8_of_utf16(const std::wstring& text) {
  return wtf8_of_utf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}
inline std::wstring wide_of_wtf8(std::string_view bytes) {
  std::u16string text = utf16_of_wtf8(bytes);
  return std::wstring(text.begin(), text.end());
}

}  // namespace sortwell
