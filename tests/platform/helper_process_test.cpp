// A helper of our own spoken to in lines, on whichever system the tests were built for: its
// arguments arrive whole, lines go both ways, and its end is told as an error of ours.
#include <gtest/gtest.h>

#include "platform/child_process.h"

namespace sortwell {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path HELPER = LINE_ECHO;

TEST(HelperProcess, ArgumentsArriveWholeAndLinesGoBothWays) {
  // Spaces, quotes, backslashes before a quote and at the end, an empty word, and text that is
  // not ASCII: each must reach the child as the one argument it was.
  std::vector<std::string> arguments = {"plain",
                                        "two words",
                                        "say \"cheese\"",
                                        "C:\\Photos\\",
                                        "back\\\\\"slash",
                                        "",
                                        "\xC3\xA9t\xC3\xA9 \xE5\x86\x99"};
  ChildProcess child(HELPER, arguments);
  for (const std::string& argument : arguments) EXPECT_EQ(child.read_line(30s), argument);
  EXPECT_EQ(child.read_line(30s), "ready");
  child.send("first\nsecond\n");
  EXPECT_EQ(child.read_line(30s), "first");
  EXPECT_EQ(child.read_line(30s), "second");
  // Nothing more was sent, so nothing comes back; the wait ends with absent, not an error.
  EXPECT_FALSE(child.read_line(50ms));
  child.send("third\n");
  EXPECT_EQ(child.read_line(30s), "third");
}

TEST(HelperProcess, AChildThatEndsIsToldWithItsStatus) {
  ChildProcess child(HELPER, {});
  EXPECT_EQ(child.read_line(30s), "ready");
  child.send("exit 3\n");
  try {
    child.read_line(30s);
    FAIL() << "no end seen";
  } catch (const ChildGone& gone) {
    EXPECT_EQ(gone.exit_text, "exit status 3");
  }
  EXPECT_THROW(child.send("more\n"), ChildGone);
  EXPECT_THROW(ChildProcess(HELPER.parent_path() / "no-such-program", {}), std::system_error);
}

TEST(HelperProcess, KillEndsAChildThatIsStillWaiting) {
  ChildProcess child(HELPER, {});
  EXPECT_EQ(child.read_line(30s), "ready");
  child.kill();
  EXPECT_THROW(child.send("anyone?\n"), ChildGone);
}

}  // namespace
}  // namespace sortwell
