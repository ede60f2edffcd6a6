// `sortwell reindex`: the way back for a Clean folder whose index is damaged or lost. It moves
// the old index (and a damaged fingerprint memory) aside, never deleting them, reads every file
// of the category folders from the drive in a fixed order, and writes a fresh index with one
// row per SHA-256, naming the first file that has it. Files with the same contents as one
// already indexed, and files that cannot be read, are listed in reindex.csv and left where
// they are. Runs on the job's worker thread through the tools' frame.
#pragma once

#include <filesystem>

#include "job/events.h"

namespace sortwell {

void run_reindex(const std::filesystem::path& destination, EventQueue& events,
                 const StopFlag& stop);

}  // namespace sortwell
