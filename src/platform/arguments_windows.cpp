#include "platform/arguments.h"

// windows.h before shellapi.h, which needs its types.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "base/windows_text.h"

namespace sortwell {

std::vector<std::string> program_arguments(int, char**) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (!words) return arguments;
  for (int i = 1; i < count; ++i) {
    std::wstring word(words[i]);
    arguments.push_back(wtf8_of_utf16(
        std::u16string_view(reinterpret_cast<const char16_t*>(word.data()), word.size())));
  }
  LocalFree(words);
  return arguments;
}

}  // namespace sortwell
