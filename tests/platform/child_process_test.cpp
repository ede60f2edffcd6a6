#include "platform/child_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <future>

#include "platform/platform.h"

namespace sortwell {
namespace {

using namespace std::chrono_literals;

TEST(ChildProcess, TalksInLinesAndGivesUpWhenNoLineComes) {
  ChildProcess cat("/bin/cat", {});
  cat.send("first\nsecond\n");
  EXPECT_EQ(cat.read_line(5s), "first");
  EXPECT_EQ(cat.read_line(5s), "second");
  // Nothing more is sent: the read gives up by itself. Should it wait on, a line sent after a
  // minute ends it, so that the test fails rather than hangs.
  auto nothing = std::async(std::launch::async, [&] { return cat.read_line(50ms); });
  if (nothing.wait_for(60s) != std::future_status::ready) {
    ADD_FAILURE() << "read_line(50ms) still waiting after a minute";
    cat.send("late\n");
  }
  EXPECT_FALSE(nothing.get());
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
