// The Windows build's program, run under Wine, against this build's on one small source: a dry
// run, a copy run and a second one, a health check, a reindex, a backup and an inspection, each
// with what it printed and every report it wrote. The two must say the same, apart from what
// differs by system: CRLF line ends in summary.txt, and "\" between the names of a shown path.
// Times and run ids are masked as the golden test masks them. The source has names in several
// scripts, one path longer than Windows' 260 characters and a Takeout export of two zips read in
// place; the second copy run must copy and read nothing.
//
// The Windows build folder is named by SORTWELL_WINDOWS_BUILD (.ci/run gives it, once both builds
// are made); without it the test is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/corpus.h"
#include "support/made_archive.h"
#include "support/masked_reports.h"
#include "support/program.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::files_below;
using testing::Masked;
using testing::read_file;
using testing::report_folders;
using testing::shell;
using testing::shell_quote;
using testing::TempFolder;

fs::path windows_program() {
  const char* build = std::getenv("SORTWELL_WINDOWS_BUILD");
  if (!build || !*build) return {};
  return fs::absolute(fs::path(build) / "app/cli/sortwell.exe");
}

// Skips the test where no Windows build is named; fails it where the one named is not there (a
// fault of whoever named it, not a reason to pass).
#define SORTWELL_NEED_WINDOWS_PROGRAM()                                      \
  do {                                                                       \
    if (windows_program().empty())                                           \
      GTEST_SKIP() << "no Windows build named by SORTWELL_WINDOWS_BUILD";    \
    ASSERT_TRUE(fs::exists(windows_program()))                               \
        << "SORTWELL_WINDOWS_BUILD names no program: " << windows_program(); \
  } while (0)

// Where Wine shows a path of this system: its Z: drive is "/".
std::string windows_form(const fs::path& path) {
  std::string text = "Z:" + path.string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

// The Windows build's Wine prefix: its drive C: and its drive letters.
fs::path wine_prefix() { return windows_program().parent_path().parent_path().parent_path() / "wine"; }

// The shell's words that start `program`: under Wine, in the build's prefix, for Windows'.
std::string started_as(const fs::path& program, bool windows) {
  if (!windows) return shell_quote(program);
  return shell_quote(fs::path(SORTWELL_SOURCE_DIR) / "scripts/wine_run.sh") + " --prefix " +
         shell_quote(wine_prefix()) + " " + shell_quote(program);
}

// One system's program on its own copy of the source, Clean folder and backup drive.
class Side {
 public:
  Side(const fs::path& top, fs::path program, bool windows)
      : top_(top), program_(std::move(program)), windows_(windows) {
    fs::create_directories(drive());
  }
  fs::path source() const { return top_ / "Old drive"; }
  fs::path clean() const { return top_ / "Clean"; }
  fs::path drive() const { return top_ / "Backup drive"; }

  // Runs `words` on these paths; gives what it printed and the reports of the report folder it
  // made, with the system's own forms (its paths, summary.txt's line ends) brought to one.
  std::string job(const std::string& words, const std::vector<fs::path>& paths) {
    std::vector<std::string> arguments;
    for (const auto& path : paths)
      arguments.push_back(windows_ ? windows_form(path) : path.string());
    return job_spelled(words, arguments);
  }

  // The same, with the paths spelled as given.
  std::string job_spelled(const std::string& words, const std::vector<std::string>& arguments) {
    // Report folders are named by the second a job started: one job a second keeps the backup's
    // rows (the report folders in name order) in one order on both sides.
    auto started = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    while (std::chrono::system_clock::now() < started + std::chrono::seconds(1))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string command = "TZ=UTC LC_ALL=C.UTF-8 " + started_as(program_, windows_) + " " + words;
    for (const auto& argument : arguments) command += " " + shell_quote(argument);
    std::set<std::string> before = report_folders(clean());
    auto run = shell(command);
    std::string out = "$ sortwell " + words + "\nexit " + std::to_string(run.status) + "\n";
    // Wine's own words on standard error are not the program's.
    std::istringstream printed(run.out);
    for (std::string line; std::getline(printed, line);)
      if (!line.starts_with("wine: ")) out += line + "\n";
    for (const auto& name : report_folders(clean())) {
      if (before.count(name)) continue;
      fs::path folder = clean() / "Reports" / name;
      for (const auto& file : files_below(folder)) {
        std::string text = read_file(file);
        if (windows_ && file.filename() == "summary.txt") text = without_cr(text);
        out += "--- " + file.lexically_relative(folder).generic_string() + "\n" + text;
      }
    }
    return shown_as_here(out);
  }

 private:
  static std::string without_cr(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
  }

  std::string shown_as_here(std::string text) const {
    if (!windows_) return Masked(top_.string())(text);
    text = Masked(windows_form(top_))(text);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
  }

  fs::path top_, program_;
  bool windows_;
};

TEST(WindowsProgram, CorpusJobsReportAsThisBuildsDo) {
  SORTWELL_NEED_CORPUS();
  SORTWELL_NEED_WINDOWS_PROGRAM();
  TempFolder temp;
  Side linux_side(temp / "linux", SORTWELL_BINARY, false);
  Side windows_side(temp / "windows", windows_program(), true);

  // Names in Latin, Cyrillic, Greek, Han, Arabic and an emoji (two UTF-16 units), a duplicate,
  // and a file 300 characters deep.
  const fs::path files = testing::corpus() / "files";
  const std::string deep = std::string(70, 'd') + "/" + std::string(70, 'e') + "/" +
                           std::string(70, 'f') + "/" + std::string(70, 'g');
  const std::vector<std::pair<std::string, std::string>> source = {
      {"jpeg/Pillow__iptc.jpg", "Отпуск/фото.jpg"},
      {"jpeg/media__ss-motion-photo-shortened.jpg", "Διακοπές/φωτογραφία.jpg"},
      {"jpeg/metadata-extractor-images__1cbb1bb37d62c44f67374cd451643dc4.jpg", "照片/家.jpg"},
      {"mp4-mov/media__sample_simple.mp4", "صور/فيديو.mp4"},
      {"jpeg/Pillow__iptc.jpg", "again/smile 😀.jpg"},
      {"jpeg/exiv2__issue_1934_poc4.jpg", deep + "/long.jpg"},
  };
  // And a Takeout export of two parts, read in place: names with UTF-8 bytes, a photo whose
  // JSON lies in the other part, and a duplicate of a loose photo.
  const std::string album = "Takeout/Google Photos/Straße ü/";
  const std::string part_one = testing::zip_bytes({
      {.name = album + "ΣΤΟ.jpg", .data = read_file(files / "jpeg/Pillow__flower2.jpg")},
      {.name = album + "фото копия.jpg", .data = read_file(files / "jpeg/Pillow__iptc.jpg"),
       .deflate = true},
  });
  const std::string part_two = testing::zip_bytes({
      {.name = album + "ΣΤΟ.jpg.json",
       .data = R"({"title": "ΣΤΟ.jpg", "photoTakenTime": {"timestamp": "1262347200"}})"},
  });
  for (Side* side : {&linux_side, &windows_side}) {
    for (const auto& [from, to] : source) {
      fs::create_directories((side->source() / to).parent_path());
      fs::copy_file(files / from, side->source() / to);
    }
    fs::create_directories(side->source() / "Takeout");
    testing::write_file(side->source() / "Takeout/takeout-20261216T101010Z-001.zip", part_one);
    testing::write_file(side->source() / "Takeout/takeout-20261216T101010Z-002.zip", part_two);
  }
  ASSERT_GT(windows_form(windows_side.source() / (deep + "/long.jpg")).size(), 260u);

  auto both = [&](const std::string& words, auto paths_of) {
    std::string here = linux_side.job(words, paths_of(linux_side));
    std::string there = windows_side.job(words, paths_of(windows_side));
    if (there != here) {
      testing::write_file(temp / "linux.txt", here);
      testing::write_file(temp / "windows.txt", there);
      ADD_FAILURE() << "sortwell " << words << " says otherwise on Windows:\n"
                    << shell("diff -u " + shell_quote(temp / "linux.txt") + " " +
                             shell_quote(temp / "windows.txt") + " | head -60")
                           .out;
    }
    return there;
  };
  auto from_to = [](const Side& side) {
    return std::vector<fs::path>{side.source(), side.clean()};
  };
  auto clean = [](const Side& side) { return std::vector<fs::path>{side.clean()}; };

  both("copy --dry-run", from_to);
  std::string first = both("copy", from_to);
  EXPECT_NE(first.find("Unique files copied and verified: 7 "), std::string::npos) << first;
  EXPECT_NE(first.find("Archives read in place (their files are counted above): 2 holding 3 files"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("Photos/2013/2013-07/ΣΤΟ.jpg,"), std::string::npos) << first;
  std::string again = both("copy", from_to);
  EXPECT_NE(again.find("Unique files copied and verified: 0 (0 bytes)"), std::string::npos)
      << again;
  EXPECT_NE(again.find("Fingerprints reused from earlier runs: 8 files"), std::string::npos)
      << again;
  both("health", clean);
  both("reindex", clean);
  both("backup", [](const Side& side) {
    return std::vector<fs::path>{side.clean(), side.drive()};
  });
  both("inspect", [](const Side& side) {
    return std::vector<fs::path>{side.source() / "照片/家.jpg", side.source() / "again/smile 😀.jpg",
                                 side.source() / "Takeout/takeout-20261216T101010Z-001.zip"};
  });
}

// A folder spelled with "/", with a "\" at its end or in Windows' long form is one folder: the
// same run, told with the same paths, and a re-run under any spelling reads nothing again.
TEST(WindowsProgram, EverySpellingOfAFolderIsTheSameFolder) {
  SORTWELL_NEED_WINDOWS_PROGRAM();
  TempFolder temp;
  Side side(temp / "windows", windows_program(), true);
  testing::write_file(side.source() / "Camera/a.jpg", "photo a");
  testing::write_file(side.source() / "Camera/notes.txt", "notes");
  const std::string source = windows_form(side.source()), clean = windows_form(side.clean());
  auto slashed = [](std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
  };
  const std::vector<std::pair<std::string, std::string>> spellings = {
      {slashed(source), slashed(clean)},
      {source + "\\", clean + "\\"},
      {"\\\\?\\" + source, "\\\\?\\" + clean},
  };
  for (const char* words : {"copy --dry-run", "copy"}) {
    SCOPED_TRACE(words);
    side.job_spelled(words, {source, clean});
    const std::string again = side.job_spelled(words, {source, clean});
    for (const auto& [from, to] : spellings) {
      SCOPED_TRACE(from);
      EXPECT_EQ(side.job_spelled(words, {from, to}), again);
    }
  }
  const std::string last = side.job_spelled("copy", {"\\\\?\\" + source, clean + "\\"});
  EXPECT_NE(last.find("Unique files copied and verified: 0 (0 bytes)"), std::string::npos) << last;
  EXPECT_NE(last.find("Fingerprints reused from earlier runs: 2 files"), std::string::npos) << last;
}

// Names Windows refuses, from a drive written from Linux: those it can still open ("CON.jpg", a
// trailing dot or space) are kept under the names the Linux program gives them; one with a ":"
// or a "?" cannot be opened on Windows and is one problem row, and the run says it needs the
// user.
TEST(WindowsProgram, NamesWindowsRefusesAreKeptAsOnLinuxOrListedAsProblems) {
  SORTWELL_NEED_WINDOWS_PROGRAM();
  TempFolder temp;
  Side linux_side(temp / "linux", SORTWELL_BINARY, false);
  Side windows_side(temp / "windows", windows_program(), true);
  const std::vector<std::string> names = {"CON.jpg",    "aux.jpg", "Nul",   "dot.jpg.",
                                          "space.jpg ", "a:b.jpg", "q?.jpg"};
  for (Side* side : {&linux_side, &windows_side})
    for (const auto& name : names) testing::write_file(side->source() / name, "file " + name);
  const std::string here = linux_side.job("copy", {linux_side.source(), linux_side.clean()});
  const std::string there = windows_side.job("copy", {windows_side.source(), windows_side.clean()});
  EXPECT_NE(here.find("\nexit 0\n"), std::string::npos) << here;
  EXPECT_NE(there.find("\nexit 3\n"), std::string::npos) << there;

  auto kept = [](const Side& side) {
    std::set<std::string> names;
    for (const auto& file : files_below(side.clean()))
      if (!file.lexically_relative(side.clean()).string().starts_with("Reports"))
        names.insert(file.lexically_relative(side.clean()).generic_string());
    return names;
  };
  std::set<std::string> expected = kept(linux_side);
  for (const char* only_on_linux : {"Photos/Undated/a_b.jpg", "Photos/Undated/q_.jpg"})
    EXPECT_EQ(expected.erase(only_on_linux), 1u) << only_on_linux;
  EXPECT_EQ(kept(windows_side), expected);
  for (const char* refused : {"/a:b.jpg,", "/q?.jpg,"}) {
    std::size_t row = there.find(refused);
    ASSERT_NE(row, std::string::npos) << refused << "\n" << there;
    EXPECT_TRUE(there.substr(row, there.find('\n', row) - row)
                    .find("Cannot open file: the name holds characters this system refuses.") !=
                std::string::npos)
        << there;
  }
}

// A drive letter that goes away in the middle of a run (a USB drive pulled out): the run stops
// early and says the Clean folder can no longer be reached; given back, the next run keeps every
// file once. Under Wine a drive letter is a link in the prefix's dosdevices folder, looked up at
// every open, so taking the link away is what Windows sees when a drive is pulled.
TEST(WindowsProgram, DriveLetterThatGoesAwayStopsTheRunAndTheNextRunKeepsEveryFileOnce) {
  SORTWELL_NEED_WINDOWS_PROGRAM();
  TempFolder temp;
  const fs::path drive = temp / "USB drive", source = temp / "Old drive";
  fs::create_directories(drive);
  const fs::path letter = wine_prefix() / "dosdevices/t:";
  // A link to a folder that is gone is this test's own, left by a run that was killed.
  if (fs::is_symlink(letter) && !fs::exists(letter)) fs::remove(letter);
  ASSERT_FALSE(fs::exists(fs::symlink_status(letter))) << "drive T: is taken in " << wine_prefix();
  struct Plugged {
    fs::path letter, drive;
    void plug() const { fs::create_directory_symlink(drive, letter); }
    void pull() const { fs::remove(letter); }
    ~Plugged() { std::error_code ignored; fs::remove(letter, ignored); }
  } plugged{letter, drive};
  plugged.plug();

  // Copies are placed in groups of 256; enough files that several groups are still to come when
  // the first is placed.
  constexpr int FILES = 2000;
  for (int i = 0; i < FILES; ++i)
    testing::write_file(source / ("Camera " + std::to_string(i / 200)) /
                            ("IMG_" + std::to_string(i) + ".jpg"),
                        "photo " + std::to_string(i));
  const std::string copy = started_as(windows_program(), true) + " copy " +
                           shell_quote(windows_form(source)) + " " + shell_quote("T:\\Clean");
  auto kept = [&] {
    std::size_t count = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(drive / "Clean/Photos", error), end; !error && it != end;
         it.increment(error))
      count += it->is_regular_file();
    return count;
  };

  auto run = std::async(std::launch::async, [&] { return shell(copy); });
  while (kept() == 0 && run.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
  }
  plugged.pull();
  const testing::ProgramRun pulled = run.get();
  ASSERT_LT(kept(), std::size_t{FILES}) << "the run ended before the drive was pulled";
  EXPECT_EQ(pulled.status, 1) << pulled.out;
  EXPECT_NE(pulled.out.find("The destination folder can no longer be reached (drive disconnected?)."),
            std::string::npos)
      << pulled.out;
  EXPECT_EQ(pulled.out.find("Finished"), std::string::npos) << pulled.out;

  plugged.plug();
  const testing::ProgramRun again = shell(copy);
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(kept(), std::size_t{FILES}) << again.out;
}

}  // namespace
}  // namespace sortwell
