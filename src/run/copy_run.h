// The copy run: the job that puts one verified copy of every unique file of a source into a
// Clean folder (or, as a dry run, only says what it would do). `run_job` runs on a worker
// thread started by the front end; it shares only the event queue (it puts) and the stop flag
// (it reads). It never throws: every way it can end becomes a result text in one "done" event.
#pragma once

#include <filesystem>

#include "job/events.h"

namespace sortwell {

enum class RunMode { copy, dry_run };
enum class Reread { no, yes };

void run_job(const std::filesystem::path& source, const std::filesystem::path& destination,
             RunMode mode, EventQueue& events, const StopFlag& stop, Reread reread = Reread::no);

}  // namespace sortwell
