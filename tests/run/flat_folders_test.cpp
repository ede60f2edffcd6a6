// Sources the size of a phone's camera folder: tens of thousands of files side by side. What
// the run does per file must not grow with the folder: each folder is listed by the count and by
// the walk, once each, however many files it holds; and every file of a large flat folder is
// copied, verified in groups and recorded exactly once.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/drive_watch.h"
#include "run/copy_run.h"
#include "store/placement.h"
#include "support/clean_check.h"
#include "support/run_harness.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::run_copy;
using testing::RunOutcome;
using testing::TempFolder;
using testing::write_file;

// Listings of folders of the source, by folder.
struct Listings : DriveWatch {
  fs::path source;
  std::mutex mutex;
  std::map<fs::path, int> counts;
  int listing(const fs::path& folder) override {
    std::lock_guard lock(mutex);
    if (folder.native().starts_with(source.native())) ++counts[folder];
    return 0;
  }
};

TEST(FlatFolders, EachFolderIsListedOnceByTheCountAndOnceByTheWalkWhateverItHolds) {
  TempFolder temp;
  fs::path source = temp / "source";
  // More files in the top folder than a group of copies holds, so placing runs many times.
  for (int i = 0; i < 600; ++i)
    write_file(source / ("IMG_" + std::to_string(i) + ".JPG"), "photo " + std::to_string(i));
  for (int i = 0; i < 5; ++i)
    write_file(source / "2019" / ("DSC_" + std::to_string(i) + ".JPG"), "dsc " + std::to_string(i));

  Listings watch;
  watch.source = source;
  ScopedDriveWatch watching(watch);
  struct Case {
    const char* name;
    RunMode mode;
  };
  for (const Case& run : {Case{"dry run", RunMode::dry_run}, Case{"real run", RunMode::copy},
                          Case{"unchanged re-run", RunMode::copy}}) {
    SCOPED_TRACE(run.name);
    watch.counts.clear();
    RunOutcome outcome = run_copy(source, temp / "Clean", run.mode);
    ASSERT_EQ(outcome.done, "Finished");
    EXPECT_EQ(outcome.rows("unique_files.csv").size() + outcome.rows("duplicates.csv").size(),
              605u);
    std::map<fs::path, int> expected = {{source, 2}, {source / "2019", 2}};
    EXPECT_EQ(watch.counts, expected);
  }
}

TEST(FlatFolders, TwentyThousandFilesInOneFolderAreEachKeptOnceAndKnownOnTheNextRun) {
  TempFolder temp;
  fs::path source = temp / "source";
  // Every twentieth file repeats the one before it: the same contents while its copy is still
  // in the group waiting to be read back.
  constexpr int FILES = 20000;
  std::set<std::string> contents;
  for (int i = 0; i < FILES; ++i) {
    std::string data = "photo " + std::to_string(i % 20 == 19 ? i - 1 : i);
    contents.insert(data);
    write_file(source / ("IMG_" + std::to_string(100000 + i) + ".JPG"), data);
  }
  const std::size_t unique = contents.size();

  RunOutcome first = run_copy(source, temp / "Clean");
  ASSERT_EQ(first.done, "Finished");
  EXPECT_EQ(first.rows("unique_files.csv").size(), unique);
  EXPECT_EQ(first.rows("duplicates.csv").size(), FILES - unique);
  EXPECT_TRUE(first.rows("errors.csv").empty());
  testing::CleanState state = testing::check_clean_folder(temp / "Clean");
  EXPECT_EQ(state.kept.size(), unique);
  for (const auto& problem : state.problems) ADD_FAILURE() << problem;

  RunOutcome again = run_copy(source, temp / "Clean");
  ASSERT_EQ(again.done, "Finished");
  EXPECT_TRUE(again.rows("unique_files.csv").empty());
  EXPECT_EQ(again.rows("duplicates.csv").size(), static_cast<std::size_t>(FILES));
}

}  // namespace
}  // namespace sortwell
