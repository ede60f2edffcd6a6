// Time as the jobs read it: a monotonic clock for intervals and estimates, and the local wall
// clock for the times that reports and summaries show. Stateless; safe on any thread.
#pragma once

#include <ctime>
#include <functional>
#include <string>

namespace sortwell {

// Seconds on a monotonic clock.
double monotonic_seconds();

// Where a job reads monotonic seconds: monotonic_seconds, or a clock a test moves by hand so that
// what depends on time passing is seen without waiting.
using MonotonicClock = std::function<double()>;

// `when` in local time through the C library's time-zone rules; false when the library cannot
// say (a time out of its range: Windows' takes none before 1970).
bool to_local_time(std::time_t when, std::tm& local);

// `when` in local time, formatted with strftime's `format` ("%Y-%m-%d %H:%M:%S").
std::string local_time_text(std::time_t when, const char* format);

}  // namespace sortwell
