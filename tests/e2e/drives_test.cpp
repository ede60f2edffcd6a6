// The drives people fill a Clean folder on and back it up to, for real: FAT32, exFAT and NTFS
// images mounted through their Linux drivers (support/mounted_drive.h), each as the Clean folder
// and as the backup drive. Such a drive refuses some names, treats two names that differ only in
// letter case as one (as Windows does, whatever the Linux driver would store), keeps times to
// its own resolution, and FAT32 holds no file of 4 GiB or more: a run on it must still keep
// every file once, under the names its dry run gave, and a later run must find it all as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "base/unicode.h"
#include "store/sqlite.h"
#include "support/clean_check.h"
#include "support/corpus.h"
#include "support/crash_source.h"
#include "support/made_media.h"
#include "support/mounted_drive.h"
#include "support/program.h"
#include "support/run_harness.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::DriveFormat;
using testing::MountedDrive;
using testing::ProgramRun;
using testing::TempFolder;

std::string quoted(const fs::path& path) {
  return testing::shell_quote(path.string());
}

// The newest report folder in `clean`'s Reports that holds `report`; empty when none does.
fs::path newest_with(const fs::path& clean, const char* report) {
  // By the time the folder was last written: its name tells the second only, and two runs in
  // one second differ by a random part.
  fs::path newest;
  fs::file_time_type newest_time;
  if (!fs::exists(clean / "Reports")) return newest;
  for (const auto& entry : fs::directory_iterator(clean / "Reports")) {
    if (!fs::exists(entry.path() / report)) continue;
    fs::file_time_type written = fs::last_write_time(entry.path() / report);
    if (newest.empty() || written > newest_time) {
      newest = entry.path();
      newest_time = written;
    }
  }
  return newest;
}

// The number after `label` in a run's output; -1 when the line is missing.
long long number_after(const std::string& out, const std::string& label) {
  std::smatch found;
  if (!std::regex_search(out, found, std::regex(label + "([0-9,]+)"))) return -1;
  std::string digits = std::regex_replace(found[1].str(), std::regex(","), "");
  return std::stoll(digits);
}

std::string mtime_text(const fs::path& path) {
  std::error_code error;
  auto time = fs::last_write_time(path, error);
  if (error) return error.message();
  return std::to_string(time.time_since_epoch().count());
}

// SQLite's side files beside a database: a "-wal" left behind holds rows the file itself lacks,
// and "-shm" needs shared memory that some drives cannot give the next opening.
std::vector<std::string> side_files(const fs::path& reports) {
  std::vector<std::string> found;
  if (!fs::exists(reports)) return found;
  for (const auto& entry : fs::directory_iterator(reports)) {
    std::string name = entry.path().filename().string();
    if (name.ends_with(".sqlite-wal") || name.ends_with(".sqlite-shm") ||
        name.ends_with(".sqlite-journal"))
      found.push_back(name);
  }
  return found;
}

TEST(Drives, CorpusRunsHealthChecksAndBackupsOnEachDriveAndOntoItFindAllWellTwice) {
  SORTWELL_NEED_CORPUS();
  TempFolder temp;
  const fs::path source = temp / "source";
  std::mt19937 random(2);
  testing::make_crash_source(testing::corpus() / "files", source, 20, 4, random);
  // fusefat takes ASCII names only: a name it refuses is the driver's, not what is tested here.
  int renamed = 0;
  for (const auto& entry : fs::recursive_directory_iterator(source)) {
    std::string name = entry.path().filename().string();
    if (entry.is_regular_file() &&
        std::any_of(name.begin(), name.end(), [](char c) { return c & 0x80; }))
      fs::rename(entry.path(),
                 entry.path().parent_path() /
                     ("renamed_" + std::to_string(++renamed) + entry.path().extension().string()));
  }
  const fs::path here = temp / "Clean";
  ASSERT_EQ(testing::sortwell("copy " + quoted(source) + " " + quoted(here)).status, 0);
  for (DriveFormat format : {DriveFormat::fat32, DriveFormat::exfat, DriveFormat::ntfs}) {
    SCOPED_TRACE(testing::format_name(format));
    MountedDrive drive(format, 1ull << 30);
    if (!drive.mounted()) GTEST_SKIP() << drive.why_not();
    const fs::path backup = drive.path() / "Backup", there = drive.path() / "Clean";
    const fs::path back_here = temp / (std::string("from ") + testing::format_name(format));
    enum class Again { no, backup, copy };
    struct Step {
      const char* what;
      std::string command;
      fs::path reports;  // the Clean folder that holds its reports
      Again again;       // a second run of the one before: it must find nothing to do
    };
    std::vector<Step> steps = {
        {"backup onto the drive", "backup " + quoted(here) + " " + quoted(backup), here, Again::no},
        {"second backup onto the drive", "backup " + quoted(here) + " " + quoted(backup), here,
         Again::backup},
        {"health check of the backup", "health " + quoted(backup), backup, Again::no},
        {"copy run onto the drive", "copy " + quoted(source) + " " + quoted(there), there,
         Again::no},
        {"second copy run onto the drive", "copy " + quoted(source) + " " + quoted(there), there,
         Again::copy},
        {"health check on the drive", "health " + quoted(there), there, Again::no},
        {"backup from the drive", "backup " + quoted(there) + " " + quoted(back_here), there,
         Again::no},
    };
    // fusefat, the only FAT32 driver here, damages files that are written over in place: a write
    // over a file's last cluster just after writing it is lost, and a file that grows after a
    // write further back in it loses the clusters between. SQLite writes its files that way, so a
    // Clean folder's index on that driver is damaged by the driver itself; no other FAT driver
    // does this. A backup writes each of its files once from start to end (databases too), so it
    // is tested there.
    if (format == DriveFormat::fat32) steps.resize(3);
    for (const Step& step : steps) {
      ProgramRun run = testing::sortwell(step.command);
      EXPECT_EQ(run.status, 0) << step.what << ":\n" << run.out;
      EXPECT_NE(run.out.find("\nFinished"), std::string::npos) << step.what << ":\n" << run.out;
      for (const fs::path& reports : {there / "Reports", backup / "Reports"})
        EXPECT_EQ(side_files(reports), std::vector<std::string>{}) << step.what;
      if (step.again == Again::copy) {
        EXPECT_EQ(number_after(run.out, "Unique files copied and verified: "), 0) << run.out;
        EXPECT_EQ(number_after(run.out, "Fingerprints reused from earlier runs: "),
                  number_after(run.out, "Files checked: ") -
                      number_after(run.out, "Skipped \\([^)]*\\): "))
            << run.out;
      }
      // A second backup copies nothing but the reports written since the first: the times the
      // drive keeps (to its own unit) match the Clean folder's within the coarser drive's unit.
      if (step.again == Again::backup)
        for (const auto& row :
             testing::read_csv(newest_with(step.reports, "backup.csv") / "backup.csv"))
          if ((row[0] == "COPIED" || row[0] == "UPDATED") && !row[1].starts_with("Reports/"))
            ADD_FAILURE() << step.what << " copied " << row[1] << " again; modified "
                          << mtime_text(here / row[1]) << " in the Clean folder, "
                          << mtime_text(backup / row[1]) << " in the backup";
      if (run.status != 3) continue;
      // What the problems were, from the newest report of each kind.
      for (const char* report : {"backup.csv", "health_check.csv"}) {
        fs::path newest = newest_with(step.reports, report);
        if (newest.empty()) continue;
        for (const auto& row : testing::read_csv(newest / report))
          if (row[0] != "OK" && row[0] != "COPIED" && row[0] != "UPDATED")
            ADD_FAILURE() << step.what << ", " << report << ": " << row[0] << " " << row[1] << ": "
                          << row[2];
      }
    }
  }
}

// A file of 4 GiB (sparse: it reads as zeros) is one more than FAT32 holds. Its dry run and its
// real run give it the same errors.csv row, decided before any of it is written: no partial
// copy, no Review copy. The files beside it are kept, and the run ends needing the user.
TEST(Drives, FileTooLargeForAFat32CleanFolderIsOneProblemRowInTheDryRunAndTheRealRun) {
  TempFolder temp;
  MountedDrive drive(DriveFormat::fat32);
  if (!drive.mounted()) GTEST_SKIP() << drive.why_not();
  const fs::path source = temp / "source", clean = drive.path() / "Clean";
  testing::write_file(source / "letter.txt", "a letter");
  testing::write_file(source / "notes.txt", "some notes");
  const fs::path big = source / "film.mkv";
  std::ofstream(big).close();
  fs::resize_file(big, 4ull << 30);
  std::vector<std::string> rows;
  for (const char* mode : {"--dry-run ", ""}) {
    SCOPED_TRACE(*mode ? "dry run" : "real run");
    ProgramRun run =
        testing::sortwell("copy " + std::string(mode) + quoted(source) + " " + quoted(clean));
    EXPECT_EQ(run.status, 3) << run.out;
    EXPECT_NE(run.out.find("\nFinished\n"), std::string::npos) << run.out;
    fs::path reports;
    for (const auto& entry : fs::directory_iterator(clean / "Reports"))
      if (entry.path().filename().string().ends_with(*mode ? "_dry_run" : "_copy"))
        reports = entry.path();
    const testing::Rows errors = testing::read_csv(reports / "errors.csv");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0][0], big.string());
    EXPECT_EQ(errors[0][1], "") << "no Review copy";
    EXPECT_NE(errors[0][2].find("FAT32"), std::string::npos) << errors[0][2];
    EXPECT_NE(errors[0][2].find("4 GB"), std::string::npos) << errors[0][2];
    rows.push_back(errors[0][2]);
    EXPECT_EQ(testing::read_csv(reports / "unique_files.csv").size(), 2u);
  }
  EXPECT_EQ(rows[0], rows[1]) << "the dry run said otherwise";
  EXPECT_EQ(testing::read_file(clean / "Documents/letter.txt"), "a letter");
  EXPECT_EQ(testing::read_file(clean / "Documents/notes.txt"), "some notes");
  // Nothing of the large file reached the drive.
  for (const auto& entry : fs::recursive_directory_iterator(clean)) {
    if (!entry.is_regular_file()) continue;
    EXPECT_LT(entry.file_size(), 1u << 20) << entry.path();
  }
  EXPECT_FALSE(fs::exists(clean / "Review"));
}

// The Clean folder's drive pulled out under the command line mid-run (its program killed: the
// drive then answers "Transport endpoint is not connected", to the reports as well). The run
// cannot be over before it goes: the source's last folder lies on a drive whose program is held
// stopped until then.
TEST(Drives, CleanFolderDrivePulledOutMidRunStopsEarlyAndSaysWhichFolderWent) {
  TempFolder temp;
  MountedDrive drive(DriveFormat::fat32), gate(DriveFormat::fat32);
  if (!drive.mounted()) GTEST_SKIP() << drive.why_not();
  const fs::path source = temp / "source", clean = drive.path() / "Clean", log = temp / "log.txt";
  for (int i = 0; i < 20; ++i)
    testing::write_file(source / "a" / ("note_" + std::to_string(i) + ".txt"),
                        "note " + std::to_string(i));
  for (int i = 0; i < 5; ++i)
    testing::write_file(gate.path() / ("late_" + std::to_string(i) + ".txt"),
                        "late note " + std::to_string(i));
  fs::create_directories(source / "z");
  ASSERT_EQ(::mount(gate.path().c_str(), (source / "z").c_str(), nullptr, MS_BIND, nullptr), 0);
  struct Held {
    pid_t program;
    fs::path bound;
    ~Held() {
      ::kill(program, SIGCONT);
      ::umount2(bound.c_str(), MNT_DETACH);
    }
  } held{gate.program(), source / "z"};
  ::kill(held.program, SIGSTOP);
  const pid_t run = testing::start_copy(source, clean, log);
  bool started = false;
  for (int i = 0; i < 6000 && !started; ++i) {
    started = testing::read_file(log).find("Starting verified copy.") != std::string::npos;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (started) drive.pull_out();
  ::kill(held.program, SIGCONT);
  const int status = testing::exit_status_of(run);
  const std::string out = testing::read_file(log);
  ASSERT_TRUE(started) << out;
  EXPECT_EQ(status, 1) << out;
  EXPECT_TRUE(out.ends_with(
      "\nStopped early: The destination folder can no longer be reached (drive disconnected?).\n"))
      << out;
  EXPECT_EQ(out.find("RUN FAILED"), std::string::npos) << out;
}

}  // namespace
}  // namespace sortwell
