// The files ahead read and hashed on threads of their own change nothing a run writes: the same
// reports, rows and placements as a run that reads each file when it reaches it. And a source
// file is opened once, whatever the run asks of it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "media/fixtures.h"
#include "platform/allocator.h"
#include "platform/drive_watch.h"
#include "platform/file.h"
#include "platform/fingerprint.h"
#include "run/copy_run.h"
#include "run/read_ahead.h"
#include "run/walk.h"
#include "store/kept_index.h"
#include "store/sqlite.h"
#include "support/corpus.h"
#include "support/made_media.h"
#include "support/run_harness.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::RunOutcome;
using testing::TempFolder;
using testing::write_file;

RunOutcome run(const fs::path& source, const fs::path& clean, ReadAheadMode mode) {
  fs::create_directories(clean);
  EventQueue events;
  StopFlag stop{false};
  IndexChecks checks;
  run_job(source, clean, RunMode::copy, events, stop, checks, Reread::no, mode);
  RunOutcome outcome;
  while (auto event = events.try_take()) {
    if (event->kind == JobEvent::Kind::report_folder) outcome.report_folder = event->folder;
    if (event->kind == JobEvent::Kind::done) outcome.done = event->text;
  }
  return outcome;
}

// Everything a run leaves that must not depend on how it read: the reports (summary lines of
// times and durations aside), the index rows (run ids aside) and the kept files with their bytes.
std::map<std::string, std::string> what_it_left(const fs::path& clean, const fs::path& reports) {
  std::map<std::string, std::string> left;
  for (const auto& entry : fs::directory_iterator(reports)) {
    std::string text = read_file(entry.path());
    // The summary's times, and the page's, which quotes the summary.
    if (entry.path().filename() == "summary.txt" || entry.path().filename() == "report.html")
      text = std::regex_replace(text, std::regex("(Started|Ended|Time taken): [^<\n]*"), "");
    left["report " + entry.path().filename().string()] = text;
  }
  Database index((clean / "Reports" / INDEX_NAME).string());
  Statement rows = index.prepare(
      "SELECT sha256, size, source, destination, kept_size FROM kept ORDER BY sha256");
  std::string all;
  while (rows.step())
    for (int i = 0; i < 5; ++i) all += rows.column_text(i) + (i < 4 ? "," : "\n");
  left["index"] = all;
  for (const char* category : CATEGORY_FOLDERS) {
    if (!fs::exists(clean / category)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(clean / category))
      if (entry.is_regular_file())
        left["kept " + entry.path().lexically_relative(clean).string()] = read_file(entry.path());
  }
  return left;
}

TEST(ReadAhead, CorpusRunGivesWhatAOneThreadRunGives) {
  SORTWELL_NEED_CORPUS();
  const fs::path corpus = testing::corpus() / "files";
  TempFolder temp;
  std::map<std::string, std::string> left[2];
  const ReadAheadMode modes[2] = {ReadAheadMode::none, ReadAheadMode::threads};
  for (int i = 0; i < 2; ++i) {
    // The same Clean folder path both times, so that the places in the reports agree.
    RunOutcome outcome = run(corpus, temp / "Clean", modes[i]);
    ASSERT_EQ(outcome.done, "Finished");
    left[i] = what_it_left(temp / "Clean", outcome.report_folder);
    fs::rename(temp / "Clean", temp / ("Clean" + std::to_string(i)));
  }
  EXPECT_GT(left[0].size(), 900u);
  ASSERT_EQ(left[0].size(), left[1].size());
  for (const auto& [name, contents] : left[0]) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(left[1].count(name)) << "only the one-thread run left it";
    EXPECT_TRUE(left[1].at(name) == contents) << "differs";
  }
}

// What a walk step says, as text: the folder or the file, with its notes and pairing.
std::string step_text(const WalkStep& step) {
  if (const auto* folder = std::get_if<FolderStep>(&step)) {
    std::string text = "folder " + folder->folder.string();
    for (const FolderNote& note : folder->notes)
      text += " | " + std::to_string(static_cast<int>(note.type)) + " " + note.path.string();
    return text;
  }
  const auto& file = std::get<FileStep>(step);
  return "file " + file.path.string() + " " + std::to_string(static_cast<int>(file.pairing)) +
         (file.listed ? " listed " + std::to_string(file.listed->size) : " unlisted");
}

// Large blocks are reused once hashed: files of every size around the block sizes, more of them
// than fit in flight at once and each with bytes of its own, still give the fingerprints that a
// plain read gives (a reused block that kept bytes of an earlier file, or the wrong length,
// would not).
TEST(ReadAhead, ReusedBlocksGiveEachFileItsOwnFingerprint) {
  TempFolder temp;
  const std::vector<std::size_t> sizes = {0,
                                          1,
                                          LARGE_BLOCK - 1,
                                          LARGE_BLOCK,
                                          CHUNK_SIZE - 1,
                                          CHUNK_SIZE,
                                          CHUNK_SIZE + 1,
                                          3 * CHUNK_SIZE + 5};
  std::vector<fs::path> files;
  std::uint32_t seed = 7;
  for (int round = 0; round < 3; ++round)
    for (std::size_t size : sizes) {
      std::string bytes(size, '\0');
      for (char& byte : bytes)
        byte = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
      files.push_back(temp / ("f" + std::to_string(files.size())));
      write_file(files.back(), bytes);
    }
  std::vector<std::shared_future<Fingerprint>> results;
  {
    ReadAhead ahead;
    for (const fs::path& file : files)
      results.push_back(ahead.submit(std::make_shared<const File>(File::open(file))));
    for (std::size_t i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(files[i].filename().string());
      EXPECT_EQ(results[i].get(), fingerprint(files[i]));
    }
  }
}

// Walked on its own thread, the source gives the steps it gives on the caller's, in the same
// order, past the most the walk may hold ahead (one folder larger than that, and many small
// ones); and a walk dropped half-way stops.
TEST(WalkAhead, GivesTheCallersStepsInOrderAndStopsWhenDropped) {
  TempFolder temp;
  for (int i = 0; i < 5000; ++i)
    write_file(temp / "source/big" / ("IMG_" + std::to_string(i) + ".JPG"), std::to_string(i));
  for (int f = 0; f < 40; ++f)
    for (int i = 0; i < 60; ++i)
      write_file(temp / "source/small" / std::to_string(f) / ("IMG_" + std::to_string(i) + ".HEIC"),
                 "x");
  write_file(temp / "source/small/0/IMG_1.MOV", "clip");
  fs::create_directories(temp / "source/small/0/Thumbs");

  std::vector<std::string> steps[2];
  const WalkAhead::WalkThread threads[2] = {WalkAhead::WalkThread::callers,
                                            WalkAhead::WalkThread::own};
  for (int i = 0; i < 2; ++i) {
    WalkAhead walk(temp / "source", true, threads[i]);
    while (auto step = walk.next()) steps[i].push_back(step_text(*step));
  }
  EXPECT_GT(steps[0].size(), 7400u);
  EXPECT_EQ(steps[0], steps[1]);

  WalkAhead dropped(temp / "source", true, WalkAhead::WalkThread::own);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(dropped.next());
  // Its destructor ends the walk's thread, which waits for room after the first folder.
}

// A folder far wider than the walk's lead never has more than WALK_AHEAD_STEPS steps queued,
// once the walk has filled its lead and while the run takes the steps one at a time; each step
// comes once, in name order.
TEST(WalkAhead, QueuesNoMoreThanItsBoundFromAWideFolder) {
  TempFolder temp;
  constexpr int FILES = 20000;
  std::vector<std::string> names;
  for (int i = 0; i < FILES; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%05d.JPG", i);
    names.push_back(name);
    write_file(temp / "source/wide" / name, "");
  }

  WalkAhead walk(temp / "source", false, WalkAhead::WalkThread::own);
  while (walk.most_queued() + WalkAhead::HAND_OVER_STEPS <= WalkAhead::WALK_AHEAD_STEPS)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::vector<std::string> given;
  while (auto step = walk.next())
    if (const auto* file = std::get_if<FileStep>(&*step)) given.push_back(file->name);
  EXPECT_EQ(given, names);
  EXPECT_LE(walk.most_queued(), WalkAhead::WALK_AHEAD_STEPS);
}

// The kept files of a Clean folder, by place, each with a hash of its bytes.
std::map<std::string, std::size_t> kept_files(const fs::path& clean) {
  std::map<std::string, std::size_t> kept;
  for (const char* category : CATEGORY_FOLDERS) {
    if (!fs::exists(clean / category)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(clean / category))
      if (entry.is_regular_file())
        kept[entry.path().lexically_relative(clean).string()] =
            std::hash<std::string>{}(read_file(entry.path()));
  }
  return kept;
}

// Opened once on a first run; not at all on an unchanged re-run, where the memory knows every
// file and each is a duplicate; and once again, sorted and placed as the first time, when the
// memory knows a file whose kept copy has gone (it is opened only then).
TEST(ReadAhead, EachSourceFileIsOpenedOnceAndOnlyWhenItMustBeRead) {
  SORTWELL_NEED_MEDIA_TOOLS();
  TempFolder temp;
  // Photos and videos that go through every reader: dates, lengths, sorting signs, damage.
  const fs::path source = temp / "source";
  testing::make_picture(source / "S40.jpg", "testsrc2=s=640x480");
  testing::date_picture(source / "S40.jpg", "2003:12:14 12:01:44");
  testing::make_picture(source / "1343_exif.png", "mandelbrot=s=320x240");
  testing::convert_picture(source / "S40.jpg", (source / "Stonehenge.heic").string());
  testing::make_video(source / "clip.mp4", 1, "2016-05-31T17:01:35Z");
  write_file(temp / "source/notes.txt", "a document");
  // Sidecars, kept beside their photos; the second gives its photo the only date it has.
  write_file(temp / "source/S40.xmp", "<x:xmpmeta/> rated");
  write_file(temp / "source/DSC_1.JPG", testing::jpeg({testing::segment(0xFE, "no date")}));
  write_file(temp / "source/DSC_1.xmp",
             testing::xmp_packet(R"(xmp:CreateDate="2014-02-03T04:05:06")"));

  // Opens of source files, by name.
  struct Opens : DriveWatch {
    fs::path source;
    std::mutex mutex;
    std::map<std::string, int> counts;
    int opening(const fs::path& path) override {
      std::lock_guard lock(mutex);
      if (path.native().starts_with(source.native())) ++counts[path.filename().string()];
      return 0;
    }
  } watch;
  watch.source = temp / "source";
  ScopedDriveWatch watching(watch);
  std::map<std::string, int>& opens = watch.counts;
  for (ReadAheadMode mode : {ReadAheadMode::threads, ReadAheadMode::none}) {
    SCOPED_TRACE(mode == ReadAheadMode::threads ? "read ahead" : "one thread");
    opens.clear();
    fs::remove_all(temp / "Clean");
    RunOutcome outcome = run(temp / "source", temp / "Clean", mode);
    EXPECT_EQ(outcome.done, "Finished");
    EXPECT_EQ(opens.size(), 8u);
    for (const auto& [name, count] : opens) EXPECT_EQ(count, 1) << name;
    std::map<std::string, std::size_t> first = kept_files(temp / "Clean");
    EXPECT_EQ(first.size(), 8u);
    EXPECT_TRUE(first.count("Photos/2014/2014-02/DSC_1.JPG"));

    opens.clear();
    outcome = run(temp / "source", temp / "Clean", mode);
    EXPECT_EQ(outcome.done, "Finished");
    EXPECT_TRUE(opens.empty()) << opens.begin()->first;
    EXPECT_EQ(read_file(outcome.report_folder / "duplicates.csv").find("S40.jpg") !=
                  std::string::npos,
              true);

    for (const char* category : CATEGORY_FOLDERS) fs::remove_all(temp / "Clean" / category);
    opens.clear();
    outcome = run(temp / "source", temp / "Clean", mode);
    EXPECT_EQ(outcome.done, "Finished");
    EXPECT_EQ(opens.size(), 8u);
    for (const auto& [name, count] : opens) EXPECT_EQ(count, 1) << name;
    EXPECT_EQ(kept_files(temp / "Clean"), first);
  }
}

}  // namespace
}  // namespace sortwell
