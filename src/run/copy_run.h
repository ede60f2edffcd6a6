// The copy run: the job that puts one verified copy of every unique file of a source into a
// Clean folder (or, as a dry run, only says what it would do). `run_job` runs on a worker thread
// started by the front end; it shares only the event queue (it puts), the stop flag (it reads)
// and the front end's IndexChecks (what the front end's own check of the Clean folder's index
// found, so that an unchanged index is read through once). It never throws: every way it can
// end becomes one "done" event with its outcome.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "job/events.h"
#include "source/archive_role.h"
#include "store/index_checks.h"

namespace sortwell {

enum class RunMode { copy, dry_run };
enum class Reread { no, yes };
// Whether the files ahead are read and hashed on threads of their own while the run decides
// the file in hand, or each file is read when the run reaches it. Both give the same reports.
enum class ReadAheadMode { threads, none };

void run_job(const std::filesystem::path& source, const std::filesystem::path& destination,
             RunMode mode, EventQueue& events, const StopFlag& stop, IndexChecks& checks,
             Reread reread = Reread::no, ReadAheadMode read_ahead = ReadAheadMode::threads,
             OpenArchives open_archives = OpenArchives::takeout);

// Why a copy run cannot start with these folders (absolute, as the user chose them), in one
// sentence; absent when it can. The front ends ask before they make the Clean folder and start
// the run, with the `checks` they then hand to the run; the run asks again about the Clean
// folder's index itself.
std::optional<std::string> copy_refusal(const std::filesystem::path& source,
                                        const std::filesystem::path& destination,
                                        IndexChecks& checks);

// Why the Clean folder (which exists) cannot take the run's files: a small file of a unique
// name cannot be made and removed in it. Absent when it can.
std::optional<std::string> unwritable_refusal(const std::filesystem::path& destination);

}  // namespace sortwell
