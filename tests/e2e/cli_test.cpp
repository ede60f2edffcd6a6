// The `sortwell` command line as a user runs it: dry run, real run, re-run, and refusals.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "base/text.h"
#include "store/kept_index.h"
#include "store/sqlite.h"
#include "support/program.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::shell_quote;
using testing::TempFolder;
using testing::write_file;

using Outcome = testing::ProgramRun;
using testing::sortwell;

fs::path only_report_folder(const fs::path& reports, const std::string& suffix) {
  fs::path found;
  for (const auto& entry : fs::directory_iterator(reports))
    if (entry.path().filename().string().ends_with(suffix)) {
      EXPECT_TRUE(found.empty()) << "two report folders end with " << suffix;
      found = entry.path();
    }
  return found;
}

TEST(Cli, DryRunThenCopyThenNothingNew) {
  TempFolder temp;
  fs::path source = temp / "Old drive", clean = temp / "Clean";
  write_file(source / "DCIM/IMG_0001.JPG", "pretend jpeg 1");
  write_file(source / "DCIM/IMG_0002.JPG", "pretend jpeg 2");
  write_file(source / "Backup/IMG_0001.JPG", "pretend jpeg 1");
  write_file(source / "Docs/letter.pdf", "%PDF-1.4 letter");

  Outcome dry = sortwell("copy --dry-run " + shell_quote(source) + " " + shell_quote(clean));
  EXPECT_EQ(dry.status, 0) << dry.out;
  EXPECT_NE(dry.out.find("Starting DRY RUN (nothing will be copied).\n"), std::string::npos);
  EXPECT_NE(dry.out.find("Found 4 files (57 bytes).\n"), std::string::npos) << dry.out;
  EXPECT_TRUE(dry.out.ends_with("\nFinished\n")) << dry.out;
  EXPECT_FALSE(fs::exists(clean / "Photos"));
  fs::path dry_reports = only_report_folder(clean / "Reports", "_dry_run");
  EXPECT_NE(read_file(dry_reports / "summary.txt").find("Unique files that would be copied: 3"),
            std::string::npos);

  Outcome copy = sortwell("copy " + shell_quote(source) + " " + shell_quote(clean));
  EXPECT_EQ(copy.status, 0) << copy.out;
  EXPECT_NE(copy.out.find("Starting verified copy.\n"), std::string::npos);
  EXPECT_NE(copy.out.find("Unique files copied and verified: 3 (43 bytes)"), std::string::npos);
  EXPECT_NE(copy.out.find("Fingerprints reused from earlier runs: 4 files"), std::string::npos)
      << copy.out;
  EXPECT_EQ(read_file(clean / "Photos/Undated/IMG_0001.JPG"), "pretend jpeg 1");
  EXPECT_EQ(read_file(clean / "Photos/Undated/IMG_0002.JPG"), "pretend jpeg 2");
  EXPECT_EQ(read_file(clean / "Documents/letter.pdf"), "%PDF-1.4 letter");
  {
    auto index = open_real_index(clean / "Reports" / INDEX_NAME);
    EXPECT_EQ(index->scalar("SELECT count(*) FROM kept"), 3);
    EXPECT_EQ(index->scalar("SELECT count(*) FROM kept WHERE destination LIKE '/%'"), 0);
  }

  Outcome again = sortwell("copy " + shell_quote(source) + " " + shell_quote(clean));
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_NE(again.out.find("Unique files copied and verified: 0 (0 bytes)"), std::string::npos);
  EXPECT_NE(again.out.find("Exact duplicates skipped: 4"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("Fingerprints reused from earlier runs: 4 files"), std::string::npos);

  // --reread reads everything again and still copies nothing new.
  Outcome reread = sortwell("copy --reread " + shell_quote(source) + " " + shell_quote(clean));
  EXPECT_EQ(reread.status, 0);
  EXPECT_NE(reread.out.find("Re-reading every file (remembered fingerprints are not used this "
                            "time).\n"),
            std::string::npos);
  EXPECT_NE(reread.out.find("Fingerprints reused from earlier runs: 0 files"), std::string::npos);
  EXPECT_NE(reread.out.find("Exact duplicates skipped: 4"), std::string::npos);
}

TEST(Cli, RefusesToStartWithTheWindowsMessages) {
  TempFolder temp;
  fs::create_directories(temp / "src/inner");
  struct Case {
    std::string arguments;
    std::string message;
  } cases[] = {
      {"copy", "Choose the destination (Clean) folder first."},
      {"copy " + shell_quote(temp / "nowhere") + " " + shell_quote(temp / "Clean"),
       "Source folder does not exist."},
      {"copy " + shell_quote(temp / "src") + " " + shell_quote(temp / "src/inner"),
       "Use separate folders. Neither folder may be inside the other."},
      {"copy " + shell_quote(temp / "src/inner") + " " + shell_quote(temp / "src"),
       "Use separate folders. Neither folder may be inside the other."},
      {"copy " + shell_quote(temp / "src") + " " + shell_quote(temp / "src/inner/../"),
       "Use separate folders. Neither folder may be inside the other."},
      {"copy " + shell_quote(temp / "a file") + " " + shell_quote(temp / "Clean"),
       "The source is a file, not a folder."},
  };
  write_file(temp / "a file", "not a folder");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    Outcome outcome = sortwell(c.arguments);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "Cannot start: " + c.message + "\n");
  }
  EXPECT_FALSE(fs::exists(temp / "Clean"));
  EXPECT_EQ(sortwell("copy --bogus a b").status, 2);
  EXPECT_EQ(sortwell("frobnicate").status, 2);
}

TEST(Cli, FinishedWithFilesThatNeedTheUserExitsWithThree) {
  TempFolder temp;
  write_file(temp / "src/photo.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + "cut short");
  std::string copy = "copy " + shell_quote(temp / "src") + " " + shell_quote(temp / "Clean");
  // A possibly damaged file is copied and needs nothing more.
  EXPECT_EQ(sortwell(copy).status, 0);
  // A file that cannot be placed is a row of errors.csv.
  write_file(temp / "src/notes.txt", "a document");
  write_file(temp / "Clean/Documents", "a file where the folder should be");
  Outcome outcome = sortwell(copy);
  EXPECT_EQ(outcome.status, 3) << outcome.out;
  EXPECT_TRUE(outcome.out.ends_with("\nFinished\n")) << outcome.out;
}

TEST(Cli, ATakeoutArchiveCutShortIsReadUpToItsCutAndExitsWithThree) {
  TempFolder temp;
  write_file(temp / "export/Takeout/Album/a.txt", std::string(4000, 'a'));
  write_file(temp / "export/Takeout/Album/b.txt", std::string(4000, 'b'));
  write_file(temp / "export/Takeout/Album/c.txt", std::string(4000, 'c'));
  const fs::path zip = temp / "src/takeout-20261216T101010Z-001.zip";
  fs::create_directories(zip.parent_path());
  std::string make = "cd " + shell_quote(temp / "export") + " && zip -q -0 " + shell_quote(zip) +
                     " Takeout/Album/a.txt Takeout/Album/b.txt Takeout/Album/c.txt";
  ASSERT_EQ(std::system(make.c_str()), 0) << "needs the zip command";

  // What a run would decide for each entry.
  Outcome inspect = sortwell("inspect " + shell_quote(zip));
  EXPECT_EQ(inspect.status, 0) << inspect.out;
  EXPECT_NE(inspect.out.find(shown(zip / "Takeout/Album/b.txt") +
                             "\n  Size: 3.9 KB (4,000 bytes)\n"),
            std::string::npos)
      << inspect.out;

  // Cut inside its third entry, as an incomplete download is.
  std::string whole = read_file(zip);
  write_file(zip, whole.substr(0, whole.find(std::string(4000, 'c')) + 100));
  Outcome copy = sortwell("copy " + shell_quote(temp / "src") + " " + shell_quote(temp / "Clean"));
  EXPECT_EQ(copy.status, 3) << copy.out;
  EXPECT_TRUE(fs::exists(temp / "Clean/Documents/a.txt"));
  EXPECT_TRUE(fs::exists(temp / "Clean/Documents/b.txt"));
  EXPECT_FALSE(fs::exists(temp / "Clean/Documents/c.txt"));
  EXPECT_FALSE(fs::exists(temp / "Clean/Other/takeout-20261216T101010Z-001.zip"));
  fs::path reports = only_report_folder(temp / "Clean/Reports", "_copy");
  std::string errors = read_file(reports / "errors.csv");
  EXPECT_NE(errors.find("incomplete download"), std::string::npos) << errors;
  EXPECT_NE(read_file(reports / "summary.txt").find("Archives read in place"), std::string::npos);
}

// A run holds a few hundred files open at once (the files read ahead and the sources of a group
// of copies); started where only 256 are allowed unless it asks, as on macOS, it asks.
TEST(Cli, ManyFilesInOneFolderWhereFewFilesMayBeOpenAtOnce) {
  TempFolder temp;
  for (int i = 0; i < 700; ++i)
    write_file(temp / "src" / ("note_" + std::to_string(i) + ".txt"), "note " + std::to_string(i));
  Outcome run = testing::shell(
      "prlimit --nofile=256:4096 " + shell_quote(SORTWELL_BINARY) + " copy " +
      shell_quote(temp / "src") + " " + shell_quote(temp / "Clean"));
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(run.out.ends_with("\nFinished\n")) << run.out;
}

// The version is the project's, with the commit the program was built from when it was built
// from a checkout: a commit that the checkout has.
TEST(Cli, VersionIsTheProjectsWithTheCommitItWasBuiltFrom) {
  Outcome version = sortwell("--version");
  EXPECT_EQ(version.status, 0);
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(
      version.out, parts,
      std::regex("Sortwell ([0-9.]+)(?: \\(commit ([0-9a-f]{12})(-dirty)?\\))?\n")))
      << version.out;
  EXPECT_EQ(parts[1], SORTWELL_PROJECT_VERSION);
  if (!fs::exists(fs::path(SORTWELL_SOURCE_DIR) / ".git")) return;
  ASSERT_TRUE(parts[2].matched) << "built from a checkout, but no commit: " << version.out;
  std::string known =
      "git -C " + shell_quote(SORTWELL_SOURCE_DIR) + " cat-file -e " + parts[2].str() + "^{commit}";
  EXPECT_EQ(std::system(known.c_str()), 0) << version.out;
}

// The image library, with the hundred libraries it brings, is loaded by the similar-photo job
// alone: every other command starts without it (the system loader's own log says what it loads).
TEST(Cli, StartsWithoutLoadingTheImageLibrary) {
  ::setenv("LD_DEBUG", "libs", 1);
  Outcome run = sortwell("--version");
  ::unsetenv("LD_DEBUG");
  EXPECT_EQ(run.status, 0);
  ASSERT_NE(run.out.find("libsqlite3"), std::string::npos) << "no loader log: " << run.out;
  EXPECT_EQ(run.out.find("libvips"), std::string::npos) << run.out;
}

// With no arguments `sortwell` is the window only where there is a display and the window
// program lies beside it; everywhere else it says how it is used and could not start.
TEST(Cli, NoArgumentsWithoutADisplayOrAWindowProgramShowsTheUsage) {
  TempFolder temp;
  fs::copy_file(SORTWELL_BINARY, temp / "sortwell");  // alone, no sortwell-window beside it
  struct Case {
    const char* name;
    const char* display;  // nullptr: none
    std::string program;
  } cases[] = {
      {"no display", nullptr, SORTWELL_BINARY},
      {"a display, no window program", ":99", (temp / "sortwell").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unsetenv("WAYLAND_DISPLAY");
    if (c.display)
      ::setenv("DISPLAY", c.display, 1);
    else
      ::unsetenv("DISPLAY");
    std::string command = shell_quote(c.program) + " 2>&1 </dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_TRUE(out.starts_with("Usage: sortwell copy")) << out;
  }
}

TEST(Cli, CleanFolderInUseExitsWithStoppedEarly) {
  TempFolder temp;
  write_file(temp / "src/a.txt", "a");
  fs::create_directories(temp / "Clean/Reports");
  auto holder = open_real_index(temp / "Clean/Reports" / INDEX_NAME);
  Outcome outcome =
      sortwell("copy " + shell_quote(temp / "src") + " " + shell_quote(temp / "Clean"));
  EXPECT_EQ(outcome.status, 1) << outcome.out;
  EXPECT_TRUE(outcome.out.ends_with(std::string("Stopped early: ") + IN_USE_MESSAGE + "\n"))
      << outcome.out;
}

TEST(Cli, InterruptStopsAfterTheCurrentFile) {
  TempFolder temp;
  // Interrupted as soon as the count is in, which the walk does not wait for: with each copy
  // forced to the drive and read back, thousands of files are seconds of work still to do.
  const int files = 3000;
  for (int i = 0; i < files; ++i)
    write_file(temp / "src" / ("f" + std::to_string(i / 100)) / (std::to_string(i) + ".txt"),
               std::string(16 * 1024, static_cast<char>('a' + i % 26)) + std::to_string(i));
  pid_t pid = testing::start_copy(temp / "src", temp / "Clean", temp / "out.txt");
  const std::string found = "Found " + thousands(files) + " files";
  for (int i = 0; i < 6000 && read_file(temp / "out.txt").find(found) == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(pid, SIGINT);
  int status = testing::exit_status_of(pid);
  std::string out = read_file(temp / "out.txt");
  ASSERT_NE(out.find(found), std::string::npos) << "no count within a minute:\n" << out;
  ASSERT_FALSE(out.ends_with("\nFinished\n")) << "the run was over before the interrupt";
  EXPECT_EQ(status, 130) << out;
  EXPECT_NE(out.find("Stop requested. Finishing the current file...\n"), std::string::npos);
  EXPECT_TRUE(out.ends_with("\nStopped by user\n")) << out;
}

}  // namespace
}  // namespace sortwell
