// The drives people fill a Clean folder on and back it up to, for real: FAT32, exFAT and NTFS
// images mounted through their Linux drivers (support/mounted_drive.h), each as the Clean folder
// and as the backup drive. Such a drive refuses some names, treats two names that differ only in
// letter case as one (as Windows does, whatever the Linux driver would store), keeps times to
// its own resolution, and FAT32 holds no file of 4 GiB or more: a run on it must still keep
// every file once, under the names its dry run gave, and a later run must find it all as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <thread>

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

TEST(Drives, CorpusHealthCheckAndBackupOfACleanFolderOnEachDriveAndOntoItFindAllWell) {
  SORTWELL_NEED_CORPUS();
  TempFolder temp;
  const fs::path source = temp / "source";
  std::mt19937 random(2);
  testing::make_crash_source(testing::corpus() / "files", source, 20, 4, random);
  const fs::path here = temp / "Clean";
  ASSERT_EQ(testing::sortwell("copy " + quoted(source) + " " + quoted(here)).status, 0);
  for (DriveFormat format : {DriveFormat::exfat, DriveFormat::ntfs}) {
    SCOPED_TRACE(testing::format_name(format));
    MountedDrive drive(format, 1ull << 30);
    if (!drive.mounted()) GTEST_SKIP() << drive.why_not();
    const fs::path backup = drive.path() / "Backup", there = drive.path() / "Clean";
    const fs::path back_here = temp / (std::string("from ") + testing::format_name(format));
    struct Step {
      const char* what;
      std::string command;
      fs::path reports;  // the Clean folder that holds its reports
    } steps[] = {
        {"backup onto the drive", "backup " + quoted(here) + " " + quoted(backup), here},
        {"health check of the backup", "health " + quoted(backup), backup},
        {"copy run onto the drive", "copy " + quoted(source) + " " + quoted(there), there},
        {"health check on the drive", "health " + quoted(there), there},
        {"backup from the drive", "backup " + quoted(there) + " " + quoted(back_here), there},
    };
    for (const Step& step : steps) {
      ProgramRun run = testing::sortwell(step.command);
      EXPECT_EQ(run.status, 0) << step.what << ":\n" << run.out;
      EXPECT_NE(run.out.find("\nFinished"), std::string::npos) << step.what << ":\n" << run.out;
      if (run.status != 3 || !fs::exists(step.reports / "Reports")) continue;
      // What the problems were, from the newest report of each kind.
      for (const char* report : {"backup.csv", "health_check.csv"}) {
        fs::path newest;
        for (const auto& entry : fs::directory_iterator(step.reports / "Reports"))
          if (fs::exists(entry.path() / report) && entry.path() > newest) newest = entry.path();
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
