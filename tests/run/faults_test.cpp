// The copy run where files could be lost or kept twice: names that look like the program's own,
// names that show alike, files edited in place, a run refused while another works, a drive that
// fills up or goes away, a system out of file handles, a file another program holds. Real runs
// on real folders; the drive cases mount a small file system of their own and need root.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/mount.h>
#include <unistd.h>
#endif

#include <cerrno>

#include <thread>

#include "base/text.h"
#include "platform/drive_watch.h"
#include "platform/platform.h"
#include "run/copy_run.h"
#include "store/fingerprint_memory.h"
#include "store/kept_index.h"
#include "store/placement.h"
#include "support/clean_check.h"
#include "support/held_open.h"
#include "support/locked_file.h"
#include "support/mounted_drive.h"
#include "support/run_harness.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::check_clean_folder;
#if !defined(_WIN32)
using testing::DriveFormat;
using testing::MountedDrive;
#endif
using testing::read_file;
using testing::run_copy;
using testing::RunOutcome;
using testing::TempFolder;
using testing::write_file;

#if !defined(_WIN32)
// A small file system mounted for the test; unmounted (lazily) when the test ends.
class Mount {
 public:
  Mount(const fs::path& at, const std::string& size) : at_(at) {
    fs::create_directories(at);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~Mount() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  void unplug() {
    if (mounted_ && ::umount2(at_.c_str(), MNT_DETACH) == 0) mounted_ = false;
  }

 private:
  fs::path at_;
  bool mounted_ = false;
};
#endif

void expect_consistent(const fs::path& clean) {
  for (const auto& problem : check_clean_folder(clean).problems) ADD_FAILURE() << problem;
}

// 40 folders of 8 files each, all different.
void write_many_files(const fs::path& source) {
  for (int folder = 0; folder < 40; ++folder)
    for (int i = 0; i < 8; ++i)
      write_file(source / ("f" + std::to_string(folder)) / (std::to_string(i) + ".bin"),
                 std::string(64 * 1024, static_cast<char>('a' + folder % 26)) +
                     std::to_string(folder * 100 + i));
}

// Runs a copy run on a thread of its own while `meanwhile` runs on the test's; gives its last
// event.
template <typename Meanwhile>
JobEvent run_while(const fs::path& source, const fs::path& clean, Meanwhile&& meanwhile) {
  EventQueue events;
  StopFlag stop{false};
  IndexChecks checks;
  std::thread job([&] { run_job(source, clean, RunMode::copy, events, stop, checks); });
  meanwhile();
  for (;;) {
    JobEvent event = events.take();
    if (event.kind == JobEvent::Kind::done) {
      job.join();
      return event;
    }
  }
}

TEST(CopyRunFaults, NamesLikeOurOwnAreKeptWithAnUnderscoreThroughEveryRun) {
  TempFolder temp;
  const std::string hex = "0123456789abcdef0123456789abcdef";
  // Source name -> where it is kept.
  const std::pair<std::string, std::string> cases[] = {
      {".sortwell-notes.partial", "Other/_.sortwell-notes.partial"},
      {".review-" + hex + ".partial", "Other/_.review-" + hex + ".partial"},
      {".sortwell-" + hex + ".partial", "Other/_.sortwell-" + hex + ".partial"},
      {"._notes.txt", "Documents/_._notes.txt"},
  };
  for (const auto& [name, kept] : cases) write_file(temp / "source" / name, "data of " + name);
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    if (run == 3) write_file(temp / "source/later.txt", "a file added before the third run");
    RunOutcome result = run_copy(temp / "source", temp / "Clean");
    EXPECT_EQ(result.done, "Finished");
    for (const auto& message : result.messages)
      EXPECT_FALSE(message.starts_with("Removed ")) << message;
    for (const auto& [name, kept] : cases)
      EXPECT_EQ(read_file(temp / "Clean" / kept), "data of " + name) << kept;
    expect_consistent(temp / "Clean");
  }
}

TEST(CopyRunFaults, NamesThatShowAlikeAreTwoFiles) {
  TempFolder temp;
  fs::path raw = temp / "source" / std::string("a\xff.bin");
  fs::path literal = temp / "source" / "a\\xFF.bin";
  write_file(raw, "first file");
  write_file(literal, "other file");  // the same size
  std::error_code error;
  set_file_times(raw, 1'600'000'000'000'000'000, 1'600'000'000'000'000'000, error);
  set_file_times(literal, 1'600'000'000'000'000'000, 1'600'000'000'000'000'000, error);
  for (RunMode mode : {RunMode::dry_run, RunMode::copy}) {
    RunOutcome result = run_copy(temp / "source", temp / "Clean", mode);
    EXPECT_EQ(result.rows("unique_files.csv").size(), 2u);
    EXPECT_TRUE(result.rows("duplicates.csv").empty());
  }
  RunOutcome again = run_copy(temp / "source", temp / "Clean");
  EXPECT_EQ(again.rows("duplicates.csv").size(), 2u);
  EXPECT_TRUE(
      again.said("Fingerprints reused from earlier runs: 2 files (20 bytes not read again)"))
      << "each file found by its own key";
  EXPECT_EQ(check_clean_folder(temp / "Clean").kept.size(), 2u);
  expect_consistent(temp / "Clean");
}

TEST(CopyRunFaults, FileEditedInPlaceWithItsTimePutBackIsReadAgain) {
  TempFolder temp;
  fs::path photo = temp / "source/IMG_1.JPG";
  write_file(photo, "version one");
  FileStatus before = link_status(photo);
  run_copy(temp / "source", temp / "Clean");
  write_file(photo, "version two");  // the same size, and the time put back
  std::error_code error;
  set_file_times(photo, before.atime_ns, before.mtime_ns, error);
  ASSERT_EQ(link_status(photo).mtime_ns, before.mtime_ns);
  RunOutcome second = run_copy(temp / "source", temp / "Clean");
  ASSERT_EQ(second.rows("unique_files.csv").size(), 1u) << "the edit was taken for a duplicate";
  EXPECT_EQ(read_file(second.rows("unique_files.csv")[0][1]), "version two");
  expect_consistent(temp / "Clean");
}

TEST(CopyRunFaults, ReviewGetsOneCopyOfATroubledFileHoweverManyRuns) {
  TempFolder temp;
  write_file(temp / "source/notes.txt", "a document that cannot be filed");
  // A file where the Documents folder should be: the document cannot be placed.
  write_file(temp / "Clean/Documents", "in the way");
  std::string first_copy;
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    RunOutcome result = run_copy(temp / "source", temp / "Clean");
    auto errors = result.rows("errors.csv");
    ASSERT_EQ(errors.size(), 1u);
    if (run == 1) {
      first_copy = errors[0][1];
      EXPECT_NE(errors[0][2].find("(copied to Review as-is, not verified)"), std::string::npos);
    } else {
      EXPECT_EQ(errors[0][1], first_copy) << "the row names the copy already there";
      EXPECT_NE(errors[0][2].find("(copied to Review by an earlier run, not copied again)"),
                std::string::npos)
          << errors[0][2];
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(temp / "Clean/Review"), {}), 1);
  }
  // A changed file is a new problem, and gets a copy of its own.
  write_file(temp / "source/notes.txt", "a document that cannot be filed, edited");
  RunOutcome changed = run_copy(temp / "source", temp / "Clean");
  EXPECT_EQ(std::distance(fs::directory_iterator(temp / "Clean/Review"), {}), 2);
}

TEST(CopyRunFaults, RunRefusedWhileAnotherWorksChangesNothingOfItsOwn) {
  TempFolder temp;
  write_file(temp / "source/a.txt", "a");
  fs::path staging = temp / "Clean/Reports" / TEMP_FOLDER;
  fs::create_directories(staging);  // empty for a moment, between two copies of the other run
  FingerprintMemory other_run(temp / "Clean/Reports" / CACHE_NAME, true);
  for (RunMode mode : {RunMode::copy, RunMode::dry_run}) {
    RunOutcome refused = run_copy(temp / "source", temp / "Clean", mode);
    EXPECT_EQ(refused.done, std::string("Stopped early: ") + IN_USE_MESSAGE);
    EXPECT_TRUE(fs::exists(staging)) << "the other run's staging folder was removed";
    EXPECT_TRUE(fs::exists(refused.report_folder / "summary.txt"));
  }
}

#if defined(_WIN32)
TEST(CopyRunFaults, DrivesThatFillUpOrGoAway) {
  GTEST_SKIP() << "the drives are mounted and unplugged through Linux";
}
#else
TEST(CopyRunFaults, ReportsThatTheDriveWillNotTakeFailTheRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small drive needs root";
  TempFolder temp;
  Mount drive(temp / "Clean", "96k");
  if (!drive.mounted()) GTEST_SKIP() << "this machine does not allow mounting";
  for (int i = 0; i < 300; ++i)
    write_file(temp / "source" / (std::string(150, 'n') + std::to_string(i) + ".txt"),
               std::to_string(i));
  RunOutcome result = run_copy(temp / "source", temp / "Clean", RunMode::dry_run);
  EXPECT_TRUE(result.done.starts_with("RUN FAILED: ")) << result.done;
  EXPECT_NE(result.done.find("No space left on device"), std::string::npos) << result.done;
}

TEST(CopyRunFaults, SourceDriveThatGoesAwayStopsTheRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a drive needs root";
  TempFolder temp;
  Mount drive(temp / "source", "64m");
  if (!drive.mounted()) GTEST_SKIP() << "this machine does not allow mounting";
  for (int folder = 0; folder < 40; ++folder)
    for (int i = 0; i < 8; ++i)
      write_file(temp / "source" / ("f" + std::to_string(folder)) / (std::to_string(i) + ".bin"),
                 std::string(64 * 1024, static_cast<char>('a' + folder % 26)) +
                     std::to_string(folder * 100 + i));
  fs::create_directories(temp / "Clean");
  // Unplugged while the run waits to open a file half way through; its empty mount folder stays
  // behind.
  testing::HeldOpen held(temp / "source/f20/0.bin");
  ScopedDriveWatch watching(held);
  EventQueue events;
  StopFlag stop{false};
  IndexChecks checks;
  std::thread job(
      [&] { run_job(temp / "source", temp / "Clean", RunMode::copy, events, stop, checks); });
  bool reached = held.wait_until_held();
  drive.unplug();
  held.release();
  std::string done;
  for (;;) {
    JobEvent event = events.take();
    if (event.kind == JobEvent::Kind::done) {
      done = event.text;
      break;
    }
  }
  job.join();
  ASSERT_TRUE(reached) << "the run never opened f20/0.bin";
  EXPECT_EQ(done,
            "Stopped early: The source folder can no longer be reached (drive disconnected?).");
  expect_consistent(temp / "Clean");
}

// The Clean folder's drive goes away while the run waits to open a file half way through: its
// program killed (every call fails, "Transport endpoint is not connected", the reports too), or
// unmounted under a Clean folder at its top (the empty mount folder left on another drive). The
// run stops early and says which drive went, whatever error showed it first.
TEST(CopyRunFaults, CleanFolderDriveThatGoesAwayStopsTheRunAndSaysSo) {
  if (::geteuid() != 0) GTEST_SKIP() << "unmounting a drive under a run needs root";
  struct Case {
    const char* what;
    const char* clean;  // below the drive's top
    bool kill_program;
  } cases[] = {{"program killed", "Clean", true},
               {"unmounted, Clean folder at its top", "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder temp;
    MountedDrive drive(DriveFormat::fat32);
    if (!drive.mounted()) GTEST_SKIP() << drive.why_not();
    write_many_files(temp / "source");
    const fs::path clean = drive.path() / c.clean;
    fs::create_directories(clean);
    testing::HeldOpen held(temp / "source/f20/0.bin");
    ScopedDriveWatch watching(held);
    bool reached = false;
    JobEvent done = run_while(temp / "source", clean, [&] {
      reached = held.wait_until_held();
      if (c.kill_program)
        drive.pull_out();
      else
        ::umount2(drive.path().c_str(), MNT_DETACH);
      held.release();
    });
    ASSERT_TRUE(reached) << "the run never opened f20/0.bin";
    EXPECT_EQ(done.text,
              "Stopped early: The destination folder can no longer be reached (drive "
              "disconnected?).");
    EXPECT_EQ(done.outcome.result, RunResult::stopped_early);
  }
}
#endif

// Out of file handles, a file cannot be opened nor a folder listed, and nor can the run look
// into the source to see whether it is still there: that is the file's or the folder's problem,
// and says nothing of the drive. So is a file another program holds.
TEST(CopyRunFaults, OutOfFileHandlesIsAProblemRowNotADriveGone) {
  struct OutOfHandles : DriveWatch {
    fs::path file, folder;
    int error = EMFILE, peek_error = EMFILE;
    int opening(const fs::path& path) override { return path == file ? error : 0; }
    int listing(const fs::path& path) override { return path == folder ? error : 0; }
    int peeking(const fs::path&) override { return peek_error; }
  };
  struct Case {
    const char* what;
    int error;
    int peek_error;  // what a look into the source meets meanwhile
    const char* file;
    const char* folder;
    const char* row;  // the path of the errors.csv row, below the source
    const char* reason;
  } cases[] = {
      {"a file, EMFILE", EMFILE, EMFILE, "f3/2.bin", "", "f3/2.bin",
       "Cannot open file: too many files are open."},
      {"a folder, ENFILE", ENFILE, ENFILE, "", "f5", "f5",
       "Cannot open folder: too many files are open"},
      {"a file another program holds, EBUSY", EBUSY, 0, "f3/2.bin", "", "f3/2.bin",
       "Cannot open file: another program is using it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder temp;
    write_many_files(temp / "source");
    OutOfHandles watch;
    watch.error = c.error;
    watch.peek_error = c.peek_error;
    if (*c.file) watch.file = temp / "source" / c.file;
    if (*c.folder) watch.folder = temp / "source" / c.folder;
    ScopedDriveWatch watching(watch);
    RunOutcome result = run_copy(temp / "source", temp / "Clean");
    EXPECT_EQ(result.done, "Finished");
    auto errors = result.rows("errors.csv");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0][0], shown(temp / "source" / c.row));
    EXPECT_TRUE(errors[0][2].starts_with(c.reason)) << errors[0][2];
  }
}

// A file that another program holds open and shares with no one (Windows lets a program do so)
// cannot be read: one problem row, the rest copied, and the next run, once it is let go, copies
// it.
TEST(CopyRunFaults, FileAnotherProgramHoldsIsAProblemRowAndTheNextRunCopiesIt) {
  TempFolder temp;
  write_file(temp / "source/a.jpg", "photo a");
  write_file(temp / "source/b.jpg", "photo b");
  RunOutcome held;
  {
    testing::LockedFile lock(temp / "source/a.jpg");
    if (!lock.held()) GTEST_SKIP() << "this system lets no program keep others from a file";
    held = run_copy(temp / "source", temp / "Clean");
  }
  EXPECT_EQ(held.done, "Finished");
  auto errors = held.rows("errors.csv");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0][0], shown(temp / "source/a.jpg"));
  EXPECT_TRUE(errors[0][2].starts_with("Cannot open file: another program is using it."))
      << errors[0][2];
  EXPECT_EQ(held.rows("unique_files.csv").size(), 1u);

  RunOutcome again = run_copy(temp / "source", temp / "Clean");
  EXPECT_EQ(again.done, "Finished");
  EXPECT_TRUE(again.rows("errors.csv").empty());
  ASSERT_EQ(again.rows("unique_files.csv").size(), 1u);
  EXPECT_EQ(again.rows("unique_files.csv")[0][0], shown(temp / "source/a.jpg"));
}

}  // namespace
}  // namespace sortwell
