// Windows side of the desktop requests: the thread's execution state keeps the computer awake,
// and the shell's default action shows a folder or opens a page. Built only on Windows.
#include "platform/desktop.h"

// windows.h before shellapi.h, which needs its types.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <system_error>

namespace sortwell {

std::optional<int> start_caffeinate() {
  return std::nullopt;
}

void end_caffeinate(int) {}

bool set_system_required() {
  return SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;
}

bool clear_system_required() {
  return SetThreadExecutionState(ES_CONTINUOUS) != 0;
}

std::optional<std::string> open_in_desktop(const std::filesystem::path& path) {
  // The plain form: the shell does not take "\\?\" paths.
  std::wstring text = path.wstring();
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_FLAG_NO_UI;
  info.lpFile = text.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info)) return std::nullopt;
  return std::system_category().message(static_cast<int>(GetLastError()));
}

}  // namespace sortwell
