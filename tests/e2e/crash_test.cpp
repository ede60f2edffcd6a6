// The built program killed (SIGKILL) at random moments of a real copy run over camera files (some
// of them twice, some with sidecars; loose, or in a Takeout archive read in place), each time
// followed by a run to its end: afterwards every unique source file is kept exactly once with its
// bytes, every kept file has its index row and every row its file, no temporary file is left,
// and both databases pass SQLite's integrity check.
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

struct Trials {
  int trials;
  unsigned seed;
};

Trials trials_asked(int fewest) {
  const char* trials_text = std::getenv("SORTWELL_CRASH_TRIALS");
  const char* seed_text = std::getenv("SORTWELL_CRASH_SEED");
  return {trials_text ? std::atoi(trials_text) : fewest,
          seed_text ? static_cast<unsigned>(std::atoll(seed_text))
                    : static_cast<unsigned>(std::random_device{}())};
}

// Runs killed at random moments of `source`, each followed by a run to its end; afterwards the
// Clean folder keeps `unique` exactly once and holds together.
void kill_and_check(const fs::path& source, const std::set<std::string>& unique,
                    const TempFolder& temp, const Trials& asked, std::mt19937& random) {
  // How long a whole run takes; kills fall anywhere in it. The shorter of two runs: the first
  // reads the source from the drive, the trials mostly from the page cache. A trial whose run
  // ended before its kill shows that a run takes no longer than that moment, and later moments
  // are drawn from that: with the machine busy while the timing runs and idle in the trials,
  // every kill fell past the end.
  double whole = 0;
  for (int timing = 0; timing < 2; ++timing) {
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(exit_status_of(start_copy(source, temp / ("timing" + std::to_string(timing)))), 0);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    whole = timing == 0 ? took : std::min(whole, took);
  }

  int interrupted = 0, failures = 0;
  for (int trial = 0; trial < asked.trials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    fs::path clean = temp / ("Clean" + std::to_string(trial % 2));
    fs::remove_all(clean);
    pid_t pid = start_copy(source, clean);
    const double moment = std::uniform_real_distribution<double>(0.0, whole * 1.1)(random);
    std::this_thread::sleep_for(std::chrono::duration<double>(moment));
    ::kill(pid, SIGKILL);
    if (exit_status_of(pid) == 128 + SIGKILL)
      ++interrupted;
    else
      whole = std::min(whole, moment);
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
      asked.trials, interrupted, failures, whole);
  // A trial whose run had ended before the kill checks only a finished run.
  EXPECT_GE(interrupted * 3, asked.trials)
      << "fewer than a third of the trials were killed before the run ended, so they prove "
         "little; run again with SORTWELL_CRASH_SEED="
      << asked.seed << " to see why";
}

TEST(Crash, CorpusFilesKilledAtRandomMomentsNothingIsLostOrKeptTwice) {
  SORTWELL_NEED_CORPUS();
  const Trials asked = trials_asked(SHORT_TRIALS);
  std::printf("crash trials: %d, seed %u\n", asked.trials, asked.seed);

  // A source of real camera and phone files, some of them twice.
  TempFolder temp;
  fs::path source = temp / "source";
  std::mt19937 random(asked.seed);
  const std::set<std::string> unique = testing::make_crash_source(
      testing::corpus() / "files", source, SOURCE_FILES, DUPLICATES, random);
  kill_and_check(source, unique, temp, asked, random);
}

TEST(Crash, CorpusFilesInATakeoutArchiveKilledAtRandomMomentsNothingIsLostOrKeptTwice) {
  SORTWELL_NEED_CORPUS();
  const Trials asked = trials_asked(SHORT_TRIALS);
  std::printf("crash trials: %d, seed %u\n", asked.trials, asked.seed);

  // The same kind of source, half as large, as the entries of one Takeout archive (stored, as
  // photos mostly are), which is the run's whole source.
  TempFolder temp;
  std::mt19937 random(asked.seed);
  const std::set<std::string> unique = testing::make_crash_source(
      testing::corpus() / "files", temp / "export" / "Takeout", SOURCE_FILES / 2, DUPLICATES / 2,
      random);
  fs::path source = temp / "source";
  fs::create_directories(source);
  std::string zip = "cd " + testing::shell_quote((temp / "export").string()) +
                    " && zip -q -r -0 " +
                    testing::shell_quote((source / "takeout-20261216T101010Z-001.zip").string()) +
                    " Takeout";
  ASSERT_EQ(std::system(zip.c_str()), 0) << "needs the zip command";
  kill_and_check(source, unique, temp, asked, random);
}

}  // namespace
}  // namespace sortwell
