// The health check on Clean folders made by real copy runs: its findings, what it changes in the
// index (and nothing else), and what the next copy run makes of them.
#include "tools/health_check.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "media/damage.h"
#include "platform/platform.h"
#include "store/kept_index.h"
#include "support/run_harness.h"
#include "support/temp_folder.h"
#include "tools/check_run.h"
#include "tools/tool_events.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::gather;
using testing::read_file;
using testing::Rows;
using testing::run_copy;
using testing::sorted;
using testing::TempFolder;
using testing::ToolRun;
using testing::write_file;

// Row details the check writes for a missing, a changed and a hand-added file, matched word for
// word below.
const std::string MISSING =
    "listed in the index but not found; the next copy run will copy it again from any source "
    "that has it";
const std::string CHANGED =
    "no longer matches the original's fingerprint (edited, or the drive may be failing); the next "
    "copy run will copy a fresh one from any source that has it";
const std::string UNTRACKED =
    "not copied in by Sortwell (added by hand?); later runs won't treat it as a duplicate";

// Runs the check on this thread; with stop_at_once the stop flag is already set when it starts,
// and the queued events are gathered into one ToolRun.
ToolRun health(const fs::path& clean, bool stop_at_once = false) {
  EventQueue events;
  StopFlag stop{stop_at_once};
  run_health_check(clean, events, stop);
  return gather(events);
}

// A JPEG whose scan data runs to the end of the file, with no end marker.
std::string cut_jpeg() {
  std::string bytes = "\xFF\xD8\xFF\xDA";
  bytes += std::string("\x00\x08\x01\x01\x00\x00\x3F\x00", 8);
  // Four marker bytes, eight header bytes and 2000 bytes of scan make 2012 bytes, the size checked
  // for cut.jpg below.
  return bytes + std::string(2000, '\x55');
}

struct KeptColumns {
  // found stays false when no row has the source; size and mtime_ns stay empty where the columns
  // are NULL, which is how a cleared row shows.
  bool found = false;
  std::optional<std::int64_t> size, mtime_ns;
  std::string destination;
};

KeptColumns kept_columns(const fs::path& clean, const std::string& source_path) {
  auto index = open_real_index(clean / "Reports" / INDEX_NAME);
  Statement row =
      index->prepare("SELECT kept_size, kept_mtime_ns, destination FROM kept WHERE source = ?");
  row.bind(1, source_path);
  KeptColumns columns;
  // Only the first matching row is read.
  if (row.step()) {
    columns.found = true;
    if (!row.column_is_null(0)) columns.size = row.column_int(0);
    if (!row.column_is_null(1)) columns.mtime_ns = row.column_int(1);
    columns.destination = row.column_text(2);
  }
  return columns;
}

// Everything in the Clean folder but its Reports, with contents and times.
auto outside_reports(const fs::path& clean) {
  auto entries = testing::snapshot(clean);
  // Reports is left out because the check writes its report there and updates the index in it;
  // everything else must stay as it was.
  std::erase_if(entries, [](const auto& entry) { return entry.first.starts_with("Reports"); });
  return entries;
}

class HealthCheckTest : public ::testing::Test {
 protected:
  TempFolder temp;
  fs::path source = temp / "source";
  fs::path clean = temp / "Clean";
};

TEST_F(HealthCheckTest, FindsWhatWentWrongAndTheNextCopyRunMendsIt) {
  write_file(source / "cut.jpg", cut_jpeg());
  write_file(source / "notes.txt", "notes that a failing drive will flip");
  write_file(source / "gone.txt", "a file the user deletes");
  write_file(source / "Ünïcode.txt", "a name beyond ASCII");
  ASSERT_EQ(run_copy(source, clean).done, "Finished");
  fs::path notes = clean / "Documents/notes.txt";
  ASSERT_TRUE(fs::exists(notes));
  ASSERT_TRUE(fs::exists(clean / "Photos/Undated/cut.jpg"));

  // A bit flipped by the drive: the size and the time stay as they were.
  FileStatus before = link_status(notes);
  std::string flipped = read_file(notes);
  // Flipping one bit keeps the length, and putting back the old times below leaves only the
  // contents changed, so size and time alone cannot see it.
  flipped[3] ^= 0x01;
  write_file(notes, flipped);
  std::error_code error;
  set_file_times(notes, before.atime_ns, before.mtime_ns, error);
  ASSERT_FALSE(error);
  fs::remove(clean / "Documents/gone.txt");
  // Taken before the check so the missing file's row can be shown to stay as it was.
  KeptColumns gone_before = kept_columns(clean, shown(source / "gone.txt"));
  // Added by hand, with a name that is not UTF-8; and what is never reported.
  write_file(clean / "Photos/by hand.jpg", "dropped in");
  write_file(clean / "Photos/2020/deeper/\xFF name.jpg", "dropped deeper");
  // Clutter, files in Review and Reports, and a file at the top of the Clean folder are never
  // reported, so only the two files in Photos come out as not in the index.
  write_file(clean / "Photos/Thumbs.db", "thumbs");
  write_file(clean / "Photos/._cut.jpg", "apple double");
  write_file(clean / "Videos/.DS_Store", "ds");
  write_file(clean / "Review/odd.jpg", "in review");
  write_file(clean / "Reports/notes by hand.txt", "in reports");
  write_file(clean / "loose.jpg", "at the top");
  auto untouched = outside_reports(clean);
  std::uint64_t recorded = 0;
  // The message counts the four source files' total, which is what the index recorded for the four
  // kept copies.
  for (const auto& entry : fs::directory_iterator(source)) recorded += entry.file_size();

  ToolRun run = health(clean);
  EXPECT_EQ(run.done, "Finished");
  EXPECT_TRUE(run.outcome.needs_attention);
  EXPECT_TRUE(run.said("Re-reading 4 files (" + size_text(recorded) +
                       ") and comparing each with its fingerprint."));
  EXPECT_TRUE(run.said("Looking for files that were added by hand..."));
  EXPECT_EQ(
      sorted(run.rows(HEALTH_REPORT)),
      (Rows{{"CHANGED", shown(notes), CHANGED},
            {"MISSING", shown(clean / "Documents/gone.txt"), MISSING},
            {"NOT IN INDEX", shown(clean / "Photos/2020/deeper/\xFF name.jpg"), UNTRACKED},
            {"NOT IN INDEX", shown(clean / "Photos/by hand.jpg"), UNTRACKED},
            {"POSSIBLY DAMAGED", shown(clean / "Photos/Undated/cut.jpg"), std::string(JPEG_CUT)}}));
  // OK is 2 because cut.jpg still matches its fingerprint, as the Ünïcode file does; cut.jpg is
  // counted again under possibly damaged, so the lines add up to more than the four checked.
  EXPECT_NE(run.summary().find("\n\nFiles checked: 4\nOK (identical to the original): 2\n"
                               "Missing: 1\nChanged: 1\nCould not be read: 0\n"
                               "Possibly damaged when first copied: 1\n"
                               "Files not in the index (added by hand?): 2\n"
                               "Details: health_check.csv\n\n"),
            std::string::npos)
      << run.summary();
  EXPECT_EQ(run.progress.back().text,
            "Checked: 4  |  OK: 2  |  Missing: 1  |  Changed: 1  |  Possibly damaged: 1");
  // The last progress record names no current file.
  EXPECT_TRUE(run.progress.back().current.empty());

  // Only the index changed: the changed copy's columns cleared, the missing one's row as it was,
  // a good copy's refreshed, and the lookup index made.
  EXPECT_EQ(outside_reports(clean), untouched);
  KeptColumns changed = kept_columns(clean, shown(source / "notes.txt"));
  // The changed copy's size and time are cleared so the next copy run cannot trust them.
  EXPECT_FALSE(changed.size);
  EXPECT_FALSE(changed.mtime_ns);
  KeptColumns gone = kept_columns(clean, shown(source / "gone.txt"));
  EXPECT_EQ(gone.size, gone_before.size);
  EXPECT_EQ(gone.mtime_ns, gone_before.mtime_ns);
  KeptColumns cut = kept_columns(clean, shown(source / "cut.jpg"));
  // The good copy's size and time are refreshed from the file on the drive: 2012 bytes, as built
  // by cut_jpeg.
  EXPECT_EQ(cut.size, 2012);
  EXPECT_EQ(cut.mtime_ns, link_status(clean / "Photos/Undated/cut.jpg").mtime_ns);
  EXPECT_EQ(open_real_index(clean / "Reports" / INDEX_NAME)
                ->scalar("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = "
                         "'kept_by_destination'"),
            1);

  // The next copy run reads the cleared copy again instead of trusting its size and time, and
  // copies a fresh one; the deleted one is copied again.
  testing::RunOutcome again = run_copy(source, clean);
  EXPECT_EQ(again.done, "Finished");
  // Two files are copied in again: the fresh notes and the deleted gone.txt.
  EXPECT_EQ(again.rows("unique_files.csv").size(), 2u);
  KeptColumns fresh = kept_columns(clean, shown(source / "notes.txt"));
  // The destination from the refreshed row is turned into a path under the Clean folder, and the
  // file there holds the source's contents again.
  EXPECT_EQ(read_file(CleanPath(fresh.destination).on_drive(clean)),
            read_file(source / "notes.txt"));
  EXPECT_EQ(read_file(clean / "Documents/gone.txt"), "a file the user deletes");

  ToolRun after = health(clean);
  EXPECT_EQ(after.done, "Finished");
  EXPECT_FALSE(after.outcome.needs_attention);  // only files added by hand, and damage from before
  for (const auto& row : after.rows(HEALTH_REPORT)) {
    SCOPED_TRACE(row[1]);
    EXPECT_TRUE(row[0] == "NOT IN INDEX" || row[0] == "POSSIBLY DAMAGED");
  }
  // All four kept files match again: the mended notes, the recopied one and the two that were
  // fine.
  EXPECT_NE(after.summary().find("\nOK (identical to the original): 4\n"), std::string::npos);
}

TEST_F(HealthCheckTest, EmptyIndexListsEveryCategoryFile) {
  fs::create_directories(source);
  // An empty source still gives a Clean folder with an index that lists nothing.
  ASSERT_EQ(run_copy(source, clean).done, "Finished");
  write_file(clean / "Music/song.mp3", "tune");
  write_file(clean / "Other/thing.bin", "thing");
  ToolRun run = health(clean);
  EXPECT_EQ(run.done, "Finished");
  EXPECT_FALSE(run.outcome.needs_attention);
  // With no rows nothing is re-read, and the zero total is shown as 0 bytes.
  EXPECT_TRUE(run.said("Re-reading 0 files (0 bytes) and comparing each with its fingerprint."));
  // Files in category folders are listed as hand-added even though no copy run put anything there.
  EXPECT_EQ(sorted(run.rows(HEALTH_REPORT)),
            (Rows{{"NOT IN INDEX", shown(clean / "Music/song.mp3"), UNTRACKED},
                  {"NOT IN INDEX", shown(clean / "Other/thing.bin"), UNTRACKED}}));
}

TEST_F(HealthCheckTest, RowsWithFullPathsAreFoundAndListedOnlyWhileThePathHolds) {
  write_file(source / "moved.jpg", "kept when the folder was elsewhere");
  write_file(source / "here.jpg", "kept with a full path that still holds");
  ASSERT_EQ(run_copy(source, clean).done, "Finished");
  {
    auto index = open_real_index(clean / "Reports" / INDEX_NAME);
    Statement set = index->prepare("UPDATE kept SET destination = ? WHERE source = ?");
    // A full path in this system's own form: "/old drive/..." here, "C:\old drive\..." on Windows.
    set.bind(1, shown(clean.root_path() / "old drive/Clean/Photos/Undated/moved.jpg"))
        .bind(2, shown(source / "moved.jpg"));
    set.run();
    // This row's full path still leads into the current Clean folder.
    set.bind(1, shown(clean / "Photos/Undated/here.jpg")).bind(2, shown(source / "here.jpg"));
    set.run();
  }
  ToolRun run = health(clean);
  EXPECT_EQ(run.done, "Finished");
  // Both rows are re-read as OK, yet only here.jpg counts as listed; moved.jpg, whose row names a
  // path elsewhere, is reported as not in the index.
  EXPECT_NE(run.summary().find("\nOK (identical to the original): 2\n"), std::string::npos);
  EXPECT_EQ(run.rows(HEALTH_REPORT),
            (Rows{{"NOT IN INDEX", shown(clean / "Photos/Undated/moved.jpg"), UNTRACKED}}));
}

TEST_F(HealthCheckTest, AFolderInAKeptFilesPlaceIsUnreadableAndTheRowIsKept) {
  write_file(source / "notes.txt", "notes");
  ASSERT_EQ(run_copy(source, clean).done, "Finished");
  KeptColumns before = kept_columns(clean, shown(source / "notes.txt"));
  fs::remove(clean / "Documents/notes.txt");
  // A folder takes the place of the kept file, so it cannot be read as one.
  fs::create_directories(clean / "Documents/notes.txt");
  ToolRun run = health(clean);
  EXPECT_EQ(run.done, "Finished");
  EXPECT_TRUE(run.outcome.needs_attention);
  EXPECT_EQ(run.rows(HEALTH_REPORT), (Rows{{"UNREADABLE", shown(clean / "Documents/notes.txt"),
                                            "A folder stands where the kept file should be"}}));
  EXPECT_NE(run.summary().find("\nCould not be read: 1\n"), std::string::npos);
  KeptColumns after = kept_columns(clean, shown(source / "notes.txt"));
  // An unreadable file leaves its row as it was, unlike a changed one whose columns are cleared.
  EXPECT_EQ(after.size, before.size);
  EXPECT_EQ(after.mtime_ns, before.mtime_ns);
}

TEST_F(HealthCheckTest, StopDuringTheRereadFinishesTheFileAndSkipsTheHandAddedPass) {
  for (char c : std::string("abc"))
    write_file(source / (std::string(1, c) + ".bin"), std::string(16 << 20, c));
  ASSERT_EQ(run_copy(source, clean).done, "Finished");
  write_file(clean / "Photos/by hand.jpg", "dropped in");
  StopFlag stop{false};
  ToolRun run =
      testing::run_watched([&](EventQueue& events) { run_health_check(clean, events, stop); },
                           [&](const JobEvent& event) {
                             // The stop is asked for at the first progress record, while the
                             // re-read is under way.
                             if (event.kind == JobEvent::Kind::progress) stop = true;
                           });
  EXPECT_EQ(run.done, "Stopped by user");
  // The reads done before the stop give no findings, so the report has no rows.
  EXPECT_TRUE(run.rows(HEALTH_REPORT).empty());
  std::string summary = run.summary();
  EXPECT_NE(summary.find("\nResult: Stopped by user\n"), std::string::npos);
  // The summary counts neither all three files nor none of them, only those read before the stop.
  EXPECT_EQ(summary.find("\nFiles checked: 3\n"), std::string::npos) << summary;
  EXPECT_EQ(summary.find("\nFiles checked: 0\n"), std::string::npos) << summary;
  // The hand-added pass is skipped after a stop, so by hand.jpg is not counted.
  EXPECT_NE(summary.find("\nFiles not in the index (added by hand?): 0\n"), std::string::npos);
}

TEST_F(HealthCheckTest, RefusesFoldersItCannotWorkOn) {
  // The closing lines that a run which checks nothing still writes.
  const std::vector<std::string> ZERO_LINES = {
      "Files checked: 0",
      "OK (identical to the original): 0",
      "Missing: 0",
      "Changed: 0",
      "Could not be read: 0",
      "Possibly damaged when first copied: 0",
      "Files not in the index (added by hand?): 0",
      "Details: health_check.csv",
  };
  // No index: nothing is made, and the log still closes the run.
  fs::create_directories(clean);
  ToolRun none = health(clean);
  EXPECT_EQ(none.outcome.result, RunResult::could_not_start);
  EXPECT_EQ(none.done, std::string("Stopped early: ") + NOT_FILLED_YET);
  EXPECT_TRUE(none.report_folder.empty());
  // Without an index nothing is made, not even the Reports folder.
  EXPECT_FALSE(fs::exists(clean / "Reports"));
  std::vector<std::string> log = {"Result: " + none.done, "Time taken: under a minute", ""};
  log.insert(log.end(), ZERO_LINES.begin(), ZERO_LINES.end());
  log.insert(log.end(), {"", NOTHING_CHANGED});
  // The log still closes with the result, a time, the zero counts and the sentence that nothing
  // changed.
  EXPECT_EQ(none.messages, log);

  // In use by another run: the report folder gets only its summary.
  fs::create_directories(clean / "Reports");
  {
    // An open connection to the index stands for another run using it.
    auto holder = open_real_index(clean / "Reports" / INDEX_NAME);
    ToolRun busy = health(clean);
    EXPECT_EQ(busy.outcome.result, RunResult::stopped_early);
    EXPECT_EQ(busy.done, std::string("Stopped early: ") + IN_USE_MESSAGE);
    // This time the report folder exists, but it holds only summary.txt.
    EXPECT_TRUE(fs::exists(busy.report_folder / "summary.txt"));
    EXPECT_FALSE(fs::exists(busy.report_folder / HEALTH_REPORT));
  }

  // Damaged: the sentence names the command that rebuilds the index.
  write_file(clean / "Reports" / INDEX_NAME, std::string(4096, 'x'));
  ToolRun damaged = health(clean);
  EXPECT_EQ(damaged.outcome.result, RunResult::could_not_start);
  EXPECT_EQ(damaged.done, "Stopped early: " + damaged_index_text(clean));
}

}  // namespace
}  // namespace sortwell
