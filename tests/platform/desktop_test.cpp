// The process handling behind keeping macOS awake (caffeinate), run here with ordinary commands:
// started with its output discarded, ended and reaped, a command that ignores SIGTERM included.
#include "platform/desktop.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "support/temp_folder.h"

namespace sortwell {
namespace {

using testing::read_file;
using testing::TempFolder;

// Whether a process of that id still exists; a zombie that was never reaped still does.
bool exists(int pid) {
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// Whether `done` came true within a minute, looked at every 5 ms: a process of the system's
// starts when the system lets it, but one that never does fails the test.
template <typename Condition>
bool waited_for(Condition done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(QuietProcess, RunsWithItsStreamsOnDevNull) {
  TempFolder temp;
  std::string out = (temp / "streams").string();
  auto pid = start_quiet_process(
      {"sh", "-c",
       "links=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); echo \"$links\" > '" + out +
           "'"});
  ASSERT_TRUE(pid);
  // The three lines written, before it is ended.
  auto lines = [&] {
    std::error_code error;
    if (!std::filesystem::exists(out, error)) return 0L;
    std::string text = read_file(out);
    return static_cast<long>(std::count(text.begin(), text.end(), '\n'));
  };
  ASSERT_TRUE(waited_for([&] { return lines() >= 3; })) << "the process wrote no three lines";
  end_quiet_process(*pid);  // it has likely ended already: reaped all the same
  EXPECT_FALSE(exists(*pid));
  EXPECT_EQ(read_file(out), "/dev/null\n/dev/null\n/dev/null\n");
}

TEST(QuietProcess, EndsAndReapsEvenAProcessThatIgnoresTerm) {
  TempFolder temp;
  std::string ready = (temp / "ready").string();
  struct Case {
    const char* name;
    std::vector<std::string> command;
  } cases[] = {
      {"ends on SIGTERM", {"sh", "-c", "touch '" + ready + "'; exec sleep 30"}},
      {"ignores SIGTERM", {"sh", "-c", "trap '' TERM; touch '" + ready + "'; exec sleep 30"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(ready);
    auto pid = start_quiet_process(c.command);
    ASSERT_TRUE(pid);
    ASSERT_TRUE(waited_for([&] { return std::filesystem::exists(ready); }))
        << "the process never started";
    EXPECT_TRUE(exists(*pid));
    end_quiet_process(*pid);
    EXPECT_FALSE(exists(*pid));
  }
}

TEST(QuietProcess, AMissingCommandStartsNothing) {
  EXPECT_FALSE(start_quiet_process({"sortwell-no-such-command"}));
  EXPECT_FALSE(start_quiet_process({}));
  // Only macOS keeps awake through a process; Windows through its execution state.
  EXPECT_FALSE(start_caffeinate());
  EXPECT_FALSE(set_system_required());
}

}  // namespace
}  // namespace sortwell
