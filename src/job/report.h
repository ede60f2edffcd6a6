// A job's report folder inside a Clean folder's "Reports" and the plain-text summary it leaves
// there. The folder is named by the run id (the job's start time and six random hex digits) and
// the job's suffix (`report_suffix`, base/names.h). Called on the job's thread.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sortwell {

// "%Y%m%d_%H%M%S", "_" and the first 6 hex digits of a random UUID, for `started` in local time.
std::string new_run_id(std::time_t started);

// Writes `text` into a new or emptied file at `path`, flushed to the drive. Throws
// fs::filesystem_error ("Cannot write {name}") when any of it fails.
void write_report_file(const std::filesystem::path& path, std::string_view text);

// A job's summary.txt: its head (what ran, on what, when) and its outcome, from the "Result: "
// line on, which the front end's log shows as well when the job ends.
struct Summary {
  std::vector<std::string> head;
  std::vector<std::string> outcome;  // the "Result: " line first

  std::vector<std::string> lines() const;
};

// Writes summary.txt into `folder`: UTF-8 with a byte-order mark, each line followed by the
// platform's line end, flushed to the drive. Throws fs::filesystem_error when any of it fails.
void write_summary(const std::filesystem::path& folder, const Summary& summary);

}  // namespace sortwell
