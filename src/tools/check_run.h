// The frame that the Clean-folder tools (health check, reindex, backup, similar photos) share:
// the run id and report folder, the Clean folder's index opened with its lock, the tool's CSV
// reports, throttled progress, and at the end summary.txt, the closing log lines and "done".
// Each tool makes one CheckRun first, on its worker thread, and calls `finish` exactly once,
// last, whatever happened in between. The index connection that `start` gives belongs to the
// tool, which closes it before `finish`.
#pragma once

#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/names.h"
#include "base/version.h"
#include "job/csv_writer.h"
#include "job/events.h"
#include "job/meter.h"
#include "store/sqlite.h"

namespace sortwell {

inline constexpr const char* APP_TITLE = NAME_AND_VERSION;
inline constexpr const char* NOT_FILLED_YET =
    "This folder has not been filled by Sortwell yet, so there is nothing to check. Choose the "
    "Clean folder itself.";
inline constexpr const char* NOTHING_CHANGED =
    "Nothing in the Clean folder was moved, changed or deleted.";

class CheckRun {
 public:
  // Touches no file. `clock` times the progress records, the meter's time left and the time
  // taken.
  CheckRun(const std::filesystem::path& destination, EventQueue& events, std::string label,
           MonotonicClock clock = monotonic_seconds);

  void notify(const std::string& text);

  // Makes the report folder (the run id and the suffix of `kind`) and opens the index, locked
  // and settled.
  // CannotStart (NOT_FILLED_YET) when the folder holds no index: nothing is made. RunAborted
  // when it is in use, CannotStart when it is damaged; the report folder then stays, for
  // summary.txt.
  std::unique_ptr<Database> start(ReportKind kind);

  // Makes the report folder (the run id and the suffix of `kind`) in Reports, without opening
  // the index:
  // for a tool that makes the index itself.
  void make_report_folder(ReportKind kind);

  // A CSV report in the report folder with its header row; valid after `start`, closed by
  // `finish`.
  CsvWriter& csv(const std::string& name, const std::vector<std::string>& fields);

  // A progress record with the tool's status line, at most one each PROGRESS_INTERVAL unless
  // forced; the reports are flushed with it.
  void progress(const std::string& text, const std::filesystem::path& current = {},
                const Meter* meter = nullptr, Force force = Force::no);

  // Closes the reports, writes summary.txt (when the report folder was made), sends the lines
  // from "Result: " on and "done".
  void finish(Outcome outcome, const std::vector<std::string>& lines);

  const std::filesystem::path& destination_io() const { return destination_io_; }
  const std::filesystem::path& report_root() const { return report_root_; }
  const std::optional<std::filesystem::path>& report_folder() const { return report_folder_; }
  const std::string& run_id() const { return run_id_; }

 private:
  std::filesystem::path destination_;
  std::filesystem::path destination_io_;
  EventQueue& events_;
  std::time_t started_;
  MonotonicClock clock_;
  double start_;
  std::string run_id_;
  std::filesystem::path report_root_;
  std::optional<std::filesystem::path> report_folder_;
  std::string label_;
  std::vector<std::unique_ptr<CsvWriter>> handles_;
  std::optional<double> last_;  // absent until the first record, which always goes out
};

// Whether no tool can work on this folder: it holds no Reports/sortwell_index.sqlite. The front
// ends ask before they start a tool, each saying so in its own words (NOT_FILLED_YET on the
// command line); `start` finds the same.
bool not_filled_yet(const std::filesystem::path& destination);

// Closes a tool's index connection when one was opened, ignoring a failure: the last step of
// every tool's run before `finish`.
void close_quietly(std::unique_ptr<Database>& index);

}  // namespace sortwell
