// Runs the real copy run (`run_job`) on the test's thread and gathers what it sent, and reads
// its CSV reports back. For tests that check a whole run's outcome.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "job/events.h"
#include "run/copy_run.h"

namespace sortwell::testing {

using Rows = std::vector<std::vector<std::string>>;

// The data rows of a report, checking its form on the way: a byte-order mark, CRLF line ends,
// fields quoted where needed with inner quotes doubled. The header row is left out.
Rows read_csv(const std::filesystem::path& path);

struct RunOutcome {
  std::string done;
  std::vector<std::string> messages;
  std::filesystem::path report_folder;
  int progress_events = 0;
  int done_events = 0;

  Rows rows(const std::string& report) const { return read_csv(report_folder / report); }
  std::string summary() const;
  bool said(const std::string& line) const;
};

// Everything a job has put on `events` so far.
RunOutcome gather_outcome(EventQueue& events);

// A row of the coverage tables of report.html: its class ("whole", "missing", "left",
// "unfinished", "empty"), the folder's name below the source as text, and what it says.
struct CoverRow {
  std::string kind;
  std::string name;
  std::string text;
};

// What report.html says of each top folder, held against the run's CSV reports: a folder said
// to be whole has no row in errors.csv and no skipped photo or video below it; one said to miss
// files has at least one such row.
void expect_coverage_matches_reports(const std::vector<CoverRow>& rows,
                                     const std::filesystem::path& source,
                                     const std::filesystem::path& report_folder);

// Makes the Clean folder (as the front ends do) and runs one copy run to its end.
RunOutcome run_copy(const std::filesystem::path& source, const std::filesystem::path& clean,
                    RunMode mode = RunMode::copy, Reread reread = Reread::no,
                    const StopFlag* stop = nullptr,
                    OpenArchives open_archives = OpenArchives::takeout);

}  // namespace sortwell::testing
