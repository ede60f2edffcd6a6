/*
 * Splits lines out of pending_, asking the system's receive for more until the deadline.
 */
#include "platform/child_process.h"

namespace sortwell {

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds wait) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Each pass recomputes the wait left, so early returns from receive never stretch the total
    // past `wait`.
    if (left.count() <= 0 || !receive(left)) return std::nullopt;
  }
}

}  // namespace sortwell
