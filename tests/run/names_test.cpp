// The names a run gives kept files: names every drive takes (exFAT and NTFS backup drives
// too), cut to the drive's limit with their extension and "_N" kept, and the same in a dry run
// as in the real run that follows it.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

#include "base/names.h"
#include "base/unicode.h"
#include "platform/folder_scan.h"
#include "run/inspect.h"
#include "support/made_media.h"
#include "support/mounted_drive.h"
#include "support/run_harness.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::DriveFormat;
using testing::MountedDrive;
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

// Photos of one month from folders of their own, under names that differ only in letter case;
// each of other contents (its own date inside).
void make_case_twins(const fs::path& source, const std::vector<std::string>& names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    testing::make_picture(source / names[i], "testsrc2=s=160x120");
    testing::date_picture(source / names[i], "2021:05:0" + std::to_string(i + 1) + " 10:00:00");
  }
}

// A dry run, then the real run on `clean`: the dry run named every new file as the real run did.
// Gives the names kept, in walk order, each checked to hold its source's contents.
std::vector<std::string> kept_names_as_foretold(const fs::path& source, const fs::path& clean) {
  RunOutcome dry = run_copy(source, clean, RunMode::dry_run);
  RunOutcome real = run_copy(source, clean, RunMode::copy);
  EXPECT_EQ(real.done, "Finished");
  EXPECT_TRUE(real.rows("errors.csv").empty());
  auto dry_rows = dry.rows("unique_files.csv"), real_rows = real.rows("unique_files.csv");
  EXPECT_EQ(dry_rows.size(), real_rows.size());
  std::vector<std::string> names;
  for (std::size_t i = 0; i < real_rows.size(); ++i) {
    SCOPED_TRACE(real_rows[i][0]);
    if (i < dry_rows.size()) {
      EXPECT_EQ(dry_rows[i][1], real_rows[i][1]) << "the dry run said";
    }
    EXPECT_EQ(testing::read_file(real_rows[i][1]), testing::read_file(real_rows[i][0]));
    names.push_back(fs::path(real_rows[i][1]).filename().string());
  }
  return names;
}

// The names in a folder that some other name in it folds to (Windows opens only one of each).
std::set<std::string> names_windows_takes_for_one(const fs::path& folder) {
  std::map<std::string, std::vector<std::string>> by_folded;
  for (const std::string& name : list_folder(folder).files) by_folded[fold_case(name)].push_back(name);
  std::set<std::string> twins;
  for (const auto& [folded, names] : by_folded)
    if (names.size() > 1) twins.insert(names.begin(), names.end());
  return twins;
}

TEST(KeptNames, NamesThatDifferOnlyInCaseAreOneNameWhereTheDriveFoldsCase) {
  SORTWELL_NEED_MEDIA_TOOLS();
  TempFolder temp;
  const fs::path source = temp / "source";
  make_case_twins(source, {"a/IMG_7.JPG", "b/Img_7.Jpg", "c/img_7.jpg"});
  const std::vector<std::string> own = {"IMG_7.JPG", "Img_7.Jpg", "img_7.jpg"},
                                  numbered = {"IMG_7.JPG", "Img_7_2.Jpg", "img_7_3.jpg"};
  struct Case {
    std::optional<DriveFormat> drive;  // none: a folder of this Linux system's own drive
    std::vector<std::string> kept;
  } cases[] = {
      {std::nullopt, own},
      {DriveFormat::exfat, numbered},
      {DriveFormat::ntfs, numbered},  // whose Linux driver would store all three side by side
      {DriveFormat::fat32, numbered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drive ? testing::format_name(*c.drive) : "this system's drive");
    std::optional<MountedDrive> drive;
    if (c.drive) {
      drive.emplace(*c.drive, 1ull << 30);  // room above what a run leaves free
      if (!drive->mounted()) GTEST_SKIP() << drive->why_not();
    }
    const fs::path clean = (drive ? drive->path() : temp.path()) / "Clean";
    EXPECT_EQ(kept_names_as_foretold(source, clean), c.kept);
    const fs::path month = clean / "Photos/2021/2021-05";
    EXPECT_EQ(list_folder(month).files.size(), 3u);
    if (c.drive) {
      EXPECT_EQ(names_windows_takes_for_one(month), std::set<std::string>{});
    }
    // fusefat, the only FAT32 driver here, loses writes over a file's pages written just before
    // (tests/e2e/drives_test.cpp): the index it was left is the driver's damage, not the run's.
    if (c.drive == DriveFormat::fat32) continue;
    RunOutcome again = run_copy(source, clean, RunMode::copy);
    EXPECT_EQ(again.done, "Finished");
    EXPECT_TRUE(again.rows("unique_files.csv").empty());
    EXPECT_EQ(again.rows("duplicates.csv").size(), 3u);
  }
}

// A Clean folder filled where names that differ only in case were kept apart, then moved to a
// drive whose Linux driver stores them so (ntfs-3g): a run there leaves them be, and names a new
// photo of the same name freely in every spelling, as `inspect` foretells.
TEST(KeptNames, NamesThatDifferOnlyInCaseKeptApartEarlierStayAndNewOnesAvoidThem) {
  SORTWELL_NEED_MEDIA_TOOLS();
  TempFolder temp;
  const fs::path source = temp / "source";
  make_case_twins(source, {"a/IMG_7.JPG", "b/Img_7.Jpg", "c/img_7.jpg"});
  ASSERT_EQ(run_copy(source, temp / "Clean").done, "Finished");
  MountedDrive drive(DriveFormat::ntfs, 1ull << 30);
  if (!drive.mounted()) GTEST_SKIP() << drive.why_not();
  const fs::path clean = drive.path() / "Clean", month = clean / "Photos/2021/2021-05";
  fs::copy(temp / "Clean", clean, fs::copy_options::recursive);
  ASSERT_EQ(names_windows_takes_for_one(month),
            (std::set<std::string>{"IMG_7.JPG", "Img_7.Jpg", "img_7.jpg"}));

  testing::make_picture(source / "d/IMG_7.jpg", "mandelbrot=s=160x120");
  testing::date_picture(source / "d/IMG_7.jpg", "2021:05:04 10:00:00");
  EXPECT_EQ(Inspector(clean).inspect(source / "d/IMG_7.jpg").name, "IMG_7_2.jpg");
  EXPECT_EQ(kept_names_as_foretold(source, clean), std::vector<std::string>{"IMG_7_2.jpg"});
  EXPECT_EQ(list_folder(month).files.size(), 4u);
  EXPECT_EQ(names_windows_takes_for_one(month),
            (std::set<std::string>{"IMG_7.JPG", "Img_7.Jpg", "img_7.jpg"}));
}

}  // namespace
}  // namespace sortwell
