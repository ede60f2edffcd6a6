// The copy run end to end through `run_job`, on real folders and real SQLite files.
#include "run/copy_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "base/clock.h"
#include "base/errors.h"
#include "base/names.h"
#include "base/text.h"
#include "platform/drive_watch.h"
#include "platform/fingerprint.h"
#include "platform/platform.h"
#include "run/copy_run_state.h"
#include "store/fingerprint_memory.h"
#include "store/kept_index.h"
#include "store/sqlite.h"
#include "support/made_media.h"
#include "support/process_io.h"
#include "support/run_harness.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_copy;
using testing::RunOutcome;
using testing::TempFolder;
using testing::write_file;

// Forwards to run_copy with the mode required and no OpenArchives argument, so every test in this
// file runs with whatever run_copy does when that argument is left out.
RunOutcome run(const fs::path& source, const fs::path& clean, RunMode mode,
               Reread reread = Reread::no, StopFlag* stop = nullptr) {
  return run_copy(source, clean, mode, reread, stop);
}

// Gives paths relative to `root`, sorted so a test can compare them with a fixed vector whatever
// order the directory walk yields; a root that does not exist gives an empty list instead of an
// iterator error.
std::vector<fs::path> files_under(const fs::path& root) {
  std::vector<fs::path> files;
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root));
  std::sort(files.begin(), files.end());
  return files;
}

class CopyRunTest : public ::testing::Test {
 protected:
  TempFolder temp;
  fs::path source = temp / "source";
  fs::path clean = temp / "Clean";
  // Both folders exist before each test, so even a run over an empty source has a Clean folder to
  // write its reports into.
  void SetUp() override {
    fs::create_directories(source);
    fs::create_directories(clean);
  }
};

// Even with nothing to read, all six CSV reports are written with no rows, the summary counts
// zero, the size estimate line is left out, and no staging folder is left behind.
TEST_F(CopyRunTest, EmptySourceWritesEveryReportAndAZeroSummary) {
  RunOutcome result = run(source, clean, RunMode::copy);
  EXPECT_EQ(result.done, "Finished");
  EXPECT_TRUE(result.said("Found 0 files (0 bytes)."));
  for (const char* report : {"unique_files.csv", "duplicates.csv", "errors.csv", "skipped.csv",
                             "possibly_damaged.csv", "check_these_videos.csv"})
    EXPECT_TRUE(result.rows(report).empty()) << report;
  std::string summary = result.summary();
  EXPECT_TRUE(summary.starts_with("\xEF\xBB\xBFSortwell 1.0\nMode: Copy\n")) << summary;
  EXPECT_NE(summary.find("\nResult: Finished\n"), std::string::npos);
  EXPECT_NE(summary.find("\nFiles checked: 0\n"), std::string::npos);
  EXPECT_EQ(summary.find("The Clean folder now holds"), std::string::npos);
  EXPECT_TRUE(summary.ends_with("Original source files were not moved, changed or deleted.\n"));
  // The log gets the summary from its "Result" line on.
  EXPECT_EQ(result.messages.end()[-1], "Original source files were not moved, changed or deleted.");
  EXPECT_FALSE(fs::exists(clean / "Reports/_unfinished_copies"));
}

TEST_F(CopyRunTest, CopiesEachUniqueFileOnceAndListsDuplicatesAndSkips) {
  SORTWELL_NEED_LINKS();
  // Seven entries: a picture and its exact copy, a document, and four kinds the run skips
  // (zero-byte file, .AAE, .DS_Store and a symlink). Only the picture and the document are kept.
  write_file(source / "a/IMG_1.JPG", "same picture");
  write_file(source / "b/copy of IMG_1.JPG", "same picture");
  write_file(source / "b/notes.txt", "some notes");
  write_file(source / "b/empty.jpg", "");
  write_file(source / "b/IMG_1.AAE", "<plist/>");
  write_file(source / "b/.DS_Store", "ds");
  fs::create_symlink(source / "b/notes.txt", source / "b/link.txt");

  RunOutcome first = run(source, clean, RunMode::copy);
  EXPECT_EQ(first.done, "Finished");
  EXPECT_EQ(files_under(clean / "Photos"), (std::vector<fs::path>{"Undated/IMG_1.JPG"}));
  EXPECT_EQ(read_file(clean / "Documents/notes.txt"), "some notes");

  auto unique = first.rows("unique_files.csv");
  ASSERT_EQ(unique.size(), 2u);
  EXPECT_EQ(unique[0][0], shown(source / "a/IMG_1.JPG"));
  EXPECT_EQ(unique[0][2], "Photos");
  // Column 4 holds where the date came from: a photo with none found says "none", while a
  // document, which is never dated, leaves it empty.
  EXPECT_EQ(unique[0][4], "none");
  EXPECT_EQ(unique[0][8],
            "copied and verified; contents not recognised - file may be damaged or mislabelled");
  EXPECT_EQ(unique[1][2], "Documents");
  EXPECT_EQ(unique[1][4], "");

  auto duplicates = first.rows("duplicates.csv");
  ASSERT_EQ(duplicates.size(), 1u);
  EXPECT_EQ(duplicates[0][0], shown(source / "b/copy of IMG_1.JPG"));
  EXPECT_EQ(duplicates[0][1], shown(source / "a/IMG_1.JPG"));
  EXPECT_EQ(duplicates[0][2], shown(clean / "Photos/Undated/IMG_1.JPG"));

  auto skipped = first.rows("skipped.csv");
  std::vector<std::string> reasons;
  for (const auto& row : skipped) reasons.push_back(row[1]);
  std::sort(reasons.begin(), reasons.end());
  EXPECT_EQ(reasons,
            (std::vector<std::string>{"Empty (zero-byte) file - nothing to keep",
                                      "Linked file (symlink) - not copied",
                                      "Mac folder settings file (.DS_Store) - not copied",
                                      "iPhone edit record (.AAE) - not a picture, not copied"}));
  std::string summary = first.summary();
  // All seven entries count as checked, skipped ones included. Unique bytes: "same picture" (12)
  // plus "some notes" (10) make 22; the one duplicate is 12 bytes.
  EXPECT_NE(summary.find("Files checked: 7\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Unique files copied and verified: 2 (22 bytes)\n"), std::string::npos);
  EXPECT_NE(summary.find("Exact duplicates skipped: 1 (12 bytes)\n"), std::string::npos);
  EXPECT_NE(summary.find("Photos and videos with no date (Undated folders): 1\n"),
            std::string::npos);
  EXPECT_NE(summary.find("The Clean folder now holds about 22 bytes. A backup drive sold as 128 "
                         "GB or bigger would hold it, with room to grow.\n"),
            std::string::npos);

  // The index row is relative to the Clean folder and carries the kept copy's status.
  {
    auto index = open_real_index(clean / "Reports" / INDEX_NAME);
    Statement row = index->prepare("SELECT destination, kept_size FROM kept WHERE source = ?");
    row.bind(1, shown(source / "a/IMG_1.JPG"));
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.column_text(0), "Photos/Undated/IMG_1.JPG");
    // The kept size 12 is the length of "same picture"; the destination is stored relative to the
    // Clean folder, not as a full path.
    EXPECT_EQ(row.column_int(1), 12);
  }

  // A second run copies nothing and reads nothing again.
  RunOutcome second = run(source, clean, RunMode::copy);
  EXPECT_EQ(second.done, "Finished");
  EXPECT_TRUE(second.rows("unique_files.csv").empty());
  // On the second run all three readable files match kept copies, so each is a duplicate. Their
  // remembered fingerprints cover 12 + 12 + 10 = 34 bytes that are not read again.
  EXPECT_EQ(second.rows("duplicates.csv").size(), 3u);
  EXPECT_NE(second.summary().find("Fingerprints reused from earlier runs: 3 files (34 bytes not "
                                  "read again)"),
            std::string::npos)
      << second.summary();
  EXPECT_EQ(files_under(clean / "Photos").size(), 1u);
}

// An old drive as it comes: system files, folder settings, developer folders and every system's
// trash are left out with their reasons, and modern formats keep the names they have.
TEST_F(CopyRunTest, WholeDriveClutterIsLeftOutAndModernFormatsKeepTheirNames) {
  SORTWELL_NEED_MEDIA_TOOLS();
  // Entries with an extension are written as files; the others are folders, each given an
  // inside/pic.png so the walk would find a file if it went in. Each file's content is its own
  // path.
  const std::pair<const char*, const char*> left_out[] = {
      {"pagefile.sys", "Windows system file - not copied"},
      {"hiberfil.sys", "Windows system file - not copied"},
      {"Pictures/Thumbs.db", "Folder settings file - not copied"},
      {"Pictures/desktop.ini", "Folder settings file - not copied"},
      {"code/node_modules", "Developer or cache folder - not scanned"},
      {"code/.git", "Developer or cache folder - not scanned"},
      {"home/.Trash", "Mac Trash folder - not scanned"},
      {"home/.local/share/Trash", "Linux Trash folder - not scanned"},
  };
  for (const auto& [path, reason] : left_out)
    write_file(fs::path(path).has_extension() ? source / path : source / path / "inside/pic.png",
               path);
  testing::make_picture(temp / "made/still.png", "testsrc2=s=320x240");
  testing::convert_picture(temp / "made/still.png", (source / "still_picture.avif").string());
  testing::convert_picture(temp / "made/still.png", "HEIC:" + (source / "sony_8.HIF").string());
  testing::make_video(source / "roadtrip.webm", 1, "2020-05-06T07:08:09Z");
  // As large as on a system drive (sparse here): a file left out by its name is never read.
  constexpr std::uintmax_t SYSTEM_FILE_SIZE = 1ull << 30;
  fs::resize_file(source / "pagefile.sys", SYSTEM_FILE_SIZE);
  fs::resize_file(source / "hiberfil.sys", SYSTEM_FILE_SIZE);

  const long long read_before = testing::bytes_read_by_process();
  RunOutcome outcome = run(source, clean, RunMode::copy);
  EXPECT_EQ(outcome.done, "Finished");
  if (read_before >= 0) {
    EXPECT_LT(testing::bytes_read_by_process() - read_before, 256ll << 20);
  }
  std::map<std::string, std::string> skipped;
  for (const auto& row : outcome.rows("skipped.csv")) skipped[row[0]] = row[1];
  for (const auto& [path, reason] : left_out)
    EXPECT_EQ(skipped[shown(source / path)], reason) << path;

  std::vector<std::string> kept;
  for (const fs::path& file : files_under(clean))
    if (*file.begin() != "Reports") kept.push_back(file.filename().string());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"roadtrip.webm", "sony_8.HIF", "still_picture.avif"}));
}

TEST_F(CopyRunTest, DryRunWritesOnlyReportsAndNamesAsARealRunWould) {
  // x and z hold the same bytes, so z is a duplicate. x and y share a name but differ, so the
  // second one kept becomes photo_2.jpg. The estimate of 6 bytes is "one" plus "two".
  write_file(source / "x/photo.jpg", "one");
  write_file(source / "y/photo.jpg", "two");
  write_file(source / "z/photo.jpg", "one");
  RunOutcome dry = run(source, clean, RunMode::dry_run);
  EXPECT_EQ(dry.done, "Finished");
  EXPECT_TRUE(dry.said("Starting DRY RUN (nothing will be copied)."));
  for (const auto& entry : fs::directory_iterator(clean))
    EXPECT_EQ(entry.path().filename(), "Reports");
  // A dry run leaves the Clean folder with nothing but Reports, and no kept index.
  EXPECT_FALSE(fs::exists(clean / "Reports" / INDEX_NAME));
  auto unique = dry.rows("unique_files.csv");
  ASSERT_EQ(unique.size(), 2u);
  EXPECT_EQ(unique[0][1], shown(clean / "Photos/Undated/photo.jpg"));
  EXPECT_EQ(unique[1][1], shown(clean / "Photos/Undated/photo_2.jpg"));
  EXPECT_TRUE(unique[0][8].starts_with("would copy"));
  EXPECT_EQ(dry.rows("duplicates.csv").size(), 1u);
  std::string summary = dry.summary();
  EXPECT_NE(summary.find("Mode: Dry run (nothing copied)\n"), std::string::npos);
  EXPECT_NE(summary.find("After a real run, the Clean folder would hold about 6 bytes."),
            std::string::npos);
  EXPECT_NE(summary.find("Dry run note: every source file was checked"), std::string::npos);

  // The real run after it reads nothing again and makes the names the dry run promised.
  RunOutcome real = run(source, clean, RunMode::copy);
  auto copied = real.rows("unique_files.csv");
  ASSERT_EQ(copied.size(), 2u);
  EXPECT_EQ(copied[0][1], unique[0][1]);
  EXPECT_EQ(copied[1][1], unique[1][1]);
  // The dry run's fingerprints of all three files are reused, and the names it promised are the
  // ones the real run makes.
  EXPECT_NE(real.summary().find("Fingerprints reused from earlier runs: 3 files"),
            std::string::npos);
}

TEST_F(CopyRunTest, KeptCopyDeletedByHandIsCopiedAgainWithANote) {
  write_file(source / "a.jpg", "picture");
  ASSERT_EQ(run(source, clean, RunMode::copy).done, "Finished");
  // The kept copy is removed by hand, so the second run finds the index row pointing at nothing
  // and copies the file again under the same name.
  fs::remove(clean / "Photos/Undated/a.jpg");
  RunOutcome again = run(source, clean, RunMode::copy);
  auto unique = again.rows("unique_files.csv");
  ASSERT_EQ(unique.size(), 1u);
  EXPECT_NE(unique[0][8].find("earlier kept copy was missing or changed"), std::string::npos);
  EXPECT_EQ(read_file(clean / "Photos/Undated/a.jpg"), "picture");
}

TEST_F(CopyRunTest, ChangedKeptCopyIsNotTrustedAsADuplicate) {
  write_file(source / "a.txt", "original");
  // The kept copy is rewritten with the same length and a new time. The run does not take it as
  // the source's copy, so it copies the source again; a.txt is still taken, so the new copy is
  // a_2.txt.
  ASSERT_EQ(run(source, clean, RunMode::copy).done, "Finished");
  write_file(clean / "Documents/a.txt", "tampered");  // same size, new time
  RunOutcome again = run(source, clean, RunMode::copy);
  ASSERT_EQ(again.rows("unique_files.csv").size(), 1u);
  EXPECT_EQ(read_file(clean / "Documents/a_2.txt"), "original");
}

TEST_F(CopyRunTest, RememberedFingerprintThatNoLongerMatchesIsReadAgain) {
  fs::path file = source / "a.txt";
  write_file(file, "first version");
  // A dry run is enough to record a fingerprint. "first version" and "other version" are both 13
  // bytes, so after the times are restored, size and time alone look unchanged.
  ASSERT_EQ(run(source, clean, RunMode::dry_run).done, "Finished");
  // Changed in place, same size, time put back: the memory still believes the old fingerprint.
  FileStatus before = link_status(file);
  write_file(file, "other version");
  std::error_code error;
  set_file_times(file, before.atime_ns, before.mtime_ns, error);
  ASSERT_FALSE(error);

  RunOutcome real = run(source, clean, RunMode::copy);
  EXPECT_EQ(real.done, "Finished");
  auto unique = real.rows("unique_files.csv");
  ASSERT_EQ(unique.size(), 1u);
  // The row's fingerprint must be that of the new content, with nothing reused and no error, so
  // the stale memory entry was not believed.
  EXPECT_EQ(unique[0][7], fingerprint(file).sha256);
  EXPECT_EQ(read_file(clean / "Documents/a.txt"), "other version");
  EXPECT_TRUE(real.rows("errors.csv").empty());
  EXPECT_NE(real.summary().find("Fingerprints reused from earlier runs: 0 files"),
            std::string::npos);
}

TEST_F(CopyRunTest, FileChangingWhileReadBecomesAProblemWithAReviewCopy) {
  write_file(source / "good.txt", "fine");
  fs::path growing = source / "growing.log";
  // 32 MiB, so reading the file takes long enough for the writer thread to append to it during the
  // read. The thread keeps appending until the run has returned.
  write_file(growing, std::string(32 * 1024 * 1024, 'x'));
  std::atomic<bool> done{false};
  std::thread writer([&] {
    std::ofstream out(growing, std::ios::binary | std::ios::app);
    while (!done) {
      out << 'y';
      out.flush();
    }
  });
  RunOutcome result = run(source, clean, RunMode::copy);
  done = true;
  writer.join();
  EXPECT_EQ(result.done, "Finished");
  auto errors = result.rows("errors.csv");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0][0], shown(growing));
  EXPECT_EQ(errors[0][1], shown(clean / "Review/growing.log"));
  EXPECT_EQ(errors[0][2],
            "File changed while it was being read (copied to Review as-is, not verified)");
  EXPECT_TRUE(fs::exists(clean / "Review/growing.log"));
  // good.txt is the one unique row; the changing file shows only as a problem, with its copy in
  // Review.
  EXPECT_EQ(result.rows("unique_files.csv").size(), 1u);

  // A dry run only says what a real run would try.
  std::atomic<bool> done_again{false};
  std::thread writer_again([&] {
    std::ofstream out(growing, std::ios::binary | std::ios::app);
    while (!done_again) {
      out << 'z';
      out.flush();
    }
  });
  // Reread::yes makes the dry run read the file again instead of taking its remembered
  // fingerprint, so the change during the read can be seen.
  RunOutcome dry = run(source, clean, RunMode::dry_run, Reread::yes);
  done_again = true;
  writer_again.join();
  auto dry_errors = dry.rows("errors.csv");
  ASSERT_EQ(dry_errors.size(), 1u);
  EXPECT_EQ(dry_errors[0][1], "");
  EXPECT_EQ(dry_errors[0][2],
            "File changed while it was being read (a real run would try to "
            "copy this file to Review)");
}

// A folder the drive refuses to list, as the platform layer sees it: refused through the drive
// watch (so the case runs as root too), and refused by its permissions where they stop us.
TEST_F(CopyRunTest, FolderThatCannotBeOpenedIsOneProblemAndTheRestIsWalked) {
  write_file(source / "a/one.txt", "1");
  write_file(source / "c/three.txt", "3");
  fs::create_directories(source / "b");
  auto check = [](const RunOutcome& result) {
    auto errors = result.rows("errors.csv");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0][2], "Cannot open folder: no permission.") << errors[0][2];
    EXPECT_EQ(result.rows("unique_files.csv").size(), 2u);
  };
  {
    SCOPED_TRACE("refused by the drive");
    // Returns EACCES when the listed folder is `folder` and 0 for every other one; it is in force
    // for the run made inside this block.
    struct Refuse : DriveWatch {
      fs::path folder;
      int listing(const fs::path& listed) override { return listed == folder ? EACCES : 0; }
    } refuse;
    refuse.folder = source / "b";
    ScopedDriveWatch watching(refuse);
    check(run(source, clean, RunMode::copy));
  }
  // With every permission removed, a plain listing attempt shows whether this process is actually
  // refused; only then is the second case run.
  fs::permissions(source / "b", fs::perms::none);
  // Only where the permissions refuse this process (not root, not Windows' read-only flag).
  std::error_code refused;
  fs::directory_iterator(source / "b", refused);
  if (refused) {
    SCOPED_TRACE("refused by its permissions");
    // Without this, one.txt and three.txt would already be kept from the first case and come back
    // as duplicates, not the two unique rows that check expects.
    fs::remove_all(clean);
    RunOutcome result = run(source, clean, RunMode::copy);
    // Permissions are given back before check runs and again after the if, so the folder is left
    // listable whichever way the test goes.
    fs::permissions(source / "b", fs::perms::owner_all);
    check(result);
  }
  fs::permissions(source / "b", fs::perms::owner_all);
}

TEST_F(CopyRunTest, CleanFolderInUseStopsEarlyButStillWritesItsSummary) {
  write_file(source / "a.txt", "x");
  fs::create_directories(clean / "Reports");
  // The fingerprint memory stays open through the whole loop, so both the copy run and the dry run
  // meet a Clean folder already in use. Each must stop early and still write its summary.
  FingerprintMemory holder(clean / "Reports" / CACHE_NAME, true);
  for (RunMode mode : {RunMode::copy, RunMode::dry_run}) {
    RunOutcome result = run(source, clean, mode);
    EXPECT_EQ(result.done, std::string("Stopped early: ") + IN_USE_MESSAGE);
    EXPECT_NE(result.summary().find(std::string("Result: Stopped early: ") + IN_USE_MESSAGE),
              std::string::npos);
  }
}

TEST_F(CopyRunTest, ReportsFolderThatCannotBeMadeStillEndsWithDone) {
  // A plain file stands where the Reports folder must be made, so the run fails with no report
  // folder, yet its log still ends with the Result line.
  write_file(clean / "Reports", "a file where the folder should be");
  RunOutcome result = run(source, clean, RunMode::copy);
  EXPECT_TRUE(result.done.starts_with("RUN FAILED: ")) << result.done;
  EXPECT_TRUE(result.report_folder.empty());
  EXPECT_TRUE(result.said("Result: " + result.done));
}

TEST_F(CopyRunTest, StopFlagEndsTheWalkAndTheNextRunCarriesOn) {
  for (int i = 0; i < 20; ++i)
    write_file(source / ("f" + std::to_string(i) + ".txt"), std::to_string(i));
  // The flag is set before the run begins, so it stops at once. The next run's 20 unique rows show
  // that no file counted as kept after the stopped run.
  StopFlag stop{true};
  RunOutcome stopped = run(source, clean, RunMode::copy, Reread::no, &stop);
  EXPECT_EQ(stopped.done, "Stopped by user");
  EXPECT_NE(stopped.summary().find("Result: Stopped by user"), std::string::npos);
  RunOutcome next = run(source, clean, RunMode::copy);
  EXPECT_EQ(next.rows("unique_files.csv").size(), 20u);
}

// A movie whose header gives `seconds` (timescale 1), created on 2019-07-14.
std::string movie_of(std::uint32_t seconds) {
  // Four bytes, most significant first. A box is its total size (8 header bytes plus the body),
  // then its four-letter type, then the body; the "mdat" box with "xxxx" is 12 bytes long.
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  auto box = [&](const std::string& type, const std::string& body) {
    return be32(static_cast<std::uint32_t>(8 + body.size())) + type + body;
  };
  // The movie header's fields, in order: version and flags 0, creation and modification times,
  // timescale 1, then the duration in seconds. The 80 zero bytes pad out the rest of the header.
  std::uint32_t created = 2'082'844'800u + 1'563'092'553u;  // seconds since 1904
  return box("ftyp", "qt  " + be32(0) + "qt  ") +
         box("moov", box("mvhd", be32(0) + be32(created) + be32(created) + be32(1) + be32(seconds) +
                                     std::string(80, '\0'))) +
         box("mdat", "xxxx");
}

TEST_F(CopyRunTest, ImpossibleVideoLengthsAreUnknownAndASignOfDamage) {
  write_file(source / "odd clip.mov", movie_of(0xFFFFFFFFu));  // 136 years
  // 2 × 3600 = 7200 seconds is shown as "2:00:00", long enough to be listed for checking. The
  // all-ones duration is counted as damage instead, and gets no video row.
  write_file(source / "long talk.mov", movie_of(2 * 3600));    // long, but possible
  RunOutcome result = run(source, clean, RunMode::copy);
  auto videos = result.rows("check_these_videos.csv");
  ASSERT_EQ(videos.size(), 1u);
  EXPECT_TRUE(videos[0][0].ends_with("long talk.mov"));
  EXPECT_EQ(videos[0][2], "2:00:00");
  auto damaged = result.rows("possibly_damaged.csv");
  ASSERT_EQ(damaged.size(), 1u);
  EXPECT_TRUE(damaged[0][0].ends_with("odd clip.mov"));
  EXPECT_EQ(damaged[0][2], "video length field is impossible - it may be damaged");
}

TEST_F(CopyRunTest, NamesThatAreNotUtf8AreKeptUnderTheirWindowsReadingAndShownEscaped) {
  // A name with a byte that is not valid UTF-8. The source column shows that byte escaped as text,
  // while the kept copy gets the converted name given below.
  std::string odd = "caf\xE9.txt";
  write_file(source / odd, "latin-1 name");
  RunOutcome result = run(source, clean, RunMode::copy);
  auto unique = result.rows("unique_files.csv");
  ASSERT_EQ(unique.size(), 1u);
  EXPECT_EQ(unique[0][0], shown(source) + "/caf\\xE9.txt");
  // The name every drive takes, as old Windows and camera drives wrote it.
  EXPECT_EQ(read_file(clean / "Documents/caf\xC3\xA9.txt"), "latin-1 name");
  // A second run matches the same source file to its kept copy as a duplicate, so the converted
  // name is recorded and found again the same way each run.
  RunOutcome again = run(source, clean, RunMode::copy);
  EXPECT_EQ(again.rows("duplicates.csv").size(), 1u);
}

}  // namespace
}  // namespace sortwell
