#include "tools/health_check.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/names.h"
#include "base/text.h"
#include "media/formats.h"
#include "platform/file.h"
#include "platform/fingerprint.h"
#include "platform/folder_scan.h"
#include "platform/interrupt.h"
#include "store/clean_walk.h"
#include "store/kept_index.h"
#include "store/kept_table.h"
#include "tools/check_run.h"

namespace sortwell {

namespace fs = std::filesystem;

namespace {

// Rows fetched at a time: memory stays flat however large the index, and the pass may write to
// the table between pages.
constexpr int PAGE_ROWS = 500;

constexpr const char* MISSING_DETAIL =
    "listed in the index but not found; the next copy run will copy it again from any source "
    "that has it";
constexpr const char* CHANGED_DETAIL =
    "no longer matches the original's fingerprint (edited, or the drive may be failing); the next "
    "copy run will copy a fresh one from any source that has it";
constexpr const char* UNTRACKED_DETAIL =
    "not copied in by Sortwell (added by hand?); later runs won't treat it as a duplicate";

struct Counts {
  std::uint64_t checked = 0;
  std::uint64_t ok = 0;
  std::uint64_t missing = 0;
  std::uint64_t changed = 0;
  std::uint64_t unreadable = 0;
  std::uint64_t damaged = 0;  // counted in ok as well
  std::uint64_t untracked = 0;
};

std::string status_line(const Counts& c) {
  return "Checked: " + thousands(c.checked) + "  |  OK: " + thousands(c.ok) +
         "  |  Missing: " + thousands(c.missing) + "  |  Changed: " + thousands(c.changed) +
         "  |  Possibly damaged: " + thousands(c.damaged);
}

std::vector<std::string> summary_lines(const Counts& c) {
  return {
      "Files checked: " + thousands(c.checked),
      "OK (identical to the original): " + thousands(c.ok),
      "Missing: " + thousands(c.missing),
      "Changed: " + thousands(c.changed),
      "Could not be read: " + thousands(c.unreadable),
      "Possibly damaged when first copied: " + thousands(c.damaged),
      "Files not in the index (added by hand?): " + thousands(c.untracked),
      std::string("Details: ") + HEALTH_REPORT,
  };
}

class HealthCheck {
 public:
  HealthCheck(const fs::path& destination, EventQueue& events, const StopFlag& stop)
      : frame_(destination, events, "Health check"), stop_(stop) {}

  void run() {
    Outcome outcome = guarded(stop_, [this] { work(); });
    if (outcome.result == RunResult::finished)
      outcome.needs_attention = counts_.missing + counts_.changed + counts_.unreadable > 0;
    close_index();
    frame_.finish(outcome, summary_lines(counts_));
  }

 private:
  void work() {
    index_ = frame_.start(ReportKind::health_check);
    table_.emplace(*index_);
    report_ = &frame_.csv(HEALTH_REPORT, {"result", "file", "detail"});
    KeptTotals totals = table_->totals();
    meter_ = Meter(totals.bytes);
    frame_.notify("Re-reading " + thousands(totals.files) + " files (" + size_text(totals.bytes) +
                  ") and comparing each with its fingerprint.");
    reread_pass();
    table_->commit();
    if (!stop_) hand_added_pass();
    frame_.progress(status_line(counts_), {}, &meter_, Force::yes);
  }

  void reread_pass() {
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    while (!stop_) {
      std::vector<PagedRow> rows = table_->page_after(last, PAGE_ROWS);
      if (rows.empty()) return;
      for (const PagedRow& row : rows) {
        if (stop_) return;
        last = row.id;
        fs::path path = CleanPath(row.destination).on_drive(frame_.destination_io());
        ++counts_.checked;
        frame_.progress(status_line(counts_), path, &meter_);
        check(row, path);
        meter_.add(row.size);
      }
    }
  }

  // "OK" proves that the bytes the drive gave back just now, read from first to last with the
  // system's cache of the file dropped first, have the SHA-256 recorded when the file was copied
  // and verified, and that the file did not change while it was read. Pages that the system had
  // not yet written back (a file written moments ago) cannot be dropped and are read from
  // memory. It says nothing of the picture itself: the damage check only looks for signs of a
  // cut.
  void check(const PagedRow& row, const fs::path& path) {
    std::optional<File> file;
    try {
      file.emplace(File::open(path));
    } catch (const fs::filesystem_error& error) {
      std::error_code status_error;
      followed_status(path, status_error);
      if (status_error) {
        ++counts_.missing;
        finding("MISSING", path, MISSING_DETAIL);
      } else {
        ++counts_.unreadable;
        finding("UNREADABLE", path, explain(error, path));
      }
      return;
    }
    const FileStatus& status = file->status();
    std::string sha, head;
    bool readable = true;
    file_step(
        [&] {
          if (!status.is_regular)
            throw std::runtime_error(status.is_folder
                                         ? "A folder stands where the kept file should be"
                                         : "Not a regular file");
          file->drop_cached();
          sha = sha256_of(*file);
          // Read here, where a failure is this file's finding and not the end of the run.
          if (sha == row.sha256) head = read_head(FileReader(*file));
        },
        [&](const std::exception& error) {
          readable = false;
          ++counts_.unreadable;
          finding("UNREADABLE", path, explain(error, path));
        });
    if (!readable) return;
    if (sha != row.sha256) {
      ++counts_.changed;
      // Cleared, so that the next copy run reads the kept copy again instead of trusting it.
      table_->set_verified(row.id, std::nullopt, std::nullopt);
      table_->commit();
      finding("CHANGED", path, CHANGED_DETAIL);
      return;
    }
    ++counts_.ok;
    table_->set_verified(row.id, static_cast<std::int64_t>(status.size), status.mtime_ns);
    if (auto reason = damage_check(FileReader(*file), sniff(head, status.size).format)) {
      ++counts_.damaged;
      finding("POSSIBLY DAMAGED", path, *reason);
    }
  }

  void hand_added_pass() {
    frame_.notify("Looking for files that were added by hand...");
    // A category folder that is not there, or a folder that cannot be listed, is passed over.
    CleanWalk walk;
    walk.stop = &stop_;
    walk.file = [&](const CleanFile& file) {
      // Rows normally hold the path relative to the Clean folder; older ones a full path.
      if (!table_->is_listed_at(CleanPath::of(frame_.destination_io(), file.path).stored(),
                                shown(file.path))) {
        ++counts_.untracked;
        finding("NOT IN INDEX", file.path, UNTRACKED_DETAIL);
      }
    };
    walk_kept_files(frame_.destination_io(), walk);
  }

  void finding(const char* result, const fs::path& path, const std::string& detail) {
    report_->write_row({result, cell(shown(path)), cell(detail)});
  }

  // Rows refreshed before a stop or a failure are kept: each was verified.
  void close_index() {
    if (table_) {
      try {
        table_->commit();
      } catch (const std::exception&) {
        // The index failed; the run already says so.
      }
    }
    table_.reset();
    close_quietly(index_);
  }

  CheckRun frame_;
  const StopFlag& stop_;
  std::unique_ptr<Database> index_;
  CsvWriter* report_ = nullptr;
  Meter meter_{0};
  Counts counts_;
  std::optional<KeptTable> table_;
};

}  // namespace

void run_health_check(const fs::path& destination, EventQueue& events, const StopFlag& stop) {
  try {
    HealthCheck(destination, events, stop).run();
  } catch (const std::exception& error) {
    // Only reached if even the closing steps could not work (no memory for a string).
    events.put(done_event(Outcome{RunResult::failed, describe(error)}));
  }
}

}  // namespace sortwell
