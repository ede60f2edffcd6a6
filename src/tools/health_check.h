// The health check: every kept file of a Clean folder (or of a backup of one) read again from the
// drive, first byte to last, and its SHA-256 set against the index; the damage check on every
// file that matches; then every file in the category folders that the index does not list.
// It changes no file. In the index it refreshes or clears each row's `kept_size` and
// `kept_mtime_ns` (what a later copy run trusts without reading) and adds the lookup index
// `kept_by_destination`.
//
// `run_health_check` is a job: it runs on the worker thread the front end starts, shares only the
// event queue (it puts) and the stop flag (it reads), and ends with exactly one "done" event.
#pragma once

#include <filesystem>

#include "job/events.h"

namespace sortwell {

inline constexpr const char* HEALTH_REPORT = "health_check.csv";

void run_health_check(const std::filesystem::path& destination, EventQueue& events,
                      const StopFlag& stop);

}  // namespace sortwell
