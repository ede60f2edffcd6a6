/*
 * Frames one tool's run around a Clean folder. The constructor only records the start times, the
 * run id and the Reports path. `start` (or `make_report_folder` alone) makes the run's report
 * folder, and `csv` may only be called after that. Each record from `progress` flushes the CSV
 * writers held in `handles_`. `finish` closes those writers, writes summary.txt if a report folder
 * was made, and sends the result lines and the done event.
 */
#include "tools/check_run.h"

#include "base/clock.h"
#include "base/errors.h"
#include "base/text.h"
#include "job/report.h"
#include "platform/platform.h"
#include "store/kept_index.h"

namespace sortwell {

namespace fs = std::filesystem;

namespace {
// The smallest gap between two unforced progress records, measured as a difference of `clock_()`
// values.
constexpr double PROGRESS_INTERVAL = 0.5;
}  // namespace

// `start_` reads `clock_` and `run_id_` reads `started_`, so this depends on the header declaring
// those fields in this same order.
CheckRun::CheckRun(const fs::path& destination, EventQueue& events, std::string label,
                   MonotonicClock clock)
    : destination_(destination),
      destination_io_(long_path(destination)),
      events_(events),
      started_(std::time(nullptr)),
      clock_(std::move(clock)),
      start_(clock_()),
      run_id_(new_run_id(started_)),
      report_root_(destination / "Reports"),
      label_(std::move(label)) {}

void CheckRun::notify(const std::string& text) {
  events_.put({JobEvent::Kind::message, text, {}, {}});
}

std::unique_ptr<Database> CheckRun::start(ReportKind kind) {
  // Nothing is made for a folder without an index: the run could not start.
  if (not_filled_yet(destination_)) throw CannotStart(NOT_FILLED_YET);
  fs::path index = long_path(report_root_) / INDEX_NAME;
  // The report folder is made before the index is opened, so it is already there for summary.txt
  // when opening fails.
  make_report_folder(kind);
  return open_real_index(index);
}

void CheckRun::make_report_folder(ReportKind kind) {
  fs::path folder = report_root_ / (run_id_ + report_suffix(kind));
  fs::create_directories(long_path(report_root_));
  // `create_directory` returns false for a folder that already exists, so two runs never share one
  // report folder.
  if (!fs::create_directory(long_path(folder)))
    throw fs::filesystem_error("Report folder already exists", folder,
                               std::make_error_code(std::errc::file_exists));
  report_folder_ = folder;
  events_.put(report_folder_event(folder));
}

CsvWriter& CheckRun::csv(const std::string& name, const std::vector<std::string>& fields) {
  if (!report_folder_) throw std::logic_error("CheckRun::csv before start");
  // The returned reference stays valid as `handles_` grows, because the writer lives behind its
  // own unique_ptr.
  handles_.push_back(std::make_unique<CsvWriter>(long_path(*report_folder_) / name, fields));
  return *handles_.back();
}

void CheckRun::progress(const std::string& text, const fs::path& current, const Meter* meter,
                        Force force) {
  double now = clock_();
  // Example: the last record went out at 10.2 and now is 10.5; 0.3 is under 0.5, so this record is
  // dropped. A forced record always goes out and resets `last_`.
  if (force == Force::no && last_ && now - *last_ < PROGRESS_INTERVAL) return;
  last_ = now;
  ProgressRecord record;
  record.text = text;
  record.current = current;
  record.eta_text = meter ? meter->text(now) : "";
  record.percent = meter ? meter->percent() : 0;
  events_.put({JobEvent::Kind::progress, "", record, {}});
  for (auto& handle : handles_) handle->flush();
}

void CheckRun::finish(Outcome outcome, const std::vector<std::string>& lines) {
  // A report that did not reach the drive whole makes the run a failure that says which.
  std::vector<std::string> incomplete;
  for (auto& handle : handles_) {
    try {
      // Every writer is closed even after an earlier one fails, and only the first failure
      // replaces a non-failed outcome.
      handle->close();
    } catch (const std::exception& error) {
      incomplete.push_back(display_name(handle->path()));
      if (outcome.result != RunResult::failed) outcome = {RunResult::failed, describe(error)};
    }
  }
  Summary summary;
  summary.head = {
      std::string(APP_TITLE) + " - " + label_,
      "Folder: " + shown(destination_),
      "Started: " + local_time_text(started_, "%Y-%m-%d %H:%M:%S"),
      "Ended: " + local_time_text(std::time(nullptr), "%Y-%m-%d %H:%M:%S"),
  };
  summary.outcome = {"Result: " + result_text(outcome), "Time taken: " + duration_text(clock_() - start_), ""};
  summary.outcome.insert(summary.outcome.end(), lines.begin(), lines.end());
  if (!incomplete.empty()) {
    std::string names;
    for (const auto& name : incomplete) names += (names.empty() ? "" : ", ") + name;
    summary.outcome.push_back("Incomplete reports (the drive would not take them): " + names);
  }
  summary.outcome.push_back("");
  summary.outcome.push_back(NOTHING_CHANGED);
  if (report_folder_) {
    try {
      write_summary(long_path(*report_folder_), summary);
    } catch (const std::exception& error) {
      // The log lines and "done" still tell the user; the run did not leave its summary.
      if (outcome.result != RunResult::failed) outcome = {RunResult::failed, describe(error)};
      // The first outcome line is the "Result:" line, rewritten so it shows the failure.
      summary.outcome.front() = "Result: " + result_text(outcome);
    }
  }
  // Only the outcome lines reach the log; the head lines go only to summary.txt.
  for (const std::string& line : summary.outcome) notify(line);
  events_.put(done_event(outcome));
}

bool not_filled_yet(const fs::path& destination) {
  return !link_status(long_path(destination / "Reports") / INDEX_NAME).exists;
}

void close_quietly(std::unique_ptr<Database>& index) {
  if (!index) return;
  try {
    index->close();
  } catch (const std::exception&) {
    // Closing drops the lock in every case; nothing the user can act on.
  }
  // The pointer is reset even when close threw, so the caller never holds a closed connection.
  index.reset();
}

}  // namespace sortwell
