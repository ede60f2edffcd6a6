// The program's standard output and standard error as a command line uses them, and the user's
// requests to stop it: Ctrl-C (Ctrl-Break too on Windows), and SIGTERM or SIGHUP on POSIX
// systems, or the console window being closed on Windows.
// Text is UTF-8 (paths as their bytes, base/path_bytes.h). On a Windows console it is written as
// UTF-16, whatever the console's code page; into a pipe or a file it goes as it is, everywhere.
#pragma once

#include <cstddef>
#include <string_view>

namespace sortwell {

enum class StandardStream { output, error };

// Writes all of `text`; false when the reader has gone (a closed pipe, a closed terminal), and
// then nothing more is written to that stream. A closed pipe never ends the program.
bool write_standard(StandardStream stream, std::string_view text);

// Whether the stream shows on a terminal (a console on Windows), where a progress line can be
// redrawn in place with "\r" and "\033[K".
bool on_terminal(StandardStream stream);

// The width in columns of the terminal the stream shows on; 80 when unknown.
std::size_t terminal_width(StandardStream stream);

// Whether the terminal's width may have changed since the last call (true at the first call).
bool terminal_resized();

// From now on each stop request of the user calls `on_stop`, which must be safe in a signal
// handler (on Windows it runs on a thread of the system's), instead of ending the program.
void catch_stop_requests(void (*on_stop)());

}  // namespace sortwell
