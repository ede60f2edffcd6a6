// What a copy run tells as it goes: log lines and progress, the drives looked at, files skipped
// and problems (with their copies to Review), and folders the walk could not read.
#include "base/errors.h"
#include "base/text.h"
#include "platform/folder_scan.h"
#include "platform/interrupt.h"
#include "platform/platform.h"
#include "run/copy_run_state.h"
#include "store/placement.h"

namespace sortwell {

void CopyRun::notify(const std::string& text) {
  events_.put({JobEvent::Kind::message, text, {}, {}});
}

void CopyRun::flush_reports() {
  for (CsvWriter* report : reports_.all())
    if (report) report->flush();
}

void CopyRun::progress(Force force) {
  double now = monotonic_seconds();
  if (force == Force::no && now - last_progress_ < PROGRESS_INTERVAL) return;
  last_progress_ = now;
  ProgressRecord record;
  record.checked = counts_.checked;
  record.unique = counts_.unique;
  record.duplicates = counts_.duplicates;
  record.skipped = counts_.skipped;
  record.problems = counts_.problems;
  record.current = current_;
  record.percent = meter_.percent();
  record.eta_text = meter_.text();
  record.total_files = tallies_.total_files;
  record.total_bytes = meter_.total;
  record.done_bytes = meter_.done;
  events_.put({JobEvent::Kind::progress, "", record, {}});
  flush_reports();
}

void CopyRun::check_drives(std::uint64_t needed, Check check) {
  const double now = monotonic_seconds();
  const bool due = check == Check::now || !drives_checked_ ||
                   now - *drives_checked_ >= DRIVE_CHECK_INTERVAL;
  if (due) {
    if (std::optional<std::string> gone = gone_drive()) throw RunAborted(*gone);
    drives_checked_ = now;
    free_left_.reset();
  }
  // A drive that says nothing of its room shows it full only when a write fails.
  if (needed == 0 || !tells_room_) return;
  // What was free when last asked, less what was copied since: asked again when that is not
  // enough, so a nearly full drive is still refused before the copy that would not fit.
  if (!free_left_ || *free_left_ < needed + FREE_SPACE_MARGIN)
    free_left_ = free_space(destination_io_);
  if (*free_left_ < needed + FREE_SPACE_MARGIN)
    throw RunAborted("The destination drive is nearly full (" + size_text(*free_left_) +
                     " free). Make space or use a bigger drive, then press Start again; files "
                     "already copied will not be copied again.");
  *free_left_ -= needed;
}

std::optional<std::string> CopyRun::gone_drive() {
  // A folder whose drive went away cannot be looked at, or is no longer the folder it was: a
  // drive can leave its empty mount folder behind, on another device, holding nothing where it
  // held something. A look that failed for want of a file handle never reached the drive, and
  // tells nothing. Looking into the folder asks the drive itself, where a drive served by a
  // program (FUSE) may still give a folder's status from what the system remembers.
  // A source that is one archive is looked at as the file it is.
  auto gone = [](const fs::path& folder, std::optional<std::uint64_t> device, bool held,
                 bool is_file = false) {
    std::error_code error;
    FileStatus status = followed_status(folder, error);
    if (error) return !out_of_file_handles(error);
    if (is_file) return !status.is_regular || (device && status.device != *device);
    if (!status.is_folder || (device && status.device != *device)) return true;
    if (!held) return false;
    try {
      return folder_is_empty(folder);
    } catch (const fs::filesystem_error& looking) {
      return !out_of_file_handles(looking.code());
    }
  };
  if (gone(source_io_, source_device_, tallies_.total_files > 0 || counts_.checked > 0,
           source_is_file_))
    return "The source folder can no longer be reached (drive disconnected?).";
  // The Clean folder holds the run's reports from the start.
  if (gone(destination_io_, destination_device_, report_folder_made_))
    return "The destination folder can no longer be reached (drive disconnected?).";
  return std::nullopt;
}

void CopyRun::failed(const std::string& reason) {
  if (std::optional<std::string> gone = gone_drive())
    outcome_ = {RunResult::stopped_early, *gone, false};
  else if (outcome_.result != RunResult::failed)
    outcome_ = {RunResult::failed, reason, false};
}

bool CopyRun::over_drive_limit(std::uint64_t size) const {
  return drive_limit_.largest_file && size > *drive_limit_.largest_file;
}

std::string CopyRun::too_big_reason() const {
  return "Too large for the Clean folder's drive, which is formatted " +
         drive_limit_.format.value_or("FAT32") +
         " and cannot hold a file of 4 GB or more - not copied; keep it in a Clean folder on a "
         "drive formatted exFAT, NTFS or APFS";
}

void CopyRun::skip(const fs::path& path, const std::string& reason, RunTally::Entry entry) {
  ++counts_.skipped;
  reports_.skipped->write_row({cell(shown(path)), cell(reason)});
  tally_.skipped(path, reason, entry);
}

void CopyRun::problem(const fs::path& path, const std::string& reason_given, Review review_it,
                      RunTally::Entry entry) {
  ++counts_.problems;
  std::string reason = reason_given;
  std::string review;
  if (review_it == Review::copy) {
    if (dry_run_) {
      reason += " (a real run would try to copy this file to Review)";
    } else {
      file_step([&] { review = to_review(path, reason); },
                [&](const std::exception& error) {
                  reason += "; could not copy to Review: " + explain(error, path);
                });
    }
  }
  reports_.errors->write_row({cell(shown(path)), cell(review), cell(reason)});
  tally_.problem(path, reason_given, entry);
  flush_reports();
}

// Copies a troubled file into Review, unless its copy from an earlier run is still there; gives
// where the copy is, and adds to the reason what was done.
std::string CopyRun::to_review(const fs::path& path, std::string& reason) {
  std::error_code error;
  FileStatus status = link_status(path, error);
  PathKey key = path_key(path);
  if (!error && index_) {
    if (std::optional<ReviewCopy> earlier = index_->review_copy_of(key);
        earlier && earlier->size == status.size && earlier->mtime_ns == status.mtime_ns) {
      fs::path copy = CleanPath(earlier->place).on_drive(destination_io_);
      FileStatus there = link_status(copy);
      if (there.is_regular && there.size == status.size) {
        reason += " (copied to Review by an earlier run, not copied again)";
        return shown(copy);
      }
    }
  }
  std::string name = portable_name(path_bytes(path.filename()));
  if (is_housekeeping(name)) name = "_" + name;
  fs::path copy = review_copy(path, staging_, destination_io_ / "Review", name,
                              [this](const fs::path& p) { return drive_names_.on_drive(p); });
  drive_names_.placed(copy);
  reason += " (copied to Review as-is, not verified)";
  if (!error && index_)
    index_->remember_review_copy(key, status.size, status.mtime_ns,
                                 CleanPath::of(destination_io_, copy).stored());
  return shown(copy);
}

void CopyRun::folder_problem(const fs::path& path, const std::string& reason) {
  problem(path, reason, Review::none, RunTally::Entry::listed);
}

void CopyRun::walk_error(const FolderNote& note) {
  take_count(Wait::yes);  // whether the source held files is part of whether it went away
  // A source that went away stops the run instead of filling errors.csv.
  check_drives(0, Check::now);
  // The listing's own error may already say "Cannot open folder: "; it is not said twice.
  constexpr std::string_view CANNOT_OPEN = "Cannot open folder: ";
  std::string reason =
      note.text.starts_with(CANNOT_OPEN) ? note.text : std::string(CANNOT_OPEN) + note.text;
  if (CURRENT_OS == Os::macos && note.error == std::errc::permission_denied &&
      special_place(source_io_, note.path).kind) {
    reason += " (macOS blocked this folder - see the log)";
    if (!hinted_) {
      hinted_ = true;
      notify(PHOTOS_PERMISSION_HINT);
    }
  }
  folder_problem(note.path, reason);
}

}  // namespace sortwell
