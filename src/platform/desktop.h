// What the desktop window asks of the operating system beyond files: that the computer does not
// fall asleep while a job runs, and that a folder or a report page is opened as a double-click
// would open it. One
// implementation per system family (desktop_posix.cpp, desktop_windows.cpp); a request that a
// system does not have gives absent or false there and does nothing.
//
// Every call here is made on the window's thread. That matters on Windows, where the execution
// state belongs to the thread that set it, so it must be set and cleared on one long-lived
// thread. Failures are reported only as results: nothing is printed or thrown.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sortwell {

// macOS: starts `caffeinate -i -w PID`, PID being this program's, with its output discarded.
// "-i" keeps the system from sleeping while idle (the display may still sleep); "-w" ends the
// command by itself when this program ends, even after a crash, so the request never outlives
// us. Gives its process id; absent when it could not be started, and on other systems.
std::optional<int> start_caffeinate();
// Ends a process that start_caffeinate started.
void end_caffeinate(int pid);

// Windows: SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED), the same request as
// caffeinate's "-i". Whether the system took it; false on other systems.
bool set_system_required();
// Windows: SetThreadExecutionState(ES_CONTINUOUS) alone, which clears that request. Whether the
// system took it; false on other systems.
bool clear_system_required();

#if defined(_WIN32) || defined(__APPLE__)
// Hands `path` to the system as a double-click would: a folder is shown in the file manager, a
// page opened in the default browser. On Windows the shell's default action (ShellExecuteExW);
// on macOS the command `open` with the path as its only argument, waited for, its exit status
// not looked at. The system's error text when it refused; absent when the path was handed over.
// (Elsewhere the window asks its toolkit's desktop services.)
std::optional<std::string> open_in_desktop(const std::filesystem::path& path);
#endif

#if !defined(_WIN32)
// Starts `command` (its first word looked up on PATH) with standard input, output and error on
// /dev/null. Its process id, or absent when it could not be started.
std::optional<int> start_quiet_process(const std::vector<std::string>& command);
// Asks such a process to end (SIGTERM) and reaps it, so no zombie is left behind. Its end is
// waited for: a process that ignores SIGTERM is killed after a second.
void end_quiet_process(int pid);
#endif

}  // namespace sortwell
