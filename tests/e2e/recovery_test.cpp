// Damaged and lost databases, as the built program meets them: a damaged fingerprint memory is
// rebuilt and the run goes on; a damaged or lost index stops the run before anything is copied
// and names `sortwell reindex`, which rebuilds it so that nothing is copied twice afterwards.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>

#include "support/clean_check.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::check_clean_folder;
using testing::read_file;
using testing::shell_quote;
using testing::TempFolder;
using testing::write_file;

struct Outcome {
  int status;
  std::string out;
};

Outcome sortwell(const std::string& arguments) {
  std::string command = shell_quote(SORTWELL_BINARY) + " " + arguments + " 2>&1 </dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  Outcome outcome{-1, ""};
  std::array<char, 4096> buffer;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
    outcome.out.append(buffer.data(), n);
  int status = ::pclose(pipe);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

// A few hundred files in a dozen folders, some of them twice, kept by a real run: enough rows
// for the databases to span many pages.
class Recovery : public ::testing::Test {
 protected:
  TempFolder temp;
  fs::path source = temp / "source", clean = temp / "Clean";
  std::string copy = "copy " + shell_quote(source) + " " + shell_quote(clean);

  void SetUp() override {
    for (int i = 0; i < 300; ++i) {
      std::string body = "photo " + std::to_string(i) + std::string(200 + i, 'p');
      write_file(
          source / ("folder" + std::to_string(i % 12)) / ("IMG_" + std::to_string(i) + ".JPG"),
          body);
      if (i % 10 == 0) write_file(source / "again" / ("copy_" + std::to_string(i) + ".JPG"), body);
    }
    Outcome first = sortwell(copy);
    ASSERT_EQ(first.status, 0) << first.out;
    kept_before = check_clean_folder(clean).kept.size();
    ASSERT_EQ(kept_before, 300u);
  }

  // The category folders' files must be exactly what the first run kept, and all must hold. A
  // database damaged on purpose where no check and no statement meets the damage (a row missing
  // from an index, a value changed) may stay damaged: then only the files are asked about.
  enum class Ask { everything, files_only };
  void expect_nothing_kept_twice(Ask ask = Ask::everything) {
    testing::CleanState state = check_clean_folder(clean);
    EXPECT_EQ(state.kept.size(), kept_before);
    for (const auto& problem : state.problems)
      if (ask == Ask::everything || problem.starts_with("kept twice") ||
          problem.starts_with("temporary file"))
        ADD_FAILURE() << problem;
  }

  std::size_t kept_before = 0;
};

std::string bytes_of(const fs::path& path) {
  return read_file(path);
}

void overwrite(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The damaged copies of a database that the tests try: cut short, and bytes flipped in its
// header, its first pages, its middle and its end.
std::vector<std::pair<std::string, std::string>> damaged_forms(const std::string& whole) {
  std::vector<std::pair<std::string, std::string>> forms;
  forms.push_back({"cut to nothing", ""});
  forms.push_back({"cut in half", whole.substr(0, whole.size() / 2)});
  for (std::size_t at : {std::size_t{20}, std::size_t{100}, std::size_t{4096 + 8},
                         whole.size() / 2 + 333, whole.size() - 700}) {
    std::string flipped = whole;
    for (std::size_t k = 0; k < 8 && at + k < flipped.size(); ++k) flipped[at + k] ^= 0x5A;
    forms.push_back({"bytes flipped at " + std::to_string(at), flipped});
  }
  return forms;
}

TEST_F(Recovery, DamagedFingerprintMemoryIsRebuiltAndTheRunGoesOn) {
  fs::path memory = clean / "Reports/fingerprint_cache.sqlite";
  const std::string whole = bytes_of(memory);
  for (const auto& [name, damaged] : damaged_forms(whole)) {
    SCOPED_TRACE(name);
    overwrite(memory, damaged);
    Outcome run = sortwell(copy);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Unique files copied and verified: 0 (0 bytes)"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("index"), std::string::npos)
        << "the memory's damage blamed on the index";
    expect_nothing_kept_twice(Ask::files_only);
  }
}

TEST_F(Recovery, DamagedIndexStopsTheRunOrCopiesNothingTwice) {
  fs::path index = clean / "Reports/sortwell_index.sqlite";
  const std::string whole = bytes_of(index);
  int refused = 0;
  for (const auto& [name, damaged] : damaged_forms(whole)) {
    SCOPED_TRACE(name);
    overwrite(index, damaged);
    Outcome run = sortwell(copy);
    if (run.status == 2) {
      ++refused;
      EXPECT_NE(run.out.find("sortwell reindex \"" + clean.string() + "\""), std::string::npos)
          << run.out;
      EXPECT_EQ(bytes_of(index), damaged) << "a refused run changed the index";
      overwrite(index, whole);
    } else {
      // Damage inside the rows' values is not structural: the files are found where they lie
      // and recorded again.
      EXPECT_EQ(run.status, 0) << run.out;
      EXPECT_NE(run.out.find("Unique files copied and verified: 0 (0 bytes)"), std::string::npos)
          << run.out;
    }
    expect_nothing_kept_twice(Ask::files_only);
    overwrite(index, whole);
  }
  EXPECT_GE(refused, 3);
}

TEST_F(Recovery, LostIndexIsRefusedAndReindexBringsItBack) {
  fs::path index = clean / "Reports/sortwell_index.sqlite";
  // By hand, the same contents as a kept file under another name, and an unreadable file.
  fs::path first_kept = clean / check_clean_folder(clean).kept.begin()->second[0];
  fs::copy_file(first_kept, clean / "Photos/Undated/copy by hand.JPG");
  bool root = ::geteuid() == 0;  // permissions do not stop root from reading
  if (!root) {
    write_file(clean / "Photos/Undated/locked.JPG", "no permission to read");
    fs::permissions(clean / "Photos/Undated/locked.JPG", fs::perms::none);
  }
  fs::remove(index);

  for (const char* args : {"", "--dry-run "}) {
    Outcome refused =
        sortwell(std::string("copy ") + args + shell_quote(source) + " " + shell_quote(clean));
    EXPECT_EQ(refused.status, 2) << refused.out;
    EXPECT_NE(refused.out.find("is missing or empty"), std::string::npos) << refused.out;
    EXPECT_NE(refused.out.find("sortwell reindex"), std::string::npos) << refused.out;
  }

  Outcome reindex = sortwell("reindex " + shell_quote(clean));
  EXPECT_EQ(reindex.status, 3) << reindex.out;  // reindex.csv has rows
  EXPECT_NE(reindex.out.find("Files in the new index: 300"), std::string::npos) << reindex.out;
  EXPECT_NE(reindex.out.find("Files with the same contents as an indexed file (left where they "
                             "are): 1"),
            std::string::npos)
      << reindex.out;
  fs::path csv;
  for (const auto& entry : fs::directory_iterator(clean / "Reports"))
    if (entry.path().string().ends_with("_reindex")) csv = entry.path() / "reindex.csv";
  std::string rows = read_file(csv);
  // The first of the two in name order is indexed; the other is listed beside it.
  EXPECT_NE(rows.find("SAME AS," + (clean / "Photos/Undated/IMG_").string()), std::string::npos)
      << rows;
  EXPECT_NE(rows.find("," + (clean / "Photos/Undated/copy by hand.JPG").string() + "\r\n"),
            std::string::npos)
      << rows;
  if (!root) {
    EXPECT_NE(rows.find("UNREADABLE," + (clean / "Photos/Undated/locked.JPG").string()),
              std::string::npos)
        << rows;
  }

  fs::remove(clean / "Photos/Undated/copy by hand.JPG");
  fs::remove(clean / "Photos/Undated/locked.JPG");
  Outcome again = sortwell(copy);
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_NE(again.out.find("Unique files copied and verified: 0 (0 bytes)"), std::string::npos)
      << again.out;
  expect_nothing_kept_twice();

  // The rebuilt index holds up to a health check: every kept file is where it says, unchanged.
  Outcome health = sortwell("health " + shell_quote(clean));
  EXPECT_EQ(health.status, 0) << health.out;
  EXPECT_NE(health.out.find("OK (identical to the original): 300"), std::string::npos)
      << health.out;
  EXPECT_NE(health.out.find("Files not in the index (added by hand?): 0"), std::string::npos)
      << health.out;
}

}  // namespace
}  // namespace sortwell
