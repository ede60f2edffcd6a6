// A copy run's closing steps: what it holds let go, what it made forced to the drive, and the
// summary that says how it went.
#include "base/path_bytes.h"
#include "base/text.h"
#include "base/unicode.h"
#include "base/version.h"
#include "job/report.h"
#include "platform/platform.h"
#include "run/copy_run_state.h"
#include "store/kept_months.h"
#include "store/placement.h"

namespace sortwell {

namespace {

const char* TIME_FORMAT = "%Y-%m-%d %H:%M:%S";

std::string plain_path_text(const fs::path& path) {
  return readable_utf8(path_bytes(path));
}

}  // namespace

// Closes what the run holds and records the figures the summary needs. Each step that may throw
// runs under `note`, so one failure becomes a line in cleanup_problems and the later steps still
// run. kept_total ends as the index's total size, or 0 when there is no index or it cannot be
// read.
void CopyRun::close(std::vector<std::string>& cleanup_problems, std::uint64_t& kept_total) {
  // Runs one step and turns any std::exception it throws into a described line in
  // cleanup_problems. Anything not derived from std::exception is not caught here.
  auto note = [&](auto&& step) {
    try {
      step();
    } catch (const std::exception& error) {
      cleanup_problems.push_back(describe(error));
    }
  };
  // Copies never verified are removed; a crash would leave them for the next start to remove.
  unplaced_.clear();
  again_.clear();
  group_.reset();
  if (ahead_) ahead_->close();
  // The stop flag is set before the wait, so a counting task that watches it can end. valid() is
  // false when the future has no task, so wait is called only on a future that has one.
  stop_counting_ = true;
  if (counting_.valid()) counting_.wait();
  // A last progress update, forced out whatever the usual pacing.
  note([&] { progress(Force::yes); });
  // Records not yet confirmed are flushed before the commit below, which keeps the rule that a
  // file's name reaches the drive before its record is confirmed.
  if (index_ && !unconfirmed_.empty()) note([&] { flush_drive(); });
  if (index_) note([&] { index_->commit(); });
  if (index_) {
    try {
      // A total that cannot be read becomes 0, and summary_lines then leaves out the Clean folder
      // size line.
      kept_total = index_->total_size();
    } catch (const std::exception&) {
      kept_total = 0;
    }
    try {
      // On failure clean_months_ keeps whatever it held before.
      clean_months_ = kept_by_month(*index_db_);
    } catch (const std::exception&) {
      // The page says the Clean folder's months could not be read.
    }
  }
  // A report that did not reach the drive whole makes the run a failure that names it.
  std::vector<std::string> incomplete;
  // Every report is closed, even after one fails. A failure adds the report's display name to
  // `incomplete` and marks the run failed through failed().
  for (CsvWriter* report : reports_.all()) {
    if (!report) continue;
    try {
      report->close();
    } catch (const std::exception& error) {
      incomplete.push_back(display_name(report->path()));
      failed(describe(error));
    }
  }
  if (!incomplete.empty()) {
    std::string names;
    // Names are joined with ", ", so two failed reports read "these reports are incomplete: a, b".
    for (const auto& name : incomplete) names += (names.empty() ? "" : ", ") + name;
    cleanup_problems.push_back("these reports are incomplete: " + names);
  }
  // index_ is released first. Then index_db_ and memory_ are each closed under `note` and reset,
  // so a close that throws is listed and the reset still happens.
  index_.reset();
  if (index_db_) note([&] { index_db_->close(); });
  index_db_.reset();
  if (memory_) note([&] { memory_->close(); });
  memory_.reset();
  // Each copy's data reached the drive before it was read back, and its name before its record
  // was confirmed; the databases and the reports reach it here, before the run says it is done.
  if (!dry_run_ && holds_lock_ && counts_.unique > 0) note([&] { sync_drive(destination_io_); });
  if (dry_run_folder_) {
    std::error_code ignored;
    // The error_code overload keeps a failed removal silent; it is not added to cleanup_problems.
    fs::remove_all(*dry_run_folder_, ignored);
  }
  // Only a run that holds the Clean folder tidies the staging folder: another run may be using it.
  if (holds_lock_) {
    std::error_code ignored;
    // fs::remove deletes a directory only when it is empty. A staging folder that still holds
    // something stays, and the error is ignored.
    fs::remove(staging_, ignored);  // only when empty
  }
}

// Builds the head (name, mode, both folders, start and end times) and the outcome lines. Blank
// lines split the outcome into groups. Lines for archives, re-found files, earlier Clean folder
// matches, size, free space and Photos libraries appear only when their condition holds.
Summary CopyRun::summary_lines(const std::vector<std::string>& cleanup_problems,
                               std::uint64_t kept_total) {
  Summary summary;
  summary.head = {NAME_AND_VERSION,
                  dry_run_ ? "Mode: Dry run (nothing copied)" : "Mode: Copy",
                  "Source: " + plain_path_text(source_),
                  "Destination: " + plain_path_text(destination_),
                  "Started: " + local_time_text(started_, TIME_FORMAT),
                  "Ended: " + local_time_text(std::time(nullptr), TIME_FORMAT)};
  std::vector<std::string>& lines = summary.outcome;
  auto add = [&](std::string line) { lines.push_back(std::move(line)); };
  add("Result: " + result_text(outcome_));
  // The duration comes from the monotonic clock, so a change to the wall clock during the run does
  // not alter it. Started and Ended are wall-clock times.
  add("Time taken: " + duration_text(monotonic_seconds() - clock_));
  add("");
  add("Files checked: " + thousands(counts_.checked));
  if (archives_count_ > 0)
    add("Archives read in place (their files are counted above): " + thousands(archives_count_) +
        " holding " + thousands(entries_count_) + " files");
  add(std::string(dry_run_ ? "Unique files that would be copied: "
                           : "Unique files copied and verified: ") +
      thousands(counts_.unique) + " (" + size_text(tallies_.bytes) + ")");
  add("Exact duplicates skipped: " + thousands(counts_.duplicates) + " (" +
      size_text(tallies_.duplicate_bytes) + ")");
  // Both modes report the same duplicate_bytes; only the wording changes.
  add(std::string(dry_run_ ? "Space you'd free up (the duplicates, which are already in the Clean "
                             "folder once): "
                           : "Space the duplicates take up (you'd free it by keeping just the "
                             "Clean folder): ") +
      size_text(tallies_.duplicate_bytes));
  add("Skipped (empty files, links, Mac files, iPhone .AAE edit files, system, program and "
      "thumbnail folders, Photos library previews): " +
      thousands(counts_.skipped));
  add("Problems (see errors.csv): " + thousands(counts_.problems));
  add("");
  // The dated total is the sum of the three sources. For example, 10 from inside, 3 from the name
  // and 2 from sidecars read "15 (10 from inside the file, 3 from the file name, 2 from Takeout
  // data or sidecars)".
  add("Photos and videos with a date: " +
      thousands(tallies_.dated_inside + tallies_.dated_name + tallies_.dated_sidecar) + " (" +
      thousands(tallies_.dated_inside) + " from inside the file, " +
      thousands(tallies_.dated_name) + " from the file name, " + thousands(tallies_.dated_sidecar) +
      " from Takeout data or sidecars)");
  add("Photos and videos with no date (Undated folders): " + thousands(tallies_.undated));
  add("Live Photo clips kept with their photo: " + thousands(tallies_.live_clips));
  add("Files filed by their real type (extension added): " + thousands(tallies_.type_fixed));
  add("Files that may not be what their name says (see status in unique_files.csv): " +
      thousands(tallies_.type_warnings));
  add("Screenshots and screen recordings (Not from my camera/Screenshots): " +
      thousands(tallies_.screenshots));
  add("Films and TV (Not from my camera/Films and TV): " + thousands(tallies_.films_tv));
  add("Edited videos (My edited videos - iMovie, Quik and other editing apps): " +
      thousands(tallies_.edited));
  add("Long videos to look at (see check_these_videos.csv): " + thousands(tallies_.check_videos));
  add("Possibly damaged (see possibly_damaged.csv; still copied): " + thousands(tallies_.damaged));
  add("Fingerprints reused from earlier runs: " + thousands(tallies_.reused_files) + " files (" +
      size_text(tallies_.reused_bytes) + " not read again)");
  if (tallies_.found_again > 0)
    add("Files already in the Clean folder that its index had lost (recorded again, not copied): " +
        thousands(tallies_.found_again));
  if (tallies_.from_clean > 0)
    add("Files matched using an earlier Clean folder's own records: " +
        thousands(tallies_.from_clean) + " (" + size_text(tallies_.from_clean_bytes) +
        " not read again)");
  if (kept_total > 0)
    add(std::string(dry_run_ ? "After a real run, the Clean folder would hold about "
                             : "The Clean folder now holds about ") +
        size_text(kept_total) + ". A backup drive sold as " + suggest_drive(kept_total) +
        " or bigger would hold it, with room to grow.");
  if (dry_run_ && tells_room_) {
    // Whether what a real run would copy fits on the Clean folder's drive.
    try {
      std::uint64_t free = free_space(destination_io_);
      // The warning appears when the bytes to copy plus the margin exceed the free space. With 900
      // to copy and 1000 free, any margin above 100 triggers it.
      if (tallies_.bytes + FREE_SPACE_MARGIN > free)
        add("A real run would copy " + size_text(tallies_.bytes) +
            ", but the Clean folder's drive has only " + size_text(free) + " free, and " +
            size_text(FREE_SPACE_MARGIN) +
            " must stay free: make room or choose a bigger drive before the real run.");
    } catch (const std::exception&) {
      // No free space to tell: nothing to say.
    }
  }
  // Both library lines appear only when at least one Photos library was found.
  if (tallies_.libraries.photo_libraries > 0) {
    add("Apple Photos libraries found: " + thousands(tallies_.libraries.photo_libraries) +
        " (only their original photos and videos were used)");
    add("Photos library items only in iCloud, not on this computer (not copied): " +
        thousands(tallies_.libraries.icloud_only));
  }
  add("");
  if (dry_run_)
    add("Dry run note: every source file was checked, but nothing was copied. Files already in "
        "the destination were checked by size only; a real run re-checks them.");
  add("Original source files were not moved, changed or deleted.");
  if (!cleanup_problems.empty()) {
    std::string joined;
    // Problems are joined with "; " into one line.
    for (const auto& p : cleanup_problems) joined += (joined.empty() ? "" : "; ") + p;
    add("Cleanup problems: " + joined);
  }
  return summary;
}

}  // namespace sortwell
