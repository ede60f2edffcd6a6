// The Clean-folder tools through the built `sortwell` program: exit statuses and refusals.
#include <gtest/gtest.h>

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

const std::string NOT_FILLED =
    "Cannot start: This folder has not been filled by Sortwell yet, so there is nothing to check. "
    "Choose the Clean folder itself.\n";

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
  EXPECT_NE(good.out.find("Re-reading 2 files (29 bytes) and comparing each with its "
                          "fingerprint.\n"),
            std::string::npos)
      << good.out;
  EXPECT_TRUE(good.out.ends_with("\nFinished\n")) << good.out;

  write_file(clean / "Photos/by hand.jpg", "added by hand");  // listed, but no reason for 3
  EXPECT_EQ(sortwell("health " + shell_quote(clean)).status, 0);

  flip_a_byte(clean / "Documents/letter.pdf");
  auto changed = sortwell("health " + shell_quote(clean));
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
  EXPECT_FALSE(fs::exists(temp / "Reports"));
  EXPECT_EQ(sortwell("health").status, 2);
  EXPECT_EQ(sortwell("health --bogus " + shell_quote(temp.path())).status, 2);
}

}  // namespace
}  // namespace sortwell
