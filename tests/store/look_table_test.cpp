/*
 * Checks that LookTable holds remembered looks (a dhash with a width and height for each content
 * digest) in memory until a batch fills or flush is called, then finds them by digest, with a
 * later look for the same digest replacing the earlier one. Also checks that kept_entries returns
 * the kept rows in the order they were inserted.
 */
#include "store/look_table.h"

#include <gtest/gtest.h>

#include "store/kept_index.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

using testing::TempFolder;

TEST(LookTable, WritesItsRowsInBatchesAndFindsThemByContent) {
  TempFolder temp;
  auto db = open_real_index(temp / INDEX_NAME);
  LookTable looks(*db);
  // Stores LOOK_BATCH - 1 looks, one short of a full batch, so none of them may reach the table
  // yet.
  for (std::size_t i = 0; i + 1 < LookTable::LOOK_BATCH; ++i)
    looks.remember("sha" + std::to_string(i), {"00000000000000ff", 640, 480});
  EXPECT_EQ(db->scalar("SELECT count(*) FROM look"), 0) << "written before the batch was full";
  looks.remember("sha-last", {"0123456789abcdef", 4000, 3000});
  // The row that fills the batch writes the whole batch at once; the literal 200 is the batch size
  // this test expects LOOK_BATCH to be.
  EXPECT_EQ(db->scalar("SELECT count(*) FROM look"), 200);

  looks.remember("sha-after", {"fedcba9876543210", 3000, 4000});
  // sha-after starts a new batch, so it stays in memory until the flush below.
  EXPECT_EQ(db->scalar("SELECT count(*) FROM look"), 200);
  looks.flush();
  auto found = looks.find("sha-after");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->dhash, "fedcba9876543210");
  EXPECT_EQ(found->width, 3000);
  EXPECT_EQ(found->height, 4000);
  EXPECT_FALSE(looks.find("never-seen"));

  // A row for the same content replaces the old one.
  looks.remember("sha-after", {"0000000000000001", 1, 2});
  looks.flush();
  EXPECT_EQ(looks.find("sha-after")->dhash, "0000000000000001");
  // 201 rows: the first batch of 200 plus sha-after, whose second look replaced its row instead of
  // adding one.
  EXPECT_EQ(db->scalar("SELECT count(*) FROM look"), 201);
}

TEST(KeptEntries, ReadsEveryRowInStoredOrder) {
  TempFolder temp;
  auto db = open_real_index(temp / INDEX_NAME);
  db->exec(
      "INSERT INTO kept (sha256, size, source, destination) VALUES "
      "('b', 20, '/s/b.jpg', 'Photos/2020/b.jpg'), ('a', 10, '/s/a.png', 'Photos/a.png')");
  std::vector<KeptEntry> entries = kept_entries(*db);
  ASSERT_EQ(entries.size(), 2u);
  // 'b' was inserted first and comes back first, although 'a' sorts before it.
  EXPECT_EQ(entries[0].sha256, "b");
  EXPECT_EQ(entries[0].size, 20u);
  EXPECT_EQ(entries[0].destination, "Photos/2020/b.jpg");
  EXPECT_EQ(entries[1].sha256, "a");
}

}  // namespace
}  // namespace sortwell
