// Windows: a console is written through WriteConsoleW, so that every character shows whatever
// the console's code page; pipes and files get the UTF-8 bytes through WriteFile. The console
// is asked to take "\r\033[K" as a terminal does (virtual terminal processing), and Ctrl-C,
// Ctrl-Break and closing the console reach the program through SetConsoleCtrlHandler. A console
// has no resize signal: its width is asked afresh whenever a progress line asks.
#include <windows.h>

#include <algorithm>
#include <atomic>

#include "base/windows_text.h"
#include "platform/console.h"

namespace sortwell {

namespace {

std::atomic<void (*)()> stop_handler{nullptr};
std::atomic<bool> stream_open[2] = {true, true};

HANDLE handle_of(StandardStream stream) {
  return GetStdHandle(stream == StandardStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      if (void (*handler)() = stop_handler.load()) handler();
      return TRUE;
    case CTRL_CLOSE_EVENT:
      // The system ends the program once this returns, or a few seconds on: the job is asked to
      // stop at once (as by a second Ctrl-C) and given those seconds to close its reports.
      if (void (*handler)() = stop_handler.load()) {
        handler();
        handler();
        Sleep(INFINITE);
      }
      return TRUE;
    default:
      return FALSE;
  }
}

bool write_console(HANDLE handle, std::string_view text) {
  std::u16string wide = utf16_of_wtf8(text);
  const auto* data = reinterpret_cast<const wchar_t*>(wide.data());
  std::size_t left = wide.size();
  while (left > 0) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 16 * 1024));
    DWORD written = 0;
    if (!WriteConsoleW(handle, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    left -= written;
  }
  return true;
}

bool write_file(HANDLE handle, std::string_view text) {
  while (!text.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1 << 20));
    DWORD written = 0;
    if (!WriteFile(handle, text.data(), chunk, &written, nullptr)) return false;
    text.remove_prefix(written);
  }
  return true;
}

}  // namespace

bool write_standard(StandardStream stream, std::string_view text) {
  std::atomic<bool>& open = stream_open[static_cast<int>(stream)];
  if (!open || text.empty()) return open;
  HANDLE handle = handle_of(stream);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return open = false;
  if (!(is_console(handle) ? write_console(handle, text) : write_file(handle, text)))
    open = false;  // a closed pipe, a console gone
  return open;
}

bool on_terminal(StandardStream stream) {
  HANDLE handle = handle_of(stream);
  if (!is_console(handle)) return false;
  // "\r\033[K" redraws the line only where the console takes terminal sequences.
  DWORD mode = 0;
  GetConsoleMode(handle, &mode);
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
         SetConsoleMode(handle, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

std::size_t terminal_width(StandardStream stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(handle_of(stream), &info)) {
    int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return static_cast<std::size_t>(columns);
  }
  return 80;
}

bool terminal_resized() {
  return true;
}

void catch_stop_requests(void (*on_stop)()) {
  stop_handler = on_stop;
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

}  // namespace sortwell
