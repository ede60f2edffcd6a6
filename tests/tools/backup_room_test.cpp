// The backup's room arithmetic, the index's total and the text before a backup.
#include "tools/backup_room.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/text.h"
#include "platform/platform.h"
#include "store/kept_index.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::write_file;

TEST(BackupRoom, RoundsEachFileAndFolderUpToTheUnit) {
  // Each file is rounded up to whole 4096-byte units and each folder takes one unit: 1 gives 4096,
  // 4096 stays 4096, 4097 gives 8192, and the two folders add 8192, so 24576 in all.
  EXPECT_EQ(room_needed({1, 4096, 4097}, 2, 4096), 4096u + 4096 + 8192 + 2 * 4096);
  EXPECT_EQ(room_needed({0, 0}, 0, 4096), 0u);
  // With no files, three folders of one 512-byte unit each come to 1536.
  EXPECT_EQ(room_needed({}, 3, 512), 1536u);
  EXPECT_EQ(spare_room(0), FREE_SPACE_MARGIN);
  // These cases fit the larger of the margin and one hundredth of the size: one hundredth of
  // 52,428,800,000 is 524,288,000, which does not pass the margin, while one hundredth of
  // 100,000,000,000 is the 1,000,000,000 below.
  EXPECT_EQ(spare_room(52'428'800'000), FREE_SPACE_MARGIN);
  EXPECT_EQ(spare_room(100'000'000'000), 1'000'000'000u);
}

TEST(BackupRoom, AllocationUnitFallsBackAndStaysInBounds) {
  struct Case {
    std::uint64_t reported, unit;
  } cases[] = {{0, 131'072}, {256, 512}, {512, 512}, {4096, 4096}, {4 << 20, 1 << 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reported);
    EXPECT_EQ(allocation_unit_from(c.reported), c.unit);
  }
  TempFolder temp;
  EXPECT_EQ(allocation_unit(temp.path()),
            allocation_unit_from(reported_allocation_unit(temp.path())));
  // The temp folder reports a real unit, so the check above does not rest on the zero fallback.
  EXPECT_NE(reported_allocation_unit(temp.path()), 0u);
}

TEST(BackupRoom, ExistingPartIsTheDeepestFolderThatExists) {
  TempFolder temp;
  fs::create_directories(temp / "drive/Backups");
  write_file(temp / "drive/a file", "x");
  EXPECT_EQ(existing_part(temp / "drive/Backups/Clean/deeper"), temp / "drive/Backups");
  EXPECT_EQ(existing_part(temp / "drive/Backups"), temp / "drive/Backups");
  // A regular file on the way is not a folder, so the walk passes over it and stops at its parent.
  EXPECT_EQ(existing_part(temp / "drive/a file/inside"), temp / "drive");
  EXPECT_EQ(existing_part("/no such drive/Backups"), fs::path("/"));
}

// A Clean folder whose index records these sizes.
void make_index(const fs::path& clean, const std::vector<std::int64_t>& sizes) {
  fs::create_directories(clean / "Reports");
  auto index = open_real_index(clean / "Reports" / INDEX_NAME);
  Statement add = index->prepare(
      "INSERT INTO kept (sha256, size, source, destination) VALUES (?, ?, 'src', 'Photos/x')");
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // Each row gets its own 64-character sha256 of one repeated letter, 'a' for the first row and
    // 'b' for the second.
    add.bind(1, std::string(64, static_cast<char>('a' + i))).bind(2, sizes[i]);
    add.run();
  }
}

TEST(BackupRoom, IndexTotalIsZeroWhenTheIndexCannotBeRead) {
  TempFolder temp;
  make_index(temp / "Clean", {1000, 234});
  EXPECT_EQ(index_total(temp / "Clean"), 1234u);
  EXPECT_EQ(index_total(temp / "Nothing here"), 0u);
  {
    // While another connection holds the index open, the total reads as zero.
    auto holder = open_real_index(temp / "Clean/Reports" / INDEX_NAME);  // a running job
    EXPECT_EQ(index_total(temp / "Clean"), 0u);
  }
  // A file of 4096 'x' bytes is not a database, and it too gives zero.
  write_file(temp / "Junk/Reports" / INDEX_NAME, std::string(4096, 'x'));
  EXPECT_EQ(index_total(temp / "Junk"), 0u);
}

TEST(BackupRoom, TextTellsTheFreeSpaceTheSizeAndWarnsOnlyBeforeAFirstBackup) {
  TempFolder temp;
  fs::path drive = temp / "drive";
  fs::create_directories(drive);
  const std::string FREE = "\n\nFree space on that drive: ";
  const std::string TOO_SMALL =
      "\n\nThat drive looks too small. The backup checks the space before copying anything and "
      "stops if it won't fit.";

  // No index: only the free space.
  std::string bare = backup_room_text(temp / "No index", drive / "Backup");
  EXPECT_TRUE(bare.starts_with(FREE)) << bare;
  EXPECT_EQ(std::count(bare.begin(), bare.end(), '\n'), 2);
  EXPECT_TRUE(bare.ends_with(".")) << bare;

  make_index(temp / "Small", {1'000'000});
  std::string small = backup_room_text(temp / "Small", drive / "Backup");
  // 1,000,000 bytes over 1024 is 976.56, shown as 976.6 KB, so the size is told in 1024-byte units
  // with one decimal.
  EXPECT_NE(small.find(".\nThe Clean folder holds about 976.6 KB. A drive sold as 128 GB or bigger "
                       "holds it with room to grow."),
            std::string::npos)
      << small;
  EXPECT_EQ(small.find(TOO_SMALL), std::string::npos);

  // More than any drive here holds: warned, unless the folder already holds a backup.
  make_index(temp / "Huge", {4'000'000'000'000'000});
  EXPECT_TRUE(backup_room_text(temp / "Huge", drive / "Backup").ends_with(TOO_SMALL));
  // An index at the destination marks a backup already there, which drops the warning but keeps
  // the size line.
  make_index(drive / "Backup", {1});
  std::string again = backup_room_text(temp / "Huge", drive / "Backup");
  EXPECT_EQ(again.find(TOO_SMALL), std::string::npos) << again;
  EXPECT_NE(again.find("The Clean folder holds about"), std::string::npos);
}

}  // namespace
}  // namespace sortwell
