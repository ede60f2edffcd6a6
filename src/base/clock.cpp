/*
 * Reads the steady clock as seconds, and converts a time_t to local time through each platform's
 * reentrant call, so no shared static tm is used.
 */
#include "base/clock.h"

#include <time.h>

#include <chrono>

namespace sortwell {

double monotonic_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool to_local_time(std::time_t when, std::tm& local) {
#if defined(_WIN32)
  return localtime_s(&local, &when) == 0;
#else
  return localtime_r(&when, &local) != nullptr;
#endif
}

std::string local_time_text(std::time_t when, const char* format) {
  std::tm local{};
  to_local_time(when, local);
  char text[64];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

}  // namespace sortwell
