// The copy run's frame: setting up, counting, the walk with its files read ahead, the run's
// shared operations, and the closing steps that always write the summary and send "done".
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>

#include "base/clock.h"
#include "base/errors.h"
#include "base/path_bytes.h"
#include "base/text.h"
#include "base/unicode.h"
#include "base/version.h"
#include "job/report.h"
#include "platform/folder_scan.h"
#include "platform/interrupt.h"
#include "platform/open_files.h"
#include "run/copy_run_state.h"
#include "run/report_page.h"
#include "source/archive_reader.h"
#include "source/source_filter.h"
#include "store/kept_months.h"
#include "store/placement.h"

namespace sortwell {

void run_job(const fs::path& source, const fs::path& destination, RunMode mode, EventQueue& events,
             const StopFlag& stop, IndexChecks& checks, Reread reread, ReadAheadMode read_ahead,
             OpenArchives open_archives) {
  try {
    CopyRun(source, destination, mode, events, stop, checks, reread, read_ahead, open_archives)
        .run();
  } catch (const std::exception& error) {
    // Only reached if even the run's own closing could not work (no memory for a string).
    events.put(done_event(Outcome{RunResult::failed, describe(error)}));
  }
}

CopyRun::CopyRun(const fs::path& source, const fs::path& destination, RunMode mode,
                 EventQueue& events, const StopFlag& stop, IndexChecks& checks, Reread reread,
                 ReadAheadMode read_ahead, OpenArchives open_archives)
    : source_(source),
      destination_(destination),
      dry_run_(mode == RunMode::dry_run),
      events_(events),
      stop_(stop),
      checks_(checks),
      reread_(reread == Reread::yes),
      read_ahead_mode_(read_ahead),
      open_archives_(open_archives),
      started_(std::time(nullptr)),
      clock_(monotonic_seconds()),
      run_id_(new_run_id(started_)),
      source_io_(long_path(source)),
      destination_io_(long_path(destination)),
      report_root_(destination_io_ / "Reports"),
      staging_(report_root_ / TEMP_FOLDER),
      report_folder_(report_root_ / (run_id_ + report_suffix(dry_run_ ? ReportKind::dry_run
                                                                   : ReportKind::copy))),
      tally_(source_io_, destination_io_),
      meter_(0) {}

void CopyRun::run() {
  outcome_ = guarded(stop_, [this] {
    set_up();
    walk();
    take_count(Wait::yes);
    current_.clear();
  });
  if (outcome_.result == RunResult::failed) failed(outcome_.reason);
  const bool walked_all = outcome_.result == RunResult::finished;
  if (walked_all)
    outcome_.needs_attention = counts_.problems > 0;
  else
    tally_.stopped();
  std::vector<std::string> cleanup_problems;
  std::uint64_t kept_total = 0;
  close(cleanup_problems, kept_total);
  Summary summary = summary_lines(cleanup_problems, kept_total);
  if (report_folder_made_) {
    // The page and the summary are reports too: a run that could not leave them did not finish.
    auto page = [&] {
      write_report_page(
          report_folder_, tally_,
          PageFacts{dry_run_ ? RunMode::dry_run : RunMode::copy, walked_all, summary.lines(),
                    clean_months_});
    };
    auto not_written = [&](const std::exception& error) {
      failed(describe(error));
      summary = summary_lines(cleanup_problems, kept_total);
    };
    try {
      page();
    } catch (const std::exception& error) {
      not_written(error);
    }
    try {
      write_summary(report_folder_, summary);
    } catch (const std::exception& error) {
      not_written(error);
      try {
        page();  // it said how the run ended before the summary failed
      } catch (const std::exception&) {
        // The run has failed already, and says why.
      }
    }
  }
  for (const std::string& line : summary.outcome) notify(line);
  events_.put(done_event(outcome_));
}

void CopyRun::set_up() {
  allow_open_files(MOST_OPEN_FILES);  // where the system will not, a run of many files stops early
  // A Clean folder whose index is damaged, or that lost it, is refused before anything is made.
  if (auto refusal = clean_folder_refusal(destination_, checks_)) throw CannotStart(*refusal);
  std::error_code error;
  FileStatus source = followed_status(source_io_, error);
  if (!error) source_device_ = source.device;
  source_is_file_ = !error && source.is_regular;
  FileStatus destination = followed_status(destination_io_, error);
  if (!error) destination_device_ = destination.device;
  drive_limit_ = drive_limit(destination_io_);
  time_unit_ = time_unit_ns(destination_io_);
  tells_room_ = tells_free_space(destination_io_);

  fs::create_directories(report_root_);
  drive_names_ = DriveNames(name_case_of(destination_io_));
  if (!fs::create_directory(report_folder_))
    throw fs::filesystem_error("Report folder already exists", report_folder_,
                               std::make_error_code(std::errc::file_exists));
  report_folder_made_ = true;
  events_.put(report_folder_event(report_folder_));

  auto report = [&](const char* name, std::vector<std::string> columns) {
    return std::make_unique<CsvWriter>(report_folder_ / name, columns);
  };
  reports_.unique =
      report("unique_files.csv", {"source", "destination", "category", "date_taken", "date_from",
                                  "size_bytes", "md5", "sha256", "status"});
  reports_.duplicates = report(
      "duplicates.csv",
      {"duplicate_source", "kept_source", "kept_destination", "size_bytes", "md5", "sha256"});
  reports_.errors = report("errors.csv", {"source", "review_copy", "reason"});
  reports_.skipped = report("skipped.csv", {"path", "reason"});
  reports_.damaged = report("possibly_damaged.csv", {"source", "destination", "reason"});
  reports_.videos =
      report("check_these_videos.csv", {"source", "destination", "length", "size_bytes", "why"});

  memory_ = std::make_unique<FingerprintMemory>(report_root_ / CACHE_NAME, !reread_, run_id_,
                                                [this](const std::string& t) { notify(t); });
  holds_lock_ = true;  // the memory keeps every other copy run off this Clean folder

  fs::path index_path = report_root_ / INDEX_NAME;
  if (dry_run_) {
    dry_run_folder_ = make_temporary_folder("sortwell-dry-run-");
    index_db_ = open_dry_run_index(index_path, *dry_run_folder_);
    index_ = std::make_unique<KeptTable>(*index_db_);
  } else {
    index_db_ = open_real_index(index_path, checks_);
    index_ = std::make_unique<KeptTable>(*index_db_);
    int removed = remove_leftover_partials(destination_io_, staging_, [&](const fs::path& path) {
      return index_->is_listed_at(CleanPath::of(destination_io_, path).stored());
    });
    if (removed > 0)
      notify("Removed " + std::to_string(removed) +
             " unfinished temporary file(s) left by an earlier interrupted run.");
  }

  notify(dry_run_ ? "Starting DRY RUN (nothing will be copied)." : "Starting verified copy.");
  notify("Reports: " + shown(report_folder_));
  if (reread_) notify("Re-reading every file (remembered fingerprints are not used this time).");
  start_count();
}

void CopyRun::start_count() {
  notify("Counting files...");
  counting_ = std::async(std::launch::async, [source = source_io_, &stop = stop_counting_] {
    std::pair<std::uint64_t, std::uint64_t> counted = count_source(source, stop, nullptr);
    // Cut short: not the source's whole count.
    return stop ? std::nullopt : std::optional(counted);
  });
}

// Takes the count in once it is made (`Wait::yes`: waits for it), and says what it found.
void CopyRun::take_count(Wait wait) {
  if (!counting_.valid()) return;
  if (wait == Wait::no && counting_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    return;
  if (stop_) stop_counting_ = true;  // a stopped run does not wait for a whole count
  std::optional<std::pair<std::uint64_t, std::uint64_t>> counted;
  try {
    counted = counting_.get();
  } catch (const std::exception&) {
    // No count: progress goes on without a share done.
  }
  if (!counted) return;
  auto [files, bytes] = *counted;
  count_taken_ = true;
  tallies_.total_files = files;
  meter_.total = bytes;
  count_entries(0, 0);
  notify("Found " + thousands(files) + " files (" + size_text(bytes) + ").");
}

void CopyRun::count_entries(std::int64_t files, std::int64_t bytes) {
  entries_more_files_ += files;
  entries_more_bytes_ += bytes;
  if (!count_taken_) return;
  auto add = [](std::uint64_t& total, std::int64_t& more) {
    total = more < 0 && static_cast<std::uint64_t>(-more) > total
                ? 0
                : total + static_cast<std::uint64_t>(more);
    more = 0;
  };
  add(tallies_.total_files, entries_more_files_);
  add(meter_.total, entries_more_bytes_);
}

void CopyRun::walk() {
  ahead_.emplace(source_io_, !reread_, read_ahead_mode_);
  const FilesAhead::Prepare prepare_file = [this](const FileStep& step, Prepared& prepared) {
    prepare(step, prepared);
  };
  if (!dry_run_) group_ = std::make_unique<CopyGroup>(staging_);
  for (;;) {
    ahead_->top_up(prepare_file, earlier_cleans_);
    if (ahead_->empty() && again_.empty()) {
      place_group();
      if (again_.empty()) return;
    }
    // A stop waits for the sidecars of the file just handled: left for a later run, they would
    // find their photo kept already and never be copied. The copies made so far are verified
    // and placed before the run ends.
    const auto* following = ahead_->empty() ? nullptr : std::get_if<FileStep>(&ahead_->next());
    if (stop_ && !(following && following->pairing == FileStep::Pairing::sidecar)) {
      place_group();
      return;
    }
    if (!again_.empty()) {
      Unplaced unplaced = std::move(again_.front());
      again_.pop_front();
      decide_again(unplaced);
      continue;
    }
    Ahead next = ahead_->take();
    if (auto* folder = std::get_if<FolderStep>(&next.step)) {
      carry_out(*folder);
      continue;
    }
    const FileStep& step = std::get<FileStep>(next.step);
    if (next.prepared->archive) {
      // The parts of an export are read together, as the walk reaches the first of them.
      if (archives_read_.count(step.path) || read_export(step)) continue;
    }
    take_file(step, *next.prepared);
  }
}

void CopyRun::take_file(const FileStep& step, Prepared& prepared,
                        const EntrySidecarDate& sidecar_date) {
  FileInHand file{step,      prepared,     display_name(step.path),
                  step.name, false,        std::nullopt,
                  nullptr,   std::nullopt, sidecar_date};
  std::optional<std::string> real_name;
  if (step.pairing == FileStep::Pairing::clip) {
    file.photo_kept = photo_kept_;
    file.trashed = photo_real_.trashed;
    if (photo_real_.name) real_name = stem_of(*photo_real_.name) + extension_of(step.name);
  } else {
    // Only a Photos library gives its files other names.
    RealName real = step.where.kind == PlaceKind::photos_library
                        ? library_names_.real_name(step.where, step.path.parent_path(), step.name)
                        : RealName{};
    file.trashed = real.trashed;
    real_name = real.name;
    if (step.pairing == FileStep::Pairing::photo) photo_real_ = real;
  }
  if (real_name) file.displayed = file.own_name = *real_name;
  if (step.pairing == FileStep::Pairing::sidecar) {
    if (auto owner = owners_.find(step.sidecar_of);
        owner != owners_.end() && (owner->second.kept || owner->second.duplicate))
      file.owner = &owner->second;
  } else if (step.pairing != FileStep::Pairing::clip) {
    owners_.clear();
  }
  std::optional<fs::path> kept = handle_file(file);
  if (step.pairing == FileStep::Pairing::photo) photo_kept_ = kept;
  if (file.became) owners_[step.name] = std::move(*file.became);
  if (group_ && group_->full()) place_group();
}

// A file whose copy showed that the fingerprint remembered for it no longer holds: read afresh
// and decided again, as the walk gave it. It was counted when the walk reached it.
void CopyRun::decide_again(Unplaced& unplaced) {
  Prepared prepared;
  prepared.file = unplaced.file;
  prepared.status = unplaced.status;
  FileInHand file{unplaced.step,      prepared,
                  unplaced.displayed, unplaced.own_name,
                  unplaced.trashed,   unplaced.photo_kept,
                  unplaced.owner ? &*unplaced.owner : nullptr, std::nullopt,
                  unplaced.sidecar_date};
  current_ = unplaced.step.path;
  decide(file);
}

// Finds the file's fingerprint: remembered, known from an earlier Clean folder, or read (on the
// read-ahead threads when there are any). A file the memory knows by its listed status is
// neither opened nor read here; every other file is opened once, here.
void CopyRun::prepare(const FileStep& step, Prepared& prepared) {
  const std::string& name = step.name;
  if (is_read_archive(step, prepared)) return;
  const bool never_read = !left_out_by_name(name).empty();
  auto remembered = [&](const FileStatus& status) -> std::optional<Fingerprint> {
    if (reread_ || !status.is_regular || status.size == 0 || never_read) return std::nullopt;
    return memory_->lookup(path_key(step.path), status.size, status.mtime_ns, status.ctime_ns);
  };
  if (step.listed) {
    if (auto known = remembered(*step.listed)) {
      prepared.status = *step.listed;
      prepared.known = known;
      prepared.found_by = FoundBy::memory;
      return;
    }
  }
  open_prepared(step.path, prepared);
  if (!prepared.file) return;
  const FileStatus& status = prepared.status;
  // Nothing to read; nor in a file too large for the Clean folder's drive, which is not copied.
  if (!status.is_regular || status.size == 0 || never_read || over_drive_limit(status.size))
    return;
  if (!reread_) {
    // Asked again only when the file changed between its listing and its opening.
    if (!step.listed || !same_version(*step.listed, status)) {
      if (auto known = remembered(status)) {
        prepared.known = known;
        prepared.found_by = FoundBy::memory;
        return;
      }
    }
    if (auto known = from_earlier_clean(earlier_cleans_, step.path, status)) {
      prepared.known = known;
      prepared.found_by = FoundBy::clean;
      return;
    }
  }
  ahead_->read(prepared);
}

void CopyRun::carry_out(const FolderStep& step) {
  // A Photos library or earlier Clean folder met here is the page's before its own listing's
  // notes are: what that listing left out lies in it.
  for (const FolderNote& note : step.notes)
    if (note.type == FolderNote::Type::earlier_clean)
      tally_.place(FolderCover::Kind::earlier_clean, note.path);
    else if (note.type == FolderNote::Type::open_library)
      tally_.place(FolderCover::Kind::photos_library, note.path);
  for (const FolderNote& note : step.notes) {
    switch (note.type) {
      case FolderNote::Type::skip:
        skip(note.path, note.text, RunTally::Entry::listed);
        break;
      case FolderNote::Type::problem:
        folder_problem(note.path, note.text);
        break;
      case FolderNote::Type::cannot_list:
        walk_error(note);
        break;
      case FolderNote::Type::earlier_clean:
        notify("Found a Clean folder made by this program inside the source: " + shown(note.path) +
               ". Its Reports folder is left out, and its files are matched using its own "
               "records (" +
               thousands(note.count) +
               " files) instead of being read again. Any that are not already in the destination "
               "are read and copied in full.");
        break;
      case FolderNote::Type::open_library:
        library_names_.open_library(
            note.path, staging_, [this](const std::string& t) { notify(t); }, tallies_.libraries);
        break;
    }
  }
}

std::optional<fs::path> CopyRun::handle_file(FileInHand& file) {
  const fs::path& path = file.step.path;
  ++counts_.checked;
  take_count(Wait::no);
  current_ = path;
  progress(Force::no);
  std::optional<fs::path> kept = decide(file);
  const Prepared& prepared = file.prepared;
  meter_.add(prepared.status.exists ? prepared.status.size : sortwell::file_size(path));
  return kept;
}

std::optional<fs::path> CopyRun::decide(FileInHand& file) {
  try {
    return process(file);
  } catch (...) {
    file_failed(file.step.path, std::current_exception());
    return std::nullopt;
  }
}

bool CopyRun::is_entry(const fs::path& path) const {
  if (archives_read_.empty()) return false;
  for (fs::path at = path.parent_path(); at.has_relative_path(); at = at.parent_path())
    if (archives_read_.count(at)) return true;
  return false;
}

void CopyRun::file_failed(const fs::path& path, const std::exception_ptr& failure) {
  file_step([&] { std::rethrow_exception(failure); },
            [&](const std::exception& error) {
              // A vanished drive stops the run, not errors.csv; the index that lies on it fails
              // too, and the drive is what is named.
              check_drives(0, Check::now);
              // Without its index the run can keep nothing more.
              if (dynamic_cast<const SqliteError*>(&error))
                throw RunAborted("The index database could not be updated: " + describe(error));
              // An archive's entry has no file of its own to copy to Review; what the archive
              // says of it is the reason as it is.
              if (!is_entry(path)) {
                problem(path, explain(error, path));
                return;
              }
              if (dynamic_cast<const ArchiveStopped*>(&error)) archive_stopped_ = true;
              const bool from_archive = dynamic_cast<const ArchiveStopped*>(&error) ||
                                        dynamic_cast<const ArchiveEntryError*>(&error);
              problem(path, from_archive ? std::string(error.what()) : explain(error, path),
                      Review::none);
            });
}

}  // namespace sortwell
