// Every job's reports on the real-media corpus, held byte for byte against the files in
// tests/e2e/golden/: what a person reads after a dry run, a copy run, a second copy run, a
// health check, a backup and a reindex, with a kept file changed and
// another deleted on the way. A change that only moves code must leave all of it as it was.
//
// Masked, because it differs from one run to the next and nothing else (support/
// masked_reports.h): run ids, the times a job started and ended and how long it took, the
// temporary folder's path, the backup drive's free space, the databases' sizes and the sums of
// sizes that take them in. Everything else (the rows, their order, the CSVs' byte-order marks
// and CRLF line ends, the pages) is compared as written, except the thumbnails' bytes, which are
// the image library's.
//
// SORTWELL_REGENERATE_GOLDEN=1 in the environment writes the golden files afresh from this
// build instead of comparing; read `git diff tests/e2e/golden` before committing them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/corpus.h"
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
using testing::write_file;

const fs::path GOLDEN = fs::path(SORTWELL_SOURCE_DIR) / "tests/e2e/golden";

bool regenerating() {
  const char* given = std::getenv("SORTWELL_REGENERATE_GOLDEN");
  return given && std::string(given) == "1";
}

// One fixed time for every source file, so that nothing read from the file system's clock
// depends on when the corpus was unpacked.
const fs::file_time_type FIXED_TIME = fs::file_time_type::clock::from_sys(
    std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::year{2021} / 5 / 1}} +
    std::chrono::hours{12});

// Files below `folder` by relative path, sorted, with their sizes; `skip` names a top folder
// left out.
std::string listing(const fs::path& folder, const std::string& skip = "") {
  std::vector<std::string> lines;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it) {
    fs::path relative = it->path().lexically_relative(folder);
    if (!skip.empty() && *relative.begin() == skip) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    // A database's size is how SQLite laid out its pages, not what it holds.
    if (it->is_regular_file())
      lines.push_back(relative.string() + " " +
                      (relative.extension() == ".sqlite" ? std::string("(database)")
                                                         : std::to_string(it->file_size())));
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

bool is_picture(const fs::path& file) {
  std::string extension = file.extension().string();
  return extension == ".jpg" || extension == ".png" || extension == ".webp";
}

class GoldenReports : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = temp_ / "Old drive";
    clean_ = temp_ / "Clean";
    drive_ = temp_ / "Backup drive";
    fs::copy(testing::corpus() / "files", source_, fs::copy_options::recursive);
    // A damaged TIFF that the image library opens in one run and refuses in the next; the
    // finder's reports are not held (below), but the rows of the jobs after it were taken
    // without this file.
    fs::remove(source_ /
               "tiff-raw/metadata-extractor-images__m11-42c19f8e79e582bef107f372f18a074b.tif");
    for (const auto& entry : fs::recursive_directory_iterator(source_))
      fs::last_write_time(entry.path(), FIXED_TIME);
    fs::create_directories(drive_);
  }

  // Runs one command, and gives what it printed and every file of the report folders it made,
  // masked.
  std::string job(const std::string& words, const std::string& arguments,
                  const std::string& listed = "") {
    // Run ids begin with the second a job started and end in random digits: jobs started in
    // one second would list their report folders (which the backup copies, in name order) in
    // any order.
    auto started = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    while (std::chrono::system_clock::now() < started + std::chrono::seconds(1))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::set<std::string> before = report_folders(clean_);
    auto run = shell("TZ=UTC LC_ALL=C.UTF-8 " + shell_quote(SORTWELL_BINARY) + " " + words + " " +
                     arguments);
    std::string out = "$ sortwell " + words + "\nexit " + std::to_string(run.status) + "\n";
    out += "--- printed\n" + run.out;
    for (const auto& name : report_folders(clean_)) {
      if (before.count(name)) continue;
      fs::path folder = clean_ / "Reports" / name;
      std::vector<fs::path> files = files_below(folder);
      for (const auto& file : files) {
        out += "--- report " + file.lexically_relative(folder).string();
        // Pictures are the image library's bytes, not ours: named, not compared.
        out += is_picture(file) ? " (picture)\n" : "\n" + read_file(file);
      }
    }
    if (!listed.empty()) out += "--- files of the Clean folder\n" + listing(clean_, "Reports");
    return Masked(temp_.path().string())(out);
  }

  void expect_golden(const std::string& name, const std::string& got) {
    fs::path golden = GOLDEN / (name + ".txt");
    if (regenerating()) {
      fs::create_directories(GOLDEN);
      write_file(golden, got);
      return;
    }
    ASSERT_TRUE(fs::exists(golden)) << golden << " is missing: run with "
                                    << "SORTWELL_REGENERATE_GOLDEN=1 to make it";
    std::string want = read_file(golden);
    if (got == want) return;
    fs::path actual = fs::path(SORTWELL_TEST_OUTPUT) / (name + ".txt");
    write_file(actual, got);
    auto diff = shell("diff -u " + shell_quote(golden) + " " + shell_quote(actual) + " | head -80");
    ADD_FAILURE() << name << " differs from its golden file (this run's is " << actual << "):\n"
                  << diff.out;
  }

  TempFolder temp_;
  fs::path source_, clean_, drive_;
};

TEST_F(GoldenReports, CorpusReportsOfEveryJobStayAsTheyWere) {
  SORTWELL_NEED_CORPUS();
  std::string from_to = shell_quote(source_) + " " + shell_quote(clean_);
  std::string clean = shell_quote(clean_);
  fs::create_directories(clean_);
  expect_golden("01_dry_run", job("copy --dry-run", from_to, "list"));
  expect_golden("02_copy", job("copy", from_to, "list"));
  expect_golden("03_copy_again", job("copy", from_to));
  expect_golden("04_health", job("health", clean));
  expect_golden("05_backup", job("backup", clean + " " + shell_quote(drive_)));
  expect_golden("05_backup_drive", Masked(temp_.path().string())(listing(drive_)));
  // The similar-photo finder runs (its report folder is part of what the next backup copies),
  // but its reports are not held: the image library opens some damaged files in one run and
  // refuses them in the next.
#if SORTWELL_WITH_VIPS
  job("similar", clean);
#endif

  // A kept photo changed (later, as an edit would leave it), another deleted, one added by hand.
  std::vector<fs::path> photos = files_below(clean_ / "Photos");
  ASSERT_GE(photos.size(), 2u);
  fs::path changed = photos[0], deleted = photos[1];
  auto time = fs::last_write_time(changed);
  std::string bytes = read_file(changed);
  bytes[bytes.size() / 2] ^= 0x20;
  write_file(changed, bytes);
  fs::last_write_time(changed, time + std::chrono::seconds(10));
  fs::remove(deleted);
  write_file(clean_ / "Photos/by hand.jpg", "added by hand");
  fs::last_write_time(clean_ / "Photos/by hand.jpg", FIXED_TIME);

  expect_golden("07_health_after_changes", job("health", clean));
  expect_golden("08_backup_after_changes", job("backup", clean + " " + shell_quote(drive_)));
  expect_golden("09_reindex", job("reindex", clean));
  expect_golden("10_copy_after_reindex", job("copy", from_to, "list"));
  expect_golden("11_health_after_all", job("health", clean));
}

}  // namespace
}  // namespace sortwell
