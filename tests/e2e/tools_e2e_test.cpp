// The Clean-folder tools through the built `sortwell` program: exit statuses and refusals.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/program.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::shell_quote;
using testing::sortwell;
using testing::TempFolder;
using testing::write_file;

// Runs the built program's health and backup commands on Clean folders first filled by its copy
// command, and checks each exit status and what the program prints. Status 0 means a finished run,
// 3 means a kept file changed or a backup had problems, and 2 means the program refused to start.
// Refusals are checked by their exact text and by the folders they did not create. NOT_FILLED is
// the refusal text shared by health and backup.
const std::string NOT_FILLED =
    "Cannot start: This folder has not been filled by Sortwell yet, so there is nothing to check. "
    "Choose the Clean folder itself.\n";

// XOR with 0x20 flips one bit of the first byte, so 'p' (0x70) becomes 'P' (0x50) and the size
// stays the same while the content no longer matches; the file must not be empty.
void flip_a_byte(const fs::path& path) {
  std::string bytes = read_file(path);
  bytes[0] ^= 0x20;
  write_file(path, bytes);
}

TEST(ToolsCli, HealthExitsThreeOnlyWhenAKeptFileIsMissingChangedOrUnreadable) {
  TempFolder temp;
  fs::path source = temp / "Old drive", clean = temp / "Clean";
  write_file(source / "IMG_0001.JPG", "pretend jpeg 1");
  write_file(source / "letter.pdf", "%PDF-1.4 letter");
  ASSERT_EQ(sortwell("copy " + shell_quote(source) + " " + shell_quote(clean)).status, 0);

  auto good = sortwell("health " + shell_quote(clean));
  EXPECT_EQ(good.status, 0) << good.out;
  // 29 bytes is "pretend jpeg 1" (14) plus "%PDF-1.4 letter" (15).
  EXPECT_NE(good.out.find("Re-reading 2 files (29 bytes) and comparing each with its "
                          "fingerprint.\n"),
            std::string::npos)
      << good.out;
  EXPECT_TRUE(good.out.ends_with("\nFinished\n")) << good.out;

  // A file that is not in the index is only listed and does not lead to status 3.
  write_file(clean / "Photos/by hand.jpg", "added by hand");  // listed, but no reason for 3
  EXPECT_EQ(sortwell("health " + shell_quote(clean)).status, 0);

  flip_a_byte(clean / "Documents/letter.pdf");
  auto changed = sortwell("health " + shell_quote(clean));
  // One changed file gives status 3, yet the run still ends with Finished.
  EXPECT_EQ(changed.status, 3) << changed.out;
  EXPECT_NE(changed.out.find("\nChanged: 1\n"), std::string::npos) << changed.out;
  EXPECT_TRUE(changed.out.ends_with("\nFinished\n")) << changed.out;
}

TEST(ToolsCli, HealthRefusesAFolderWithoutAnIndexBeforeMakingAnything) {
  TempFolder temp;
  fs::create_directories(temp / "Photos");
  auto refused = sortwell("health " + shell_quote(temp.path()));
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, NOT_FILLED);
  // The refusal comes before anything is made, so no Reports folder appears.
  EXPECT_FALSE(fs::exists(temp / "Reports"));
  EXPECT_EQ(sortwell("health").status, 2);
  EXPECT_EQ(sortwell("health --bogus " + shell_quote(temp.path())).status, 2);
}

TEST(ToolsCli, BackupIsVerifiedByTheHealthCheckAndNeverTakesADamagedFile) {
  TempFolder temp;
  fs::path source = temp / "Old drive", clean = temp / "Clean", drive = temp / "Backup drive";
  write_file(source / "DCIM/IMG_0001.JPG", "pretend jpeg 1");
  write_file(source / "DCIM/IMG_0002.JPG", "pretend jpeg 2");
  write_file(source / "letter.pdf", "%PDF-1.4 letter");
  ASSERT_EQ(sortwell("copy " + shell_quote(source) + " " + shell_quote(clean)).status, 0);
  // The drive already holds other files, and the backup goes into its own Clean folder beside
  // them.
  write_file(drive / "holiday.mov", "the drive holds other things");

  auto first = sortwell("backup " + shell_quote(clean) + " " + shell_quote(drive));
  EXPECT_EQ(first.status, 0) << first.out;
  EXPECT_TRUE(first.out.starts_with("The Clean folder will be backed up to:\n" +
                                    (drive / "Clean").string() + "\n\nFree space on that drive: "))
      << first.out;
  EXPECT_TRUE(first.out.ends_with("\nFinished\n")) << first.out;

  // The backup is a Clean folder of its own, file for file.
  auto verified = sortwell("health " + shell_quote(drive / "Clean"));
  EXPECT_EQ(verified.status, 0) << verified.out;
  // Three files: the two JPEGs and the PDF.
  EXPECT_NE(verified.out.find("\nFiles checked: 3\nOK (identical to the original): 3\n"),
            std::string::npos)
      << verified.out;

  // Edited later: a byte flipped and a time the backup sees as new.
  fs::path photo = clean / "Photos/Undated/IMG_0001.JPG";
  flip_a_byte(photo);
  // The later time makes the backup see the photo as new, but its bytes no longer match the
  // fingerprint, so it is counted as a problem and the drive keeps the first copy.
  fs::last_write_time(photo, fs::last_write_time(photo) + std::chrono::seconds(10));
  auto second = sortwell("backup " + shell_quote(clean) + " " + shell_quote(drive));
  EXPECT_EQ(second.status, 3) << second.out;
  EXPECT_NE(second.out.find("\nProblems (see backup.csv): 1\n"), std::string::npos) << second.out;
  EXPECT_EQ(read_file(drive / "Clean/Photos/Undated/IMG_0001.JPG"), "pretend jpeg 1");
  EXPECT_EQ(sortwell("health " + shell_quote(drive / "Clean")).status, 0);
}

TEST(ToolsCli, BackupRefusesWhatTheWindowRefuses) {
  TempFolder temp;
  fs::path clean = temp / "Clean";
  write_file(temp / "src/a.txt", "a");
  ASSERT_EQ(sortwell("copy " + shell_quote(temp / "src") + " " + shell_quote(clean)).status, 0);
  write_file(temp / "a file", "not a folder");
  // An empty out means only the status is checked, for cases whose message the test does not fix.
  struct Case {
    std::string arguments, out;
  } cases[] = {
      {shell_quote(temp / "src") + " " + shell_quote(temp / "Backup"), NOT_FILLED},
      {shell_quote(clean) + " " + shell_quote(clean / "Backup"),
       "Cannot start: The backup can't go inside the Clean folder, or the Clean folder inside the "
       "backup. Choose a folder on another drive.\n"},
      {shell_quote(clean) + " " + shell_quote(temp / "a file"),
       "Cannot start: The backup folder is a file, not a folder.\n"},
      {shell_quote(clean) + " " + shell_quote(temp / "a file/Backup"), ""},
      {shell_quote(clean), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    auto refused = sortwell("backup " + c.arguments);
    EXPECT_EQ(refused.status, 2);
    if (!c.out.empty()) {
      EXPECT_EQ(refused.out, c.out);
    }
  }
  // No refused case may create either backup folder.
  EXPECT_FALSE(fs::exists(temp / "Backup"));
  EXPECT_FALSE(fs::exists(clean / "Backup"));
}

}  // namespace
}  // namespace sortwell
