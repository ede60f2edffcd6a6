// The command line as people run it: in a terminal of 80 columns, stopped by a signal (once, or
// twice for at once), closed, or piped into a program that stops reading.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/text.h"
#include "base/unicode.h"
#include "support/program.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::exit_status_of;
using testing::read_file;
using testing::shell_quote;
using testing::start_copy;
using testing::TempFolder;
using testing::write_file;

constexpr int SMALL_FILES = 3000;

// Waits until the log holds `text` (the run has reached that point); false after 60 s.
bool wait_for(const fs::path& log, const std::string& text) {
  for (int i = 0; i < 6000; ++i) {
    if (read_file(log).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

fs::path only_report_folder(const fs::path& clean) {
  for (const auto& entry : fs::directory_iterator(clean / "Reports"))
    if (entry.path().string().ends_with("_copy")) return entry.path();
  return {};
}

std::size_t partial_files(const fs::path& clean) {
  std::size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(clean))
    if (entry.path().filename().string().ends_with(".partial")) ++count;
  return count;
}

TEST(Terminal, TermAndHangUpStopAfterTheCurrentFileWithTheSummaryWritten) {
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(::strsignal(signal));
    TempFolder temp;
    // The signal comes as soon as the count is in, which the walk does not wait for: with each
    // copy forced to the drive and read back, thousands of files are seconds of work still to do.
    for (int i = 0; i < SMALL_FILES; ++i)
      write_file(temp / "source" / ("f" + std::to_string(i / 100)) / (std::to_string(i) + ".bin"),
                 std::string(16 * 1024, static_cast<char>('a' + i % 26)) + std::to_string(i));
    pid_t pid = start_copy(temp / "source", temp / "Clean", temp / "log.txt");
    ASSERT_TRUE(wait_for(temp / "log.txt", "Found " + thousands(SMALL_FILES) + " files"));
    ::kill(pid, signal);
    int status = exit_status_of(pid);
    std::string log = read_file(temp / "log.txt");
    ASSERT_FALSE(log.ends_with("\nFinished\n")) << "the run was over before the signal came";
    EXPECT_EQ(status, 130) << log;
    EXPECT_TRUE(log.ends_with("\nStopped by user\n")) << log;
    EXPECT_NE(read_file(only_report_folder(temp / "Clean") / "summary.txt")
                  .find("Result: Stopped by user"),
              std::string::npos);
    EXPECT_EQ(partial_files(temp / "Clean"), 0u);
  }
}

TEST(Terminal, ASecondStopEndsALongFileAtOnce) {
  TempFolder temp;
  // One file long enough that reading and copying it takes a while; a signal waits for no file.
  write_file(temp / "source/a small one.txt", "small");
  {
    std::string block(64 * 1024 * 1024, 'x');
    std::FILE* big = std::fopen((temp / "source/z big video.mov").c_str(), "wb");
    for (int i = 0; i < 24; ++i) {
      block[0] = static_cast<char>(i);
      std::fwrite(block.data(), 1, block.size(), big);
    }
    std::fclose(big);
  }
  pid_t pid = start_copy(temp / "source", temp / "Clean", temp / "log.txt");
  ASSERT_TRUE(wait_for(temp / "log.txt", "Found 2 files"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::kill(pid, SIGINT);
  ASSERT_TRUE(wait_for(temp / "log.txt", "Press Ctrl-C again to stop at once."));
  ::kill(pid, SIGINT);
  int status = exit_status_of(pid);
  std::string log = read_file(temp / "log.txt");
  EXPECT_EQ(status, 130) << log;
  EXPECT_TRUE(log.ends_with("\nStopped by user\n")) << log;
  EXPECT_FALSE(fs::exists(temp / "Clean/Other/z big video.mov")) << "the long file was finished";
  EXPECT_EQ(partial_files(temp / "Clean"), 0u) << "the unfinished copy was left behind";
  EXPECT_NE(read_file(only_report_folder(temp / "Clean") / "summary.txt").find("Result: Stopped"),
            std::string::npos);
}

TEST(Terminal, ARunPipedIntoAProgramThatStopsReadingGoesOn) {
  TempFolder temp;
  for (int i = 0; i < 50; ++i)
    write_file(temp / "source" / ("f" + std::to_string(i) + ".txt"), "file " + std::to_string(i));
  std::string command = shell_quote(SORTWELL_BINARY) + " copy " + shell_quote(temp / "source") +
                        " " + shell_quote(temp / "Clean") + " 2>/dev/null | head -1 > /dev/null";
  ASSERT_EQ(std::system(("bash -c " + shell_quote(command)).c_str()), 0);
  // The pipe closed after one line; the run went on to its end all the same.
  std::string summary = read_file(only_report_folder(temp / "Clean") / "summary.txt");
  EXPECT_NE(summary.find("Result: Finished"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Unique files copied and verified: 50 "), std::string::npos) << summary;
}

TEST(Terminal, TheProgressLineFitsAnEightyColumnTerminal) {
  TempFolder temp;
  fs::path deep = temp / "source";
  for (int level = 0; level < 6; ++level)
    deep /= "a folder with a rather long name " + std::to_string(level);
  for (int i = 0; i < 30; ++i)
    write_file(deep / ("IMG_" + std::to_string(i) + " from the summer holiday by the sea.JPG"),
               std::string(512 * 1024, static_cast<char>('a' + i)));
  int master = -1;
  struct winsize size {};
  size.ws_col = 80;
  size.ws_row = 24;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    ::execl(SORTWELL_BINARY, SORTWELL_BINARY, "copy", "--dry-run", (temp / "source").c_str(),
            (temp / "Clean").c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  std::string screen;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    screen.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(exit_status_of(pid), 0) << screen;
  ::close(master);
  // Every piece of output between carriage returns and line ends fits the 80 columns.
  int progress_lines = 0;
  std::string piece;
  for (char c : screen + "\n") {
    if (c != '\r' && c != '\n') {
      piece += c;
      continue;
    }
    std::string shown = piece;
    if (shown.starts_with("\033[K")) shown.erase(0, 3);
    if (shown.starts_with("Checked: ")) ++progress_lines;
    if (shown.starts_with("Checked: ") || shown.starts_with("Counting")) {
      EXPECT_LE(display_width(shown), 79u) << shown;
    }
    piece.clear();
  }
  EXPECT_GT(progress_lines, 0) << screen;
}

}  // namespace
}  // namespace sortwell
