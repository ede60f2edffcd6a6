// The user's stop requests as the system delivers them: Ctrl-C to the program's console on
// Windows (a console of the test's own), SIGINT, SIGTERM and SIGHUP elsewhere. Each reaches the
// handler once and none ends the program.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#endif

namespace sortwell {
namespace {

std::atomic<int> asked{0};

// Waits for the handler, which Windows calls on a thread of its own.
bool asked_reaches(int count) {
  for (int i = 0; i < 3000 && asked < count; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return asked == count;
}

TEST(Console, EachStopRequestReachesTheHandlerAndTheProgramGoesOn) {
  catch_stop_requests([] { ++asked; });
#if defined(_WIN32)
  // A console of its own, to deliver the events to; the test's output stays where it went.
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE), err = GetStdHandle(STD_ERROR_HANDLE);
  FreeConsole();
  ASSERT_TRUE(AllocConsole());
  SetStdHandle(STD_OUTPUT_HANDLE, out);
  SetStdHandle(STD_ERROR_HANDLE, err);
  for (DWORD event : {CTRL_C_EVENT, CTRL_BREAK_EVENT}) {
    int before = asked;
    if (!GenerateConsoleCtrlEvent(event, 0))
      GTEST_SKIP() << "this system sends no console events here (Wine's console without a window)";
    EXPECT_TRUE(asked_reaches(before + 1)) << "event " << event;
  }
#else
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    int before = asked;
    ASSERT_EQ(::raise(signal), 0);
    EXPECT_TRUE(asked_reaches(before + 1)) << "signal " << signal;
  }
#endif
}

TEST(Console, OffATerminalTheWidthIsEighty) {
  // ctest gives the tests pipes, not a terminal.
  ASSERT_FALSE(on_terminal(StandardStream::error));
  EXPECT_EQ(terminal_width(StandardStream::error), 80u);
}

}  // namespace
}  // namespace sortwell
