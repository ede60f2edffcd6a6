// The built program killed (SIGKILL) at random moments of a real copy run over camera files (some
// of them twice, some with sidecars), each time followed by a run to its end: afterwards every
// unique source file is kept exactly once with its bytes, every kept file has its index row and
// every row its file, no temporary file is left, and both databases pass SQLite's integrity
// check.
//
// SORTWELL_CRASH_TRIALS sets the number of trials (a short run by default, for CI);
// SORTWELL_CRASH_SEED repeats a run's random moments.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <set>
#include <thread>

#include "support/clean_check.h"
#include "support/corpus.h"
#include "support/crash_source.h"
#include "support/program.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::check_clean_folder;
using testing::exit_status_of;
using testing::start_copy;
using testing::TempFolder;

constexpr int SHORT_TRIALS = 5;
constexpr std::size_t SOURCE_FILES = 260;
constexpr std::size_t DUPLICATES = 60;

TEST(Crash, CorpusFilesKilledAtRandomMomentsNothingIsLostOrKeptTwice) {
  SORTWELL_NEED_CORPUS();
  const fs::path corpus = testing::corpus() / "files";
  const char* trials_text = std::getenv("SORTWELL_CRASH_TRIALS");
  const int trials = trials_text ? std::atoi(trials_text) : SHORT_TRIALS;
  const char* seed_text = std::getenv("SORTWELL_CRASH_SEED");
  const unsigned seed = seed_text ? static_cast<unsigned>(std::atoll(seed_text))
                                  : static_cast<unsigned>(std::random_device{}());
  std::printf("crash trials: %d, seed %u\n", trials, seed);

  // A source of real camera and phone files, some of them twice.
  TempFolder temp;
  fs::path source = temp / "source";
  std::mt19937 random(seed);
  const std::set<std::string> unique =
      testing::make_crash_source(corpus, source, SOURCE_FILES, DUPLICATES, random);

  // How long a whole run takes; kills fall anywhere in it.
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(exit_status_of(start_copy(source, temp / "timing")), 0);
  double whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::uniform_real_distribution<double> moment(0.0, whole * 1.1);

  int interrupted = 0, failures = 0;
  for (int trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    fs::path clean = temp / ("Clean" + std::to_string(trial % 2));
    fs::remove_all(clean);
    pid_t pid = start_copy(source, clean);
    std::this_thread::sleep_for(std::chrono::duration<double>(moment(random)));
    ::kill(pid, SIGKILL);
    if (exit_status_of(pid) == 128 + SIGKILL) ++interrupted;
    fs::path log = temp / "after_the_kill.txt";
    ASSERT_EQ(exit_status_of(start_copy(source, clean, log)), 0)
        << "the run after the kill did not finish:\n"
        << testing::read_file(log);

    testing::CleanState state = check_clean_folder(clean);
    std::set<std::string> kept;
    for (const auto& [sha, places] : state.kept) kept.insert(sha);
    EXPECT_EQ(kept, unique) << "a unique source file is missing from the Clean folder";
    for (const auto& problem : state.problems) ADD_FAILURE() << problem;
    if (kept != unique || !state.problems.empty()) ++failures;
  }
  std::printf(
      "crash trials: %d, killed before the end: %d, trials with a fault: %d (a whole run "
      "took %.2f s)\n",
      trials, interrupted, failures, whole);
  // A trial whose run had ended before the kill checks only a finished run.
  EXPECT_GE(interrupted * 3, trials)
      << "fewer than a third of the trials were killed before the run ended, so they prove "
         "little; run again with SORTWELL_CRASH_SEED="
      << seed << " to see why";
}

}  // namespace
}  // namespace sortwell
