/*
 * Runs one backup job: the Backup class lists the regular files under the Clean folder, checks the
 * backup drive has room, copies each file the backup lacks, then checks that every place the index
 * records is present in the backup at its recorded size. The work runs in a fixed order because
 * later steps use state the earlier ones leave. Fingerprints are read before listing because the
 * listing's filter asks is_kept. The room check sets the too-big flags, the time unit and
 * tells_room_ that the copy loop relies on. A file that fails is counted and written to the CSV
 * report, and the run goes on; RunAborted ends the run. The free functions choose the backup
 * folder and refuse overlapping folders before a run.
 */
#include "tools/backup.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <vector>

#include "base/errors.h"
#include "base/names.h"
#include "base/path_bytes.h"
#include "base/text.h"
#include "base/unicode.h"
#include "platform/digest.h"
#include "platform/file.h"
#include "platform/fingerprint.h"
#include "platform/folder_scan.h"
#include "platform/interrupt.h"
#include "platform/platform.h"
#include "source/source_filter.h"
#include "store/clean_walk.h"
#include "store/kept_index.h"
#include "store/kept_table.h"
#include "store/placement.h"
#include "tools/backup_room.h"
#include "tools/check_run.h"

namespace sortwell {

namespace fs = std::filesystem;

namespace {

constexpr const char* DISCONNECTED =
    "The backup drive can no longer be reached (disconnected?). Plug it back in and press Back up "
    "again; files already backed up will be skipped.";
constexpr const char* NOT_IN_BACKUP =
    "listed in the index but missing from the backup, or a different size";
constexpr const char* INDEX_RELATIVE = "Reports/sortwell_index.sqlite";
// The most files the room check names in the log when the drive cannot hold them.
constexpr std::size_t TOO_BIG_NAMED = 20;

// Follows links, and turns any error (missing path, unreachable drive) into nullopt, so callers
// treat "cannot tell" the same as "not there".
std::optional<FileStatus> status_of(const fs::path& path) {
  std::error_code error;
  FileStatus status = followed_status(path, error);
  if (error) return std::nullopt;
  return status;
}

// One regular file found by the listing; relative builds the path in the backup, and
// shown_relative is the key into fingerprints_ and the name in the report. Size and time come from
// the walk; copy_one reads them again before copying.
struct Listed {
  std::string relative;  // names joined by "/", as the file system gives them
  std::string shown_relative;
  fs::path path;
  std::uint64_t size;
  std::int64_t mtime_ns;
  bool too_big = false;  // more than the backup drive's file system can hold
};

// files counts the files the copy loop reached, while problems also counts folders and files the
// listing could not read; missing is set only by check_index, and bytes sums what was copied.
struct Counts {
  std::uint64_t files = 0;
  std::uint64_t copied = 0;
  std::uint64_t already = 0;
  std::uint64_t problems = 0;
  std::uint64_t missing = 0;
  std::uint64_t bytes = 0;
};

std::string status_line(const Counts& c) {
  return "Files: " + thousands(c.files) + "  |  Copied and checked: " + thousands(c.copied) +
         "  |  Already in the backup: " + thousands(c.already) +
         "  |  Problems: " + thousands(c.problems);
}

class Backup {
 public:
  Backup(const fs::path& destination, const fs::path& backup, EventQueue& events,
         const StopFlag& stop)
      : frame_(destination, events, "Backup"),
        stop_(stop),
        destination_(destination),
        backup_(backup),
        backup_io_(long_path(backup)),
        unfinished_(backup_io_ / BACKUP_TEMP) {}

  void run() {
    // Only a finished run has needs_attention set here, when any problem or missing index entry
    // was counted.
    Outcome outcome = guarded(stop_, [this] { work(); });
    if (outcome.result == RunResult::finished)
      outcome.needs_attention = counts_.problems + counts_.missing > 0;
    // These closing steps happen whether work ended, stopped or threw, so the summary is always
    // sent.
    close_quietly(index_);
    std::error_code ignored;
    fs::remove(unfinished_, ignored);  // only when empty
    frame_.finish(outcome, summary_lines());
  }

 private:
  void work() {
    // Checked before the frame starts, so overlapping folders refuse the run before any report is
    // made.
    if (auto refusal = backup_refusal(destination_, backup_)) throw CannotStart(*refusal);
    index_ = frame_.start(ReportKind::backup);
    report_ = &frame_.csv(BACKUP_REPORT, {"result", "file", "detail"});
    // Leftovers are cleared before any copy; fingerprints are read before listing because the
    // listing's filter consults them.
    clear_unfinished();
    read_fingerprints();
    list();
    if (!stop_) check_room();
    if (!stop_) {
      // The folder is made only after the room check passes; its device is recorded so that
      // backup_gone can tell when a different drive appears at that path.
      fs::create_directories(backup_io_);
      if (auto status = status_of(backup_io_)) backup_device_ = status->device;
    }
    // The meter's total includes too-big and unchanged files; copy_loop adds every file's size, so
    // the meter reaches its end.
    meter_ = Meter(total_);
    frame_.notify("Backing up " + thousands(listing_.size()) + " files (" + size_text(total_) +
                  ") to " + shown(backup_) +
                  ". Files already there are skipped; every new copy is read back and checked.");
    copy_loop();
    // Skipped when stopped, leaving index_checked_ false so the summary leaves out the
    // missing-files line.
    if (!stop_) check_index();
    frame_.progress(status_line(counts_), {}, &meter_, Force::yes);
  }

  // Files left by an interrupted backup; a subfolder there stays.
  void clear_unfinished() {
    std::vector<ScannedEntry> entries;
    // An unfinished folder that cannot be scanned (for example, one never made) leaves nothing to
    // clear.
    try {
      entries = scan_folder(unfinished_, ScanSizes::no);
    } catch (const fs::filesystem_error&) {
      return;
    }
    for (const ScannedEntry& entry : entries)
      if (!entry.is_folder || entry.is_link) remove_quietly(child_path(unfinished_, entry.name));
  }

  void read_fingerprints() {
    // Maps each kept place inside the Clean folder to its SHA-256; places outside it are skipped,
    // and a later place with the same key replaces an earlier one.
    KeptTable(*index_).each_place(
        [&](const std::string& sha256, const std::string& destination, std::uint64_t) {
          if (auto at = CleanPath(destination).inside(frame_.destination_io())) fingerprints_[*at] = sha256;
        });
  }

  bool is_kept(const std::string& shown_relative) const {
    return fingerprints_.count(shown_relative) != 0;
  }

  void list() {
    frame_.notify("Listing the files in the Clean folder...");
    // This run's own report folder, which the walk must not enter while the report is being
    // written into it.
    std::string own_report = path_bytes(frame_.report_folder()->filename());
    CleanWalk walk;
    walk.stop = &stop_;
    // Clutter, and the databases' side files, unless the index keeps a file of that name.
    walk.pass_over = [&](const std::string& name, const std::string& at) {
      bool clutter = is_housekeeping(name) ||
                     std::any_of(std::begin(DATABASE_EXTRAS), std::end(DATABASE_EXTRAS),
                                 [&](const char* extra) { return name.ends_with(extra); });
      // For example, "x.sqlite-wal" is passed over unless the index keeps a file at that path.
      return clutter && !is_kept(readable_utf8(at));
    };
    walk.enter = [&](const std::string& at) {
      return at != std::string("Reports/") + TEMP_FOLDER && at != "Reports/" + own_report;
    };
    // Its files would be missing from the backup without a word: said as a problem.
    walk.unlistable = [&](const fs::path& folder, const fs::filesystem_error& error) {
      problem(shown(folder), describe(error));
    };
    walk.file = [&](const CleanFile& file) {
      std::optional<FileStatus> status = file.status;
      if (!status) {
        std::error_code error;
        // When the walk gave no status, the entry is read without following links; an entry that
        // is not a regular file is then left out without a word.
        status = link_status(file.path, error);
        if (error) {
          problem(shown(file.path),
                  describe(fs::filesystem_error("Cannot read file status", file.path, error)));
          return;
        }
      }
      if (!status->is_regular) return;
      listing_.push_back(
          {file.relative, readable_utf8(file.relative), file.path, status->size, status->mtime_ns});
      total_ += status->size;
    };
    walk_clean(frame_.destination_io(), "", walk);
  }

  void check_room() {
    frame_.notify("Checking there is enough room on the backup drive...");
    // Asked of the nearest existing folder, since the backup folder may not exist yet.
    fs::path drive = existing_part(backup_io_);
    std::uint64_t unit = allocation_unit(drive);
    limit_ = drive_limit(drive);
    // A copy's time is the Clean folder's, as the backup drive keeps it: the two read alike to
    // the coarser drive's unit.
    time_unit_ = std::max(time_unit_ns(frame_.destination_io()), time_unit_ns(drive));
    std::vector<std::uint64_t> sizes;
    std::set<std::string> folders;
    std::vector<const Listed*> too_big;
    for (Listed& file : listing_) {
      if (stop_) break;
      // A file over the drive's limit is flagged for copy_one to report and is left out of the
      // room sums.
      if (limit_.largest_file && file.size > *limit_.largest_file) {
        file.too_big = true;
        too_big.push_back(&file);
        continue;
      }
      // Every .sqlite file counts as needing room; other files are skipped when the backup already
      // has one of the same size and a time within the unit.
      if (!file.relative.ends_with(".sqlite")) {
        auto there = status_of(join_names(backup_io_, file.relative));
        if (there && there->size == file.size &&
            same_time(there->mtime_ns, file.mtime_ns, time_unit_))
          continue;
      }
      sizes.push_back(file.size);
      std::size_t slash = file.relative.rfind('/');
      // Each file's parent folder counts once ("" for the top), adding one unit per folder to the
      // room needed.
      folders.insert(slash == std::string::npos ? "" : file.relative.substr(0, slash));
    }
    if (!too_big.empty()) name_too_big(too_big);
    // With a unit of 4,096, sizes {1, 4096, 0} and two folders give 2×4,096 + 4,096 + 4,096 + 0 =
    // 16,384 bytes.
    std::uint64_t needed = room_needed(sizes, folders.size(), unit);
    std::uint64_t spare = spare_room(needed);
    tells_room_ = tells_free_space(drive);
    if (!tells_room_) {
      // Its "0 bytes free" says nothing: the copy goes on, and stops when a write finds it full.
      room_line_ = "Room check: " + thousands(sizes.size()) + " files to copy take about " +
                   size_text(needed) + "; the backup drive does not say how much room it has.";
      frame_.notify(room_line_);
      return;
    }
    std::uint64_t free = free_space(drive);
    room_line_ = "Room check: " + thousands(sizes.size()) + " files to copy take about " +
                 size_text(needed) + "; the backup drive had " + size_text(free) + " free.";
    // Throws before any copy is made, so a refused run leaves the drive untouched.
    if (needed + spare > free)
      throw RunAborted("Not enough room on the backup drive. This backup needs about " +
                       size_text(needed) + " for " + thousands(sizes.size()) + " files, plus " +
                       size_text(spare) + " kept spare, but the drive has " + size_text(free) +
                       " free (about " + size_text(needed + spare - free) +
                       " short). Nothing has been copied. Use a bigger drive (a drive sold as " +
                       suggest_drive(total_) +
                       " or bigger holds the whole Clean folder with room to grow), or make room "
                       "on this one.");
    frame_.notify(room_line_ + " Enough room.");
  }

  std::string too_big_reason() const {
    return "the backup drive is formatted " + limit_.format.value_or("FAT32") +
           ", which cannot hold a file of 4 GB or more; back up to a drive formatted exFAT, "
           "NTFS or APFS for this file";
  }

  void name_too_big(const std::vector<const Listed*>& files) {
    frame_.notify(thousands(files.size()) +
                  " files are too large for the backup drive, which is "
                  "formatted " +
                  limit_.format.value_or("FAT32") +
                  " and cannot hold a file of 4 GB or more; they will be left out (see " +
                  BACKUP_REPORT + "):");
    // At most TOO_BIG_NAMED files are named; with 25, twenty are named, then "and 5 more."
    for (std::size_t i = 0; i < files.size() && i < TOO_BIG_NAMED; ++i)
      frame_.notify("  " + files[i]->shown_relative + " (" + size_text(files[i]->size) + ")");
    if (files.size() > TOO_BIG_NAMED)
      frame_.notify("  and " + thousands(files.size() - TOO_BIG_NAMED) + " more.");
  }

  void copy_loop() {
    for (const Listed& file : listing_) {
      if (stop_) return;
      ++counts_.files;
      fs::path target = join_names(backup_io_, file.relative);
      // Progress is shown before the copy, so the file named is the one being worked on.
      frame_.progress(status_line(counts_), file.path, &meter_);
      file_step([&] { copy_one(file, target); },
                [&](const std::exception& error) {
                  // A BackupProblem keeps its own reason for the user. Any other error first
                  // checks whether the drive has gone, which aborts the whole run instead of
                  // failing each remaining file.
                  if (dynamic_cast<const BackupProblem*>(&error)) {
                    problem(file.shown_relative, error.what());
                    return;
                  }
                  if (backup_gone()) throw RunAborted(DISCONNECTED);
                  problem(file.shown_relative, describe(error));
                });
      // Added for skipped and failed files too, so the meter keeps pace with the listing.
      meter_.add(file.size);
    }
  }

  // Whether the backup drive has gone: its folder can no longer be reached, or the folder found
  // there now lies on another drive (a drive mounted at the backup folder itself leaves the
  // system drive's empty folder in its place when it goes).
  bool backup_gone() const {
    auto status = status_of(backup_io_);
    // Until the folder is made, backup_device_ is empty, and only whether the folder is reachable
    // and is a folder counts.
    return !status || !status->is_folder || (backup_device_ && status->device != *backup_device_);
  }

  // A copy placed just as the drive went may have reached the system drive's folder left in its
  // place: it is taken away again there, and the backup stops.
  void check_placed(const fs::path& target) {
    if (!backup_gone()) return;
    auto placed = status_of(target);
    // Only a copy that landed on a device other than the recorded one is removed.
    if (placed && backup_device_ && placed->device != *backup_device_) remove_quietly(target);
    throw RunAborted(DISCONNECTED);
  }

  void copy_one(const Listed& file, const fs::path& target) {
    if (backup_gone()) throw RunAborted(DISCONNECTED);
    // The index at INDEX_RELATIVE is copied through the run's own open connection; other databases
    // are opened by backup_database.
    if (file.relative.ends_with(".sqlite") && !is_kept(file.shown_relative)) {
      // The index itself, the fingerprint memory and any other database that is not a kept file:
      // copied on every backup, through SQLite, without a row.
      backup_database(file.path, unfinished_, target,
                      file.relative == INDEX_RELATIVE ? index_.get() : nullptr);
      check_placed(target);
      ++counts_.copied;
      counts_.bytes += file.size;
      return;
    }
    std::error_code error;
    // Read again because the file may have changed since the listing; the new size is checked
    // against the drive's limit too.
    FileStatus now = followed_status(file.path, error);
    if (error) throw fs::filesystem_error("Cannot read file status", file.path, error);
    if (file.too_big || (limit_.largest_file && now.size > *limit_.largest_file))
      throw BackupProblem(too_big_reason());
    auto there = status_of(target);
    // Same size and a time within time_unit_ mean the file is unchanged, so there is no copy and
    // no report row.
    if (there && there->size == now.size && same_time(there->mtime_ns, now.mtime_ns, time_unit_)) {
      ++counts_.already;
      return;
    }
    // When the drive does not tell its free space, free is set so the check below passes, and a
    // failing write ends the run instead.
    std::uint64_t free = tells_room_ ? free_space(backup_io_) : now.size + FREE_SPACE_MARGIN;
    if (free < now.size + FREE_SPACE_MARGIN)
      throw RunAborted("The backup drive is nearly full (" + size_text(free) +
                       " free). Use a bigger drive; files already backed up will be skipped next "
                       "time.");
    // Files the index holds no fingerprint for are copied without the source check.
    auto expected = fingerprints_.find(file.shown_relative);
    backup_copy(file.path, unfinished_, target,
                expected == fingerprints_.end() ? std::nullopt
                                                : std::optional<std::string>(expected->second));
    check_placed(target);
    ++counts_.copied;
    counts_.bytes += now.size;
    // UPDATED when something already stood at the target; database copies and unchanged files
    // write no row.
    report_->write_row({there ? "UPDATED" : "COPIED", cell(file.shown_relative), ""});
  }

  void check_index() {
    frame_.notify("Checking that everything the index lists is in the backup...");
    KeptTable(*index_).each_place(
        [&](const std::string&, const std::string& destination, std::uint64_t size) {
          auto at = CleanPath(destination).inside(frame_.destination_io());
          if (!at) return;
          auto there = status_of(join_names(backup_io_, *at));
          // Only presence, type and size are compared here; contents are left to the health check.
          if (!there || !there->is_regular || there->size != size) {
            ++counts_.missing;
            report_->write_row({"NOT IN BACKUP", cell(*at), NOT_IN_BACKUP});
          }
        });
    index_checked_ = true;
  }

  void problem(const std::string& file, const std::string& reason) {
    ++counts_.problems;
    report_->write_row({"PROBLEM", cell(file), cell(reason)});
  }

  std::vector<std::string> summary_lines() const {
    std::vector<std::string> lines = {
        "Backup folder: " + shown(backup_),
        "Files in the Clean folder: " + thousands(counts_.files),
        "Copied and checked this time: " + thousands(counts_.copied) + " (" +
            size_text(counts_.bytes) + ")",
        "Already in the backup (unchanged, skipped): " + thousands(counts_.already),
        "Problems (see backup.csv): " + thousands(counts_.problems),
    };
    // Empty when the room check never ran, as after a refusal or a stop.
    if (!room_line_.empty()) lines.push_back(room_line_);
    if (index_checked_)
      lines.push_back("Files the index lists that are missing from the backup: " +
                      thousands(counts_.missing));
    lines.push_back("");
    lines.push_back(
        "Every file copied this time was read back from the backup drive and matched its "
        "fingerprint before it was put in place.");
    lines.push_back(
        "Nothing in the backup was deleted. To re-read every file in the backup, put the backup "
        "folder in the Destination box and press Health check.");
    return lines;
  }

  CheckRun frame_;
  const StopFlag& stop_;
  fs::path destination_;
  fs::path backup_;
  fs::path backup_io_;
  std::optional<std::uint64_t> backup_device_;  // the backup folder's drive, once it is made
  fs::path unfinished_;
  std::unique_ptr<Database> index_;
  CsvWriter* report_ = nullptr;
  std::unordered_map<std::string, std::string> fingerprints_;
  std::vector<Listed> listing_;
  std::uint64_t total_ = 0;
  DriveLimit limit_;
  // Starts at the FAT unit and is replaced in check_room by the coarser of the two drives' units.
  std::int64_t time_unit_ = FAT_TIME_UNIT_NS;  // within which two times are one (`same_time`)
  Meter meter_{0};
  Counts counts_;
  std::string room_line_;
  // Set in check_room; while true, copy_one asks the drive's free space before each copy.
  bool tells_room_ = true;
  bool index_checked_ = false;
};

}  // namespace

fs::path backup_target(const fs::path& chosen, const fs::path& clean) {
  // A trailing separator leaves no filename, so the parent is used: "E:/Clean/" is treated as
  // "E:/Clean".
  fs::path plain_chosen = chosen.has_filename() ? chosen : chosen.parent_path();
  fs::path plain_clean = clean.has_filename() ? clean : clean.parent_path();
  // A chosen folder named like the Clean folder, or holding a backup index, is taken as it is.
  if (plain_chosen.filename() == plain_clean.filename() ||
      link_status(long_path(chosen / "Reports") / INDEX_NAME).exists)
    return chosen;
  std::vector<ScannedEntry> entries;
  try {
    entries = scan_folder(long_path(chosen), ScanSizes::no);
  } catch (const fs::filesystem_error&) {
    return chosen;
  }
  // all_of is true for an empty folder, so an empty folder is used as it is; with clean "D:/Clean"
  // and a chosen "E:/Backups" holding other files, the result is "E:/Backups/Clean".
  bool only_clutter = std::all_of(entries.begin(), entries.end(),
                                  [](const ScannedEntry& e) { return is_housekeeping(e.name); });
  return only_clutter ? chosen : chosen / plain_clean.filename();
}

std::optional<std::string> backup_refusal(const fs::path& clean, const fs::path& backup) {
  // The overlap is judged on the paths' byte forms, with no look at the drives.
  if (folders_overlap(path_bytes(clean), path_bytes(backup))) return OVERLAP_MESSAGE;
  return std::nullopt;
}

void run_backup(const fs::path& destination, const fs::path& backup, EventQueue& events,
                const StopFlag& stop) {
  try {
    // The run sends its own done event through its frame; the catch below sends one only if that
    // failed.
    Backup(destination, backup, events, stop).run();
  } catch (const std::exception& error) {
    // Only reached if even the closing steps could not work (no memory for a string).
    events.put(done_event(Outcome{RunResult::failed, describe(error)}));
  }
}

}  // namespace sortwell
