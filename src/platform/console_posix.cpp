/*
 * Writes the standard streams with write(2) and marks a stream closed at its first lasting
 * failure. SIGINT, SIGTERM and SIGHUP become calls of the stored stop handler, while SIGWINCH only
 * raises a flag that terminal_resized takes.
 */
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/console.h"

namespace sortwell {

namespace {

std::atomic<bool> resized{true};
std::atomic<void (*)()> stop_handler{nullptr};
// Indexed by StandardStream's value: output 0, error 1.
std::atomic<bool> stream_open[2] = {true, true};

int descriptor(StandardStream stream) {
  return stream == StandardStream::output ? STDOUT_FILENO : STDERR_FILENO;
}

// The atomic load keeps this usable in a signal handler; a null handler stored does nothing.
void on_stop_signal(int) {
  if (void (*handler)() = stop_handler.load()) handler();
}

void on_resize(int) {
  resized = true;
}

void handle(int signal, void (*handler)(int)) {
  // Flags stay zero, without SA_RESTART, so interrupted writes return EINTR, which write_standard
  // retries.
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

}  // namespace

bool write_standard(StandardStream stream, std::string_view text) {
  std::atomic<bool>& open = stream_open[static_cast<int>(stream)];
  while (open && !text.empty()) {
    ssize_t n = ::write(descriptor(stream), text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) open = false;  // a closed pipe, a closed terminal
    else text.remove_prefix(static_cast<std::size_t>(n));
  }
  return open;
}

bool on_terminal(StandardStream stream) {
  return ::isatty(descriptor(stream));
}

std::size_t terminal_width(StandardStream stream) {
  struct winsize size {};
  if (::ioctl(descriptor(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

bool terminal_resized() {
  // exchange reads and clears in one step, so each resize is reported once.
  return resized.exchange(false);
}

void catch_stop_requests(void (*on_stop)()) {
  stop_handler = on_stop;
  handle(SIGINT, on_stop_signal);
  handle(SIGTERM, on_stop_signal);
  handle(SIGHUP, on_stop_signal);
  handle(SIGWINCH, on_resize);
  // A write into a closed pipe fails with EPIPE instead of ending the program.
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace sortwell
