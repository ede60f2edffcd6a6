#include "store/fingerprint_memory.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "store/kept_index.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::write_file;

const Fingerprint ABC{3, "900150983cd24fb0d6963f7d28e17f72",
                      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"};

TEST(FingerprintMemory, RemembersAcrossRunsOnlyForTheSameSizeAndTime) {
  TempFolder temp;
  fs::path path = temp / "fingerprint_cache.sqlite";
  {
    auto db = open_memory(path);
    FingerprintMemory memory(*db);
    memory.remember("/src/a.jpg", 111, ABC);
    EXPECT_FALSE(memory.lookup("/src/a.jpg", 3, 111)) << "pending rows are not looked at";
    memory.flush();
  }
  auto db = open_memory(path);
  FingerprintMemory memory(*db);
  EXPECT_EQ(memory.lookup("/src/a.jpg", 3, 111), ABC);
  EXPECT_FALSE(memory.lookup("/src/a.jpg", 3, 112));  // touched
  EXPECT_FALSE(memory.lookup("/src/a.jpg", 4, 111));  // grown
  EXPECT_FALSE(memory.lookup("/other/a.jpg", 3, 111));
  EXPECT_EQ(memory.reused_files, 1u);
  EXPECT_EQ(memory.reused_bytes, 3u);
  memory.forget("/src/a.jpg", 3);
  EXPECT_EQ(memory.reused_files, 0u);
  EXPECT_FALSE(memory.lookup("/src/a.jpg", 3, 111));

  FingerprintMemory rereading(*db, false);
  memory.remember("/src/b.jpg", 5, ABC);
  memory.flush();
  EXPECT_FALSE(rereading.lookup("/src/b.jpg", 3, 5));
}

TEST(FingerprintMemory, WritesInBatches) {
  TempFolder temp;
  auto db = open_memory(temp / "m.sqlite");
  FingerprintMemory memory(*db);
  for (std::size_t i = 0; i < FingerprintMemory::BATCH_ROWS - 1; ++i)
    memory.remember("/f" + std::to_string(i), 1, ABC);
  EXPECT_EQ(db->scalar("SELECT count(*) FROM seen"), 0);
  memory.remember("/last", 1, ABC);
  EXPECT_EQ(db->scalar("SELECT count(*) FROM seen"),
            static_cast<std::int64_t>(FingerprintMemory::BATCH_ROWS));
}

TEST(OpenMemory, DamagedFileIsThrownAwayAndRebuilt) {
  TempFolder temp;
  fs::path path = temp / "fingerprint_cache.sqlite";
  write_file(path, std::string(4096, 'G'));
  write_file(temp / "fingerprint_cache.sqlite-wal", "junk");
  auto db = open_memory(path);
  EXPECT_EQ(db->scalar("SELECT count(*) FROM seen"), 0);
}

TEST(OpenMemory, HeldExclusivelyForTheRun) {
  TempFolder temp;
  fs::path path = temp / "fingerprint_cache.sqlite";
  auto first = open_memory(path);
  try {
    open_memory(path);
    FAIL() << "second open succeeded";
  } catch (const RunAborted& error) {
    EXPECT_STREQ(error.what(), IN_USE_MESSAGE);
  }
  EXPECT_TRUE(fs::exists(path)) << "an in-use memory must never be deleted";
}

}  // namespace
}  // namespace sortwell
