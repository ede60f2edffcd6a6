// The backup on Clean folders made by real copy runs: what it copies, skips and reports, what it
// never touches, and how it stops.
#include "tools/backup.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/mount.h>
#endif

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "base/text.h"
#include "platform/drive_watch.h"
#include "platform/file.h"
#include "platform/fingerprint.h"
#include "platform/platform.h"
#include "store/kept_index.h"
#include "support/mounted_drive.h"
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

const std::string NO_LONGER_MATCHES =
    "the Clean folder's copy no longer matches its fingerprint (it may be damaged), so it was not "
    "backed up and any earlier backup of it was kept; run Health check";
const std::string DISCONNECTED =
    "Stopped early: The backup drive can no longer be reached (disconnected?). Plug it back in and "
    "press Back up again; files already backed up will be skipped.";

ToolRun backup(const fs::path& clean, const fs::path& to, bool stop_at_once = false) {
  EventQueue events;
  StopFlag stop{stop_at_once};
  run_backup(clean, to, events, stop);
  return gather(events);
}

// Every regular file below `folder`, by relative path.
std::set<std::string> files_under(const fs::path& folder) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.insert(entry.path().lexically_relative(folder).string());
  return files;
}

std::set<std::string> files_in_rows(const Rows& rows, const std::string& result) {
  std::set<std::string> files;
  for (const auto& row : rows)
    if (row[0] == result) files.insert(row[1]);
  return files;
}

// Gives `copy` the modification time of `original`, moved by `by_ns`.
void time_apart(const fs::path& copy, const fs::path& original, std::int64_t by_ns) {
  FileStatus status = link_status(original);
  std::error_code error;
  set_file_times(copy, status.atime_ns, status.mtime_ns + by_ns, error);
  ASSERT_FALSE(error);
}

// A real SQLite database with one table of `rows` rows.
void make_database(const fs::path& path, int rows) {
  fs::create_directories(path.parent_path());
  Database db(path.string());
  db.exec("CREATE TABLE IF NOT EXISTS t (a TEXT)");
  for (int i = 0; i < rows; ++i) db.exec("INSERT INTO t VALUES (hex(randomblob(200)))");
}

// A database in the Clean folder that another program holds locked: the backup waits for it (up
// to its busy timeout), which lets a test act at a known point of the copy loop. Files are
// listed in case-folded order, so "Other/held.sqlite" comes after Documents and before Photos,
// Reports and Videos.
struct HeldDatabase {
  explicit HeldDatabase(const fs::path& path) {
    make_database(path, 1);
    db = std::make_unique<Database>(path.string());
    db->exec("BEGIN EXCLUSIVE");
  }
  void release() { db.reset(); }
  std::unique_ptr<Database> db;
};

// A backup of `clean` to `drive` that `unplug` takes away while the backup waits on a database
// another program holds.
ToolRun backup_unplugged(const fs::path& clean, const fs::path& drive,
                         const std::function<void()>& unplug) {
  HeldDatabase held(clean / "Other/held.sqlite");
  return testing::run_watched(
      [&](EventQueue& events) {
        StopFlag never{false};
        run_backup(clean, drive, events, never);
      },
      [&](const JobEvent& event) {
        if (event.kind == JobEvent::Kind::progress && held.db) {
          unplug();
          held.release();
        }
      });
}

class BackupTest : public ::testing::Test {
 protected:
  TempFolder temp;
  fs::path source = temp / "source";
  fs::path clean = temp / "Clean";
  fs::path drive = temp / "Backup drive";

  void SetUp() override {
    write_file(source / "IMG_1.jpg", "pretend photo one");
    write_file(source / "notes.txt", "some notes");
    write_file(source / "gone.txt", "deleted after the first backup");
    write_file(source / "Ünïcode.txt", "a name beyond ASCII");
    ASSERT_EQ(run_copy(source, clean).done, "Finished");
  }
};

TEST_F(BackupTest, CopiesEverythingOnceAndThenOnlyTheDatabases) {
  std::set<std::string> in_clean = files_under(clean);
  ToolRun first = backup(clean, drive);
  EXPECT_EQ(first.done, "Finished");
  EXPECT_FALSE(first.outcome.needs_attention);
  // Every file but the databases has a row; the databases are copied all the same.
  std::set<std::string> expected = in_clean;
  expected.erase("Reports/sortwell_index.sqlite");
  expected.erase("Reports/fingerprint_cache.sqlite");
  Rows rows = first.rows(BACKUP_REPORT);
  EXPECT_EQ(files_in_rows(rows, "COPIED"), expected);
  EXPECT_EQ(rows.size(), expected.size());
  EXPECT_EQ(files_under(drive), in_clean);
  for (const auto& file : in_clean) {
    SCOPED_TRACE(file);
    if (file.ends_with(".sqlite")) continue;
    EXPECT_EQ(read_file(drive / file), read_file(clean / file));
    EXPECT_EQ(link_status(drive / file).mtime_ns, link_status(clean / file).mtime_ns);
  }
  EXPECT_EQ(open_real_index(drive / "Reports" / INDEX_NAME)->scalar("SELECT count(*) FROM kept"),
            4);
  EXPECT_FALSE(fs::exists(drive / BACKUP_TEMP));
  std::string summary = first.summary();
  std::string count = std::to_string(in_clean.size());
  EXPECT_NE(summary.find("\n\nBackup folder: " + drive.string() + "\nFiles in the Clean folder: " +
                         count + "\nCopied and checked this time: " + count + " ("),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find("\nAlready in the backup (unchanged, skipped): 0\nProblems (see "
                         "backup.csv): 0\nRoom check: " +
                         count + " files to copy take about "),
            std::string::npos);
  EXPECT_NE(summary.find("\nFiles the index lists that are missing from the backup: 0\n\n"
                         "Every file copied this time was read back"),
            std::string::npos);
  EXPECT_TRUE(first.said("Listing the files in the Clean folder..."));
  EXPECT_EQ(first.progress.back().text, "Files: " + count + "  |  Copied and checked: " + count +
                                            "  |  Already in the backup: 0  |  Problems: 0");

  // Again, with nothing changed: no kept file is opened, only the databases and the first
  // backup's own report are copied.
  struct KeptOpens : DriveWatch {
    std::atomic<int> count{0};
    int opening(const fs::path& path) override {
      std::string text = path.string();
      if (text.find("/Photos/") != std::string::npos ||
          text.find("/Documents/") != std::string::npos)
        ++count;
      return 0;
    }
  } kept_opened;
  ToolRun second;
  {
    ScopedDriveWatch watching(kept_opened);
    second = backup(clean, drive);
  }
  EXPECT_EQ(second.done, "Finished");
  EXPECT_EQ(kept_opened.count, 0);
  std::string first_report = "Reports/" + first.report_folder.filename().string();
  EXPECT_EQ(files_in_rows(second.rows(BACKUP_REPORT), "COPIED"),
            (std::set<std::string>{first_report + "/backup.csv", first_report + "/summary.txt"}));
  EXPECT_NE(second.summary().find("\nCopied and checked this time: 4 ("), std::string::npos);
  EXPECT_NE(second.summary().find("\nAlready in the backup (unchanged, skipped): " +
                                  std::to_string(in_clean.size() - 2) + "\n"),
            std::string::npos)
      << second.summary();
}

// Times are compared to the unit the drives keep them in (FAT's two seconds are tried on a real
// FAT drive by the drives test); both folders here keep nanoseconds, or 100 ns on Windows.
TEST_F(BackupTest, ATimeApartByMoreThanTheDrivesUnitIsAChange) {
  ASSERT_EQ(backup(clean, drive).done, "Finished");
  ASSERT_EQ(std::max(time_unit_ns(clean), time_unit_ns(drive)),
            CURRENT_OS == Os::windows ? 100 : 1);
  struct Case {
    std::int64_t shift_ns;
    std::set<std::string> updated;
  } cases[] = {{1, {}}, {1'000, {"Documents/notes.txt"}}, {-1'500'000'000, {"Documents/notes.txt"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shift_ns);
    time_apart(drive / "Documents/notes.txt", clean / "Documents/notes.txt", c.shift_ns);
    ToolRun run = backup(clean, drive);
    EXPECT_EQ(run.done, "Finished");
    EXPECT_EQ(files_in_rows(run.rows(BACKUP_REPORT), "UPDATED"), c.updated);
  }
  // The copy that replaced the one 1.5 seconds apart carries the Clean folder file's time.
  EXPECT_EQ(link_status(drive / "Documents/notes.txt").mtime_ns,
            link_status(clean / "Documents/notes.txt").mtime_ns);
}

TEST_F(BackupTest, WhatChangedInTheCleanFolderSinceTheLastBackup) {
  ASSERT_EQ(backup(clean, drive).done, "Finished");
  // Edited: new contents, new size and time.
  write_file(clean / "Photos/Undated/IMG_1.jpg", "edited photo, longer than before");
  // Damaged in place: the size and the time as they were.
  FileStatus notes = link_status(clean / "Documents/notes.txt");
  write_file(clean / "Documents/notes.txt", "SOME NOTES");
  std::error_code error;
  set_file_times(clean / "Documents/notes.txt", notes.atime_ns, notes.mtime_ns, error);
  fs::remove(clean / "Documents/gone.txt");

  ToolRun run = backup(clean, drive);
  EXPECT_EQ(run.done, "Finished");
  EXPECT_TRUE(run.outcome.needs_attention);
  Rows rows = run.rows(BACKUP_REPORT);
  EXPECT_EQ(std::count(
                rows.begin(), rows.end(),
                std::vector<std::string>{"PROBLEM", "Photos/Undated/IMG_1.jpg", NO_LONGER_MATCHES}),
            1);
  EXPECT_EQ(read_file(drive / "Photos/Undated/IMG_1.jpg"), "pretend photo one");
  // The one whose size and time held is taken as backed up and not read; the deleted one stays.
  EXPECT_EQ(read_file(drive / "Documents/notes.txt"), "some notes");
  EXPECT_EQ(read_file(drive / "Documents/gone.txt"), "deleted after the first backup");
  for (const auto& row : rows) {
    SCOPED_TRACE(row[1]);
    EXPECT_TRUE(row[1].starts_with("Reports/") || row[1] == "Photos/Undated/IMG_1.jpg");
  }
  EXPECT_NE(run.summary().find("\nProblems (see backup.csv): 1\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(drive / BACKUP_TEMP));
}

TEST_F(BackupTest, ClutterIsLeftOutUnlessKeptAndDatabasesGoThroughSqlite) {
  // A kept file named like clutter, and a kept file named like a database.
  write_file(clean / "Other/Thumbs.db", "kept thumbs");
  write_file(clean / "Other/data.sqlite", "not a database, but kept");
  {
    auto index = open_real_index(clean / "Reports" / INDEX_NAME);
    Statement add = index->prepare(
        "INSERT INTO kept (sha256, size, source, destination) VALUES (?, ?, 'src', ?)");
    for (const char* kept : {"Other/Thumbs.db", "Other/data.sqlite"}) {
      add.bind(1, sha256_of(File::open(clean / kept)))
          .bind(2, static_cast<std::int64_t>(fs::file_size(clean / kept)))
          .bind(3, std::string(kept));
      add.run();
    }
  }
  write_file(clean / "Photos/Thumbs.db", "clutter");
  write_file(clean / "Photos/._IMG_1.jpg", "apple double");
  write_file(clean / "Other/extra.sqlite-wal", "side file");
  make_database(clean / "Other/extra.sqlite", 3);
  make_database(clean / "Other/broken.sqlite", 200);
  {
    // A page in the middle of the table overwritten.
    std::fstream file(clean / "Other/broken.sqlite",
                      std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(4096 * 5 + 100);
    file << std::string(2000, '\x7f');
  }

  ToolRun first = backup(clean, drive);
  EXPECT_EQ(first.done, "Finished");
  Rows rows = first.rows(BACKUP_REPORT);
  std::set<std::string> copied = files_in_rows(rows, "COPIED");
  EXPECT_TRUE(copied.count("Other/Thumbs.db"));
  EXPECT_TRUE(copied.count("Other/data.sqlite"));
  EXPECT_FALSE(copied.count("Other/extra.sqlite"));  // a database: copied without a row
  EXPECT_EQ(read_file(drive / "Other/data.sqlite"), "not a database, but kept");
  for (const char* left_out :
       {"Photos/Thumbs.db", "Photos/._IMG_1.jpg", "Other/extra.sqlite-wal"}) {
    SCOPED_TRACE(left_out);
    EXPECT_FALSE(fs::exists(drive / left_out));
  }
  ASSERT_EQ(files_in_rows(rows, "PROBLEM"), std::set<std::string>{"Other/broken.sqlite"});
  for (const auto& row : rows) {
    if (row[0] == "PROBLEM") {
      EXPECT_TRUE(row[2].starts_with("the copied database failed its check: ")) << row[2];
    }
  }
  EXPECT_FALSE(fs::exists(drive / "Other/broken.sqlite"));
  EXPECT_EQ(Database((drive / "Other/extra.sqlite").string()).scalar("SELECT count(*) FROM t"), 3);

  // Next time the database is copied again, the kept ".sqlite" file is not.
  make_database(clean / "Other/extra.sqlite", 2);
  ToolRun second = backup(clean, drive);
  EXPECT_FALSE(files_in_rows(second.rows(BACKUP_REPORT), "COPIED").count("Other/data.sqlite"));
  EXPECT_EQ(Database((drive / "Other/extra.sqlite").string()).scalar("SELECT count(*) FROM t"), 5);
}

TEST(BackupTarget, TheChosenFolderOrAFolderNamedLikeTheCleanFolderInside) {
  TempFolder temp;
  fs::path clean = temp / "My Photos";
  fs::create_directories(temp / "empty");
  write_file(temp / "clutter only/.DS_Store", "ds");
  write_file(temp / "drive/holiday.mov", "other things");
  write_file(temp / "earlier backup/Reports" / INDEX_NAME, "");
  fs::create_directories(temp / "drive/My Photos");
  struct Case {
    fs::path chosen, target;
  } cases[] = {
      {temp / "empty", temp / "empty"},
      {temp / "clutter only", temp / "clutter only"},
      {temp / "not there yet", temp / "not there yet"},
      {temp / "drive", temp / "drive/My Photos"},
      {temp / "drive/My Photos", temp / "drive/My Photos"},
      {temp / "earlier backup", temp / "earlier backup"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    EXPECT_EQ(backup_target(c.chosen, clean), c.target);
  }
}

TEST_F(BackupTest, StopWhileListingCopiesNothing) {
  ToolRun run = backup(clean, drive, true);
  EXPECT_EQ(run.done, "Stopped by user");
  EXPECT_FALSE(fs::exists(drive));
  EXPECT_TRUE(run.rows(BACKUP_REPORT).empty());
  std::string summary = run.summary();
  EXPECT_NE(summary.find("\nFiles in the Clean folder: 0\n"), std::string::npos);
  EXPECT_EQ(summary.find("Room check"), std::string::npos);
  EXPECT_EQ(summary.find("missing from the backup"), std::string::npos);
}

TEST_F(BackupTest, RefusesOverlappingFoldersBeforeMakingAnything) {
  for (const fs::path& inside : {clean / "Backup", clean, temp.path()}) {
    SCOPED_TRACE(inside);
    std::set<std::string> before = files_under(clean);
    ToolRun run = backup(clean, inside);
    EXPECT_EQ(run.outcome.result, RunResult::could_not_start);
    EXPECT_EQ(run.done, std::string("Stopped early: ") + OVERLAP_MESSAGE);
    EXPECT_TRUE(run.report_folder.empty());
    EXPECT_EQ(files_under(clean), before);
  }
}

TEST_F(BackupTest, AnUnpluggedDriveStopsTheRunBetweenFiles) {
  ToolRun run = backup_unplugged(clean, drive, [&] { fs::rename(drive, temp / "unplugged"); });
  EXPECT_EQ(run.done, DISCONNECTED);
  EXPECT_FALSE(fs::exists(drive));  // not made again on the drive the system has left
}

// A file system of its own for the test, unmounted at the end; `mounted` is false where the test
// may not mount (not root, or a container without the right).
struct Mount {
  // A tmpfs of this size ("520m").
  Mount(const fs::path& at, const std::string& size) : at(at) {
    fs::create_directories(at);
#if defined(_WIN32)
    mounted = false;
#else
    mounted = ::mount("none", at.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
#endif
  }
  ~Mount() {
#if !defined(_WIN32)
    if (mounted) ::umount2(at.c_str(), MNT_DETACH);
#endif
  }
  fs::path at;
  bool mounted;
};

// A drive mounted at the backup folder itself leaves, when it goes, the system drive's empty
// folder in that place: the backup stops there as for any unplugged drive, and writes nothing
// onto the system drive.
TEST_F(BackupTest, ADriveMountedAtTheBackupFolderStopsTheRunWhenItGoes) {
  Mount usb(drive, "600m");  // room for the 500 MB kept spare
  if (!usb.mounted) GTEST_SKIP() << "cannot mount a tmpfs here (needs Linux and root)";
  ToolRun run = backup_unplugged(clean, drive, [&] {
#if !defined(_WIN32)
    ASSERT_EQ(::umount2(drive.c_str(), MNT_DETACH), 0);
#endif
    usb.mounted = false;
  });
  EXPECT_EQ(run.done, DISCONNECTED);
  EXPECT_EQ(testing::files_below(drive), std::vector<fs::path>{});
}

TEST_F(BackupTest, ADriveTooSmallStopsBeforeAnythingIsCopied) {
  // 500 MiB must stay free: a drive of 520 MiB cannot take 30 MiB.
  Mount small(drive, "520m");
  if (!small.mounted) GTEST_SKIP() << "cannot mount a tmpfs here (needs Linux and root)";
  for (int i = 0; i < 3; ++i)
    write_file(clean / "Videos" / ("clip" + std::to_string(i) + ".mov"),
               std::string(10 << 20, 'v'));
  ToolRun run = backup(clean, drive / "Backup");
  EXPECT_EQ(run.outcome.result, RunResult::stopped_early);
  EXPECT_TRUE(
      run.done.starts_with("Stopped early: Not enough room on the backup drive. This "
                           "backup needs about "))
      << run.done;
  EXPECT_NE(run.done.find(" kept spare, but the drive has 520.0 MB free (about "),
            std::string::npos)
      << run.done;
  EXPECT_NE(run.done.find("Nothing has been copied. Use a bigger drive (a drive sold as 128 GB or "
                          "bigger holds the whole Clean folder with room to grow), or make room on "
                          "this one."),
            std::string::npos);
  EXPECT_FALSE(fs::exists(drive / "Backup"));
  EXPECT_NE(run.summary().find("\nRoom check: "), std::string::npos);
  EXPECT_NE(run.summary().find(" files to copy take about "), std::string::npos);
}

TEST_F(BackupTest, ADriveThatFillsDuringTheCopyStopsBeforeTheNextFile) {
  Mount small(drive, "560m");
  if (!small.mounted) GTEST_SKIP() << "cannot mount a tmpfs here (needs Linux and root)";
  for (int i = 0; i < 20; ++i)
    write_file(clean / "Videos" / ("clip" + std::to_string(i) + ".mov"),
               std::string(3 << 19, static_cast<char>('a' + i)));
  HeldDatabase held(clean / "Other/held.sqlite");
  // Something else fills the drive once the copying has begun.
  ToolRun run = testing::run_watched(
      [&](EventQueue& events) {
        StopFlag never{false};
        run_backup(clean, drive / "Backup", events, never);
      },
      [&](const JobEvent& event) {
        if (event.kind == JobEvent::Kind::progress && held.db) {
          write_file(drive / "filler", std::string(64 << 20, 'f'));
          held.release();
        }
      });
  EXPECT_TRUE(run.done.starts_with("Stopped early: The backup drive is nearly full (")) << run.done;
  EXPECT_TRUE(
      run.done.ends_with(" free). Use a bigger drive; files already backed up will be "
                         "skipped next time."));
  EXPECT_TRUE(fs::exists(drive / "Backup/Other/held.sqlite"));
  EXPECT_FALSE(fs::exists(drive / "Backup/Videos"));
}

TEST_F(BackupTest, FilesTooLargeForAFat32DriveAreNamedAndLeftOut) {
  testing::MountedDrive fat(testing::DriveFormat::fat32);
  if (!fat.mounted()) GTEST_SKIP() << fat.why_not();
  const fs::path drive = fat.path();
  ASSERT_EQ(drive_limit(drive).largest_file, FAT_LARGEST_FILE);
  {
    // 4 GiB, sparse: nothing of it is written to this drive.
    fs::create_directories(clean / "Other");
    std::ofstream huge(clean / "Other/huge.bin", std::ios::binary);
    huge.seekp(4ll << 30);
    huge.put('\0');
  }
  ASSERT_EQ(fs::file_size(clean / "Other/huge.bin"), (4ull << 30) + 1);
  ToolRun run = backup(clean, drive / "Backup");
  EXPECT_EQ(run.done, "Finished");
  EXPECT_TRUE(run.outcome.needs_attention);
  EXPECT_TRUE(run.said("  Other/huge.bin (4.0 GB)"));
  // fusefat takes ASCII names only and fails SQLite's check of a copied database; those rows
  // are the drive program's, not the format's, and are left out here.
  std::map<std::string, std::string> problems;
  for (const auto& row : run.rows(BACKUP_REPORT))
    if (row[0] == "PROBLEM") problems[row[1]] = row[2];
  ASSERT_TRUE(problems.count("Other/huge.bin"));
  EXPECT_TRUE(problems["Other/huge.bin"].starts_with(
      "the backup drive is formatted FAT32, which cannot hold a file of 4 GB or more"))
      << problems["Other/huge.bin"];
  EXPECT_EQ(read_file(drive / "Backup/Documents/notes.txt"), "some notes");
  EXPECT_FALSE(fs::exists(drive / "Backup/Other/huge.bin"));
  // fusefat gives the drive no size: the room cannot be checked, and the summary says so.
  EXPECT_NE(run.summary().find("; the backup drive does not say how much room it has."),
            std::string::npos)
      << run.summary();
}

}  // namespace
}  // namespace sortwell
