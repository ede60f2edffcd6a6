/*
 * Rebuilds a Clean folder's index from the files on the drive. run_reindex works inside a CheckRun
 * frame and guarded: it moves the old index and a damaged fingerprint memory aside, lists the kept
 * files in walk order, sums their sizes for the meter and fingerprints each file from the drive.
 * The first file met with a given SHA-256 is registered in a KeptTable over the new database;
 * later files with the same contents, and files that fail, become rows of reindex.csv and are
 * tallied in Counts for the status line and summary. The table is committed once after the loop
 * and dropped before the database closes.
 */
#include "tools/reindex.h"

#include <algorithm>

#include "base/names.h"
#include "base/text.h"
#include "platform/file.h"
#include "platform/fingerprint.h"
#include "platform/folder_scan.h"
#include "platform/interrupt.h"
#include "source/source_filter.h"
#include "store/fingerprint_memory.h"
#include "store/clean_walk.h"
#include "store/kept_index.h"
#include "store/kept_table.h"
#include "tools/check_run.h"

namespace sortwell {

namespace fs = std::filesystem;

namespace {

// Each file read adds to read and then to exactly one of indexed, same or unreadable, so after a
// normal end read equals their sum.
struct Counts {
  std::uint64_t read = 0, indexed = 0, same = 0, unreadable = 0;
};

// Every file below `folder` that the Clean-folder tools look at, in case-folded name order,
// folders before the files after them; links are not followed and housekeeping names are left.
// The kept files' places, in walk order; as the health check, a folder that cannot be listed is
// passed over.
std::vector<fs::path> kept_files(const fs::path& clean_io, const StopFlag& stop) {
  std::vector<fs::path> files;
  CleanWalk walk;
  walk.stop = &stop;
  walk.file = [&](const CleanFile& file) {
    // A file whose status could not be taken, or that is not a regular file, is not collected.
    if (file.status && file.status->is_regular) files.push_back(file.path);
  };
  walk_kept_files(clean_io, walk);
  return files;
}

std::vector<std::string> summary(const Counts& counts) {
  return {"Files read: " + thousands(counts.read),
          "Files in the new index: " + thousands(counts.indexed),
          "Files with the same contents as an indexed file (left where they are): " +
              thousands(counts.same),
          "Files that could not be read: " + thousands(counts.unreadable), "Details: reindex.csv"};
}

std::string status_line(const Counts& counts) {
  return "Read: " + thousands(counts.read) + "  |  Indexed: " + thousands(counts.indexed) +
         "  |  Same contents: " + thousands(counts.same) +
         "  |  Unreadable: " + thousands(counts.unreadable);
}

}  // namespace

void run_reindex(const fs::path& destination, EventQueue& events, const StopFlag& stop) {
  CheckRun frame(destination, events, "Reindex");
  Counts counts;
  std::unique_ptr<Database> db;
  std::optional<KeptTable> table;
  Outcome outcome = guarded(stop, [&] {
    const fs::path reports = frame.destination_io() / "Reports";
    frame.make_report_folder(ReportKind::reindex);
    CsvWriter& csv = frame.csv("reindex.csv", {"result", "file", "detail"});

    fs::path index_path = reports / INDEX_NAME;
    // link_status sees any entry at the index's name, even a link, so whatever is there is moved
    // aside before the new index is opened at that path.
    if (link_status(index_path).exists) {
      fs::path aside = set_aside_index(index_path, frame.run_id());
      frame.notify("The old index was kept aside as " + shown(aside) + ".");
    }
    fs::path memory_path = reports / CACHE_NAME;
    // The fingerprint memory is moved aside only when it exists and is damaged; a healthy one
    // stays in place.
    if (link_status(memory_path).exists && is_damaged_database(memory_path)) {
      fs::path aside = set_aside(memory_path, frame.run_id());
      frame.notify("The damaged fingerprint memory was kept aside as " + shown(aside) + ".");
    }
    db = open_real_index(index_path);

    std::vector<fs::path> files = kept_files(frame.destination_io(), stop);
    std::uint64_t total = 0;
    // Sizes are summed before any reading; a file that then fails adds its size on the drive, so
    // the meter still reaches the total.
    for (const auto& file : files) total += sortwell::file_size(file);
    Meter meter(total);
    frame.notify("Reading " + thousands(files.size()) + " files (" + size_text(total) +
                 ") to rebuild the index.");

    table.emplace(*db);
    for (const fs::path& path : files) {
      // A stop breaks out rather than throwing, so the commit below still keeps the rows
      // registered so far.
      if (stop) break;
      frame.progress(status_line(counts), path, &meter);
      ++counts.read;
      try {
        File file = File::open(path);
        file.drop_cached();  // read from the drive, not from what the cache remembers
        Fingerprint found = fingerprint(file);
        meter.add(found.size);
        // The walk order is fixed, so on an unchanged folder the same file becomes the indexed one
        // on every rerun; a later file with its SHA-256 is listed beside the indexed file's place.
        if (std::optional<KeptRow> first = table->find(found.sha256)) {
          ++counts.same;
          csv.write_row({"SAME AS", cell(shown(path)),
                         cell(shown(CleanPath(first->destination).on_drive(frame.destination_io())))});
          continue;
        }
        const FileStatus& status = file.status();
        table->register_kept(found.sha256, found.size, shown(path),
                             CleanPath::of(frame.destination_io(), path).stored(), frame.run_id(),
                             static_cast<std::int64_t>(status.size), status.mtime_ns);
        ++counts.indexed;
      } catch (const SqliteError&) {
        throw;
      } catch (const Interrupted&) {
        throw;
      } catch (const std::exception& error) {
        meter.add(sortwell::file_size(path));
        ++counts.unreadable;
        csv.write_row({"UNREADABLE", cell(shown(path)), cell(explain(error, path))});
      }
    }
    table->commit();
    frame.progress(status_line(counts), {}, &meter, Force::yes);
  });
  // Only a finished run is marked as needing attention, and only when some file was a duplicate or
  // unreadable.
  if (outcome.result == RunResult::finished)
    outcome.needs_attention = counts.same + counts.unreadable > 0;
  table.reset();  // its statements, before the connection closes
  // db is still empty when the run failed before the index was opened.
  if (db) {
    try {
      db->close();
    } catch (const std::exception&) {
      // The rows are committed; a failed close loses nothing.
    }
  }
  frame.finish(outcome, summary(counts));
}

}  // namespace sortwell
