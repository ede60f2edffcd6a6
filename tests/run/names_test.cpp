// The names a run gives kept files: names every drive takes (exFAT and NTFS backup drives
// too), cut to the drive's limit with their extension and "_N" kept, and the same in a dry run
// as in the real run that follows it.
#include <gtest/gtest.h>

#include <set>

#include "base/names.h"
#include "support/run_harness.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::run_copy;
using testing::RunOutcome;
using testing::TempFolder;
using testing::write_file;

const std::string JPEG = std::string("\xFF\xD8\xFF\xE0", 4) + "a picture";

TEST(KeptNames, PortableNamesTable) {
  const std::pair<std::string, std::string> cases[] = {
      {"caf\xE9 latin1.jpg", "caf\xC3\xA9 latin1.jpg"},  // Windows-1252 reading
      {"Zo\xC3\xAB\xFF.jpg", "Zo\xC3\xAB\xC3\xBF.jpg"},  // valid UTF-8 kept as it is
      {"a:b?c*d<e>f|g\"h\\i.jpg", "a_b_c_d_e_f_g_h_i.jpg"},
      {std::string("tab\there\x01.jpg"), "tab_here_.jpg"},
      {"\x81\x8D.txt", "__.txt"},  // bytes Windows-1252 leaves undefined: control characters
      {"trailing. . ", "trailing"},
      {"CON.jpg", "_CON.jpg"},
      {"nul.tar.gz", "_nul.tar.gz"},
      {"com1 .txt", "_com1 .txt"},
      {"...", "_"},
      {"console.jpg", "console.jpg"},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(portable_name(name), expected);
  }
}

TEST(KeptNames, DryAndRealRunsGiveTheSameNamesThatEveryDriveTakes) {
  TempFolder temp;
  fs::path source = temp / "source";
  // A name of 253 bytes without an extension, filed as a JPEG: ".jpg" is added.
  write_file(source / std::string(253, 'j'), JPEG);
  // A name of 254 bytes taken by a file of other contents: "_2" is added.
  std::string taken = std::string(250, 't') + ".txt";
  write_file(source / "one" / taken, "first");
  write_file(source / "two" / taken, "second");
  // 204 bytes, 60 of them not UTF-8: 264 bytes once read as Windows-1252.
  write_file(source / (std::string(140, 'n') + std::string(60, '\xE9') + ".txt"), "latin-1");
  write_file(source / "What? A*star: <it>.txt", "refused characters");
  write_file(source / "prn.txt", "a device name");

  RunOutcome dry = run_copy(source, temp / "Clean", RunMode::dry_run);
  RunOutcome real = run_copy(source, temp / "Clean", RunMode::copy);
  ASSERT_EQ(real.done, "Finished");
  auto dry_rows = dry.rows("unique_files.csv"), real_rows = real.rows("unique_files.csv");
  ASSERT_EQ(real_rows.size(), 6u);
  EXPECT_TRUE(real.rows("errors.csv").empty());
  ASSERT_EQ(dry_rows.size(), real_rows.size());
  std::set<std::string> names;
  for (std::size_t i = 0; i < real_rows.size(); ++i) {
    SCOPED_TRACE(real_rows[i][0]);
    EXPECT_EQ(dry_rows[i][0], real_rows[i][0]);
    EXPECT_EQ(dry_rows[i][1], real_rows[i][1]) << "the dry run named it otherwise";
    fs::path kept = real_rows[i][1];
    ASSERT_TRUE(fs::exists(kept));
    std::string name = kept.filename().string();
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(name.find_first_of("\\:*?\"<>|"), std::string::npos);
    EXPECT_EQ(portable_name(name), name);
    names.insert(name);
  }
  EXPECT_TRUE(names.count(std::string(251, 'j') + ".jpg"));
  EXPECT_TRUE(names.count(std::string(250, 't') + ".txt"));
  EXPECT_TRUE(names.count(std::string(249, 't') + "_2.txt"));
  EXPECT_TRUE(names.count("What_ A_star_ _it_.txt"));
  EXPECT_TRUE(names.count("_prn.txt"));
}

}  // namespace
}  // namespace sortwell
