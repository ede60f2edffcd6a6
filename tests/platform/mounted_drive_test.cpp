// Drives of the formats people back up to, mounted for tests (support/mounted_drive.h): each
// holds files (exFAT and NTFS under non-ASCII names too), refuses names Windows refuses, is seen
// by drive_limit for what it is, and is gone, loop device and all, once the test lets it go.
#include "support/mounted_drive.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "platform/platform.h"
#include "support/exiftool.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::DriveFormat;
using testing::MountedDrive;

TEST(MountedDrive, EachFormatHoldsFilesKeepsItsLimitsAndIsGoneAfterwards) {
  struct Case {
    DriveFormat format;
    std::optional<std::uint64_t> largest_file;
    bool tells_size;        // whether statvfs gives the drive's size
    const char* any_name;   // a name the drive takes (fusefat takes ASCII names only)
  } cases[] = {
      {DriveFormat::fat32, FAT_LARGEST_FILE, false, "Summer 2019/Grandmother at the lake.jpg"},
      {DriveFormat::exfat, std::nullopt, true, "\xC3\x89t\xC3\xA9 2019/Grand-m\xC3\xA8re.jpg"},
      {DriveFormat::ntfs, std::nullopt, true, "\xC3\x89t\xC3\xA9 2019/Grand-m\xC3\xA8re.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::format_name(c.format));
    fs::path at;
    std::string image;  // the file behind the loop device, if any
    {
      MountedDrive drive(c.format);
      if (!drive.mounted()) GTEST_SKIP() << drive.why_not();
      at = drive.path();
      if (!drive.loop_device().empty()) {
        image = testing::loop_backing_file(drive.loop_device());
        ASSERT_FALSE(image.empty());
      }
      EXPECT_TRUE(testing::is_mount_point(at));
      EXPECT_EQ(drive_limit(at).largest_file, c.largest_file);
      EXPECT_EQ(drive_limit(at).format.has_value(), c.largest_file.has_value());
      EXPECT_EQ(tells_free_space(at), c.tells_size);
      testing::write_file(at / c.any_name, "photo bytes");
      EXPECT_EQ(testing::read_file(at / c.any_name), "photo bytes");
      EXPECT_EQ(drive_limit((at / c.any_name).parent_path()).largest_file, c.largest_file);
      // Windows' names: none of the three takes a ':', and each takes "IMG_1.JPG" and
      // "img_1.jpg" for one name, asked of the drive before the Clean folder is made on it.
      EXPECT_FALSE(std::ofstream(at / "12:30.jpg"));
      EXPECT_TRUE(names_fold_case(at));
      EXPECT_TRUE(names_fold_case(at / "Clean/Photos"));
      // A time set to the nanosecond reads back within the drive's unit (these drivers, served by
      // a program, cannot be told apart: the unit is FAT's for all three).
      EXPECT_EQ(time_unit_ns(at / "Clean/Photos"), FAT_TIME_UNIT_NS);
      constexpr std::int64_t SET = 1'400'000'001'987'654'321;
      std::error_code error;
      set_file_times(at / c.any_name, SET, SET, error);
      EXPECT_FALSE(error) << error.message();
      EXPECT_TRUE(same_time(link_status(at / c.any_name).mtime_ns, SET, FAT_TIME_UNIT_NS));
    }
    EXPECT_FALSE(testing::is_mount_point(at));
    // Asked by image, not by device: a test running beside this one may take the freed device.
    if (!image.empty()) {
      std::string attached = testing::output_of("losetup -a");
      EXPECT_EQ(attached.find("(" + image), std::string::npos) << attached;
    }
  }
}

TEST(MountedDrive, LinuxOwnDriveKeepsNamesThatDifferOnlyInCaseApart) {
  MountedDrive drive(DriveFormat::ext4);
  if (!drive.mounted()) GTEST_SKIP() << drive.why_not();
  EXPECT_FALSE(names_fold_case(drive.path() / "Clean/Photos"));
  EXPECT_EQ(time_unit_ns(drive.path() / "Clean/Photos"), 1);
  testing::write_file(drive.path() / "IMG_1.JPG", "one");
  testing::write_file(drive.path() / "img_1.jpg", "another");
  EXPECT_EQ(testing::read_file(drive.path() / "IMG_1.JPG"), "one");
}

}  // namespace
}  // namespace sortwell
