#include "platform/child_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/platform.h"

namespace sortwell {
namespace {

using namespace std::chrono_literals;

TEST(ChildProcess, TalksInLinesAndWaitsNoLongerThanAsked) {
  ChildProcess cat("/bin/cat", {});
  cat.send("first\nsecond\n");
  EXPECT_EQ(cat.read_line(5s), "first");
  EXPECT_EQ(cat.read_line(5s), "second");
  auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(cat.read_line(50ms));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
  // Out of the terminal's reach: Ctrl-C goes to the job, which decides for its helpers.
  EXPECT_NE(::getpgid(cat.pid()), ::getpgrp());
}

TEST(ChildProcess, AChildThatDiesIsToldWithoutEndingUs) {
  ChildProcess dying("/bin/sh", {"-c", "read line; kill -SEGV $$"});
  dying.send("go\n");
  try {
    dying.read_line(10s);
    FAIL() << "no end seen";
  } catch (const ChildGone& gone) {
    EXPECT_EQ(gone.exit_text, "killed by signal 11 (Segmentation fault)");
  }
  // Writing to it now fails as an error, not as a SIGPIPE that would end this program.
  EXPECT_THROW(dying.send("more\n"), ChildGone);

  ChildProcess leaving("/bin/sh", {"-c", "exit 3"});
  try {
    leaving.read_line(10s);
    FAIL() << "no end seen";
  } catch (const ChildGone& gone) {
    EXPECT_EQ(gone.exit_text, "exit status 3");
  }
}

TEST(ChildProcess, KillEndsAChildThatNeverAnswers) {
  ChildProcess sleeper("/bin/sleep", {"600"});
  int pid = sleeper.pid();
  sleeper.kill();
  EXPECT_NE(::kill(pid, 0), 0) << "still there after kill";
  EXPECT_THROW(ChildProcess("/nonexistent/program", {}), std::system_error);
}

TEST(OwnProgramPath, IsTheRunningProgram) {
  EXPECT_TRUE(std::filesystem::equivalent(own_program_path(), "/proc/self/exe"));
}

}  // namespace
}  // namespace sortwell
