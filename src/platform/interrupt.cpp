#include "platform/interrupt.h"

#include <atomic>

namespace sortwell {

namespace {
// Lock-free, so a signal handler may set it.
std::atomic<bool> immediate_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free);
}  // namespace

void request_immediate_stop() {
  immediate_stop = true;
}

void clear_immediate_stop() {
  immediate_stop = false;
}

bool immediate_stop_requested() {
  return immediate_stop;
}

void check_interrupt() {
  if (immediate_stop) throw Interrupted();
}

}  // namespace sortwell
