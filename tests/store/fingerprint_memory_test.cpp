/*
 * Tests the fingerprint memory, a SQLite table that maps a path key to a fingerprint along with
 * the file's size, modification time and change time. A lookup answers only when all three match a
 * saved row. Remembered rows stay pending until a batch fills, a flush or a close, and a memory
 * opened for re-reading (second argument false) answers from nothing saved. A damaged file is
 * renamed aside under the given tag and a fresh memory is started, whether the damage is met at
 * opening or at a later lookup. A second opener of a held path is refused with RunAborted.
 */
#include "store/fingerprint_memory.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/errors.h"
#include "base/text.h"
#include "store/kept_index.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::write_file;

const Fingerprint ABC{3, "900150983cd24fb0d6963f7d28e17f72",
                      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"};

PathKey key(const char* text) {
  return PathKey(std::string(text));
}

// Fills only the size and the two times that a lookup compares; every other field keeps its
// default.
FileStatus status(std::uint64_t size, std::int64_t mtime_ns, std::int64_t ctime_ns) {
  FileStatus s;
  s.size = size;
  s.mtime_ns = mtime_ns;
  s.ctime_ns = ctime_ns;
  return s;
}

// Names in the folder that begin with `prefix`.
std::vector<std::string> names_beginning(const fs::path& folder, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with(prefix))
      names.push_back(entry.path().filename().string());
  // directory_iterator gives no set order, so the names are sorted to make the first one the same
  // on every run.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FingerprintMemory, RemembersOnlyForTheSameSizeModificationAndChangeTime) {
  TempFolder temp;
  fs::path path = temp / "fingerprint_cache.sqlite";
  {
    FingerprintMemory memory(path, true);
    memory.remember(key("/src/a.jpg"), status(3, 111, 222), ABC);
    // The row is still pending here, so the lookup misses even though size and both times match.
    EXPECT_FALSE(memory.lookup(key("/src/a.jpg"), 3, 111, 222)) << "pending rows are not looked at";
    memory.close();
  }
  // A fresh opening finds the row, which shows that close wrote the pending rows to the file.
  FingerprintMemory memory(path, true);
  EXPECT_EQ(memory.lookup(key("/src/a.jpg"), 3, 111, 222), ABC);
  EXPECT_FALSE(memory.lookup(key("/src/a.jpg"), 3, 112, 222));  // touched
  EXPECT_FALSE(memory.lookup(key("/src/a.jpg"), 4, 111, 222));  // grown
  // Edited in place with its size kept and its modification time put back: the change time
  // still moved.
  EXPECT_FALSE(memory.lookup(key("/src/a.jpg"), 3, 111, 223));
  EXPECT_FALSE(memory.lookup(key("/other/a.jpg"), 3, 111, 222));
  memory.forget(key("/src/a.jpg"));
  EXPECT_FALSE(memory.lookup(key("/src/a.jpg"), 3, 111, 222));
  memory.close();

  // With false, remember and flush still run, but lookup returns nothing even for the row just
  // flushed.
  FingerprintMemory rereading(path, false);
  rereading.remember(key("/src/b.jpg"), status(3, 5, 6), ABC);
  rereading.flush();
  EXPECT_FALSE(rereading.lookup(key("/src/b.jpg"), 3, 5, 6)) << "re-reading uses nothing saved";
}

TEST(FingerprintMemory, RowsOfAnOlderMemoryWithoutChangeTimesMatchNothing) {
  TempFolder temp;
  fs::path path = temp / "fingerprint_cache.sqlite";
  {
    // The older schema has no change-time column. Lookups must miss whatever change time is asked
    // for, 0 included, so a missing value never counts as a match.
    Database old(path.string());
    old.exec(
        "CREATE TABLE seen (path TEXT PRIMARY KEY, size INTEGER, mtime_ns INTEGER, md5 TEXT, "
        "sha256 TEXT)");
    old.exec("INSERT INTO seen VALUES ('/src/a.jpg', 3, 111, '" + ABC.md5 + "', '" + ABC.sha256 +
             "')");
  }
  FingerprintMemory memory(path, true);
  EXPECT_FALSE(memory.lookup(key("/src/a.jpg"), 3, 111, 0));
  EXPECT_FALSE(memory.lookup(key("/src/a.jpg"), 3, 111, 222));
}

TEST(FingerprintMemory, NamesThatShowAlikeAreTwoKeys) {
  TempFolder temp;
  FingerprintMemory memory(temp / "m.sqlite", true);
  // "a\xff.bin" on disk shows as "a\xFF.bin", the literal name of another file.
  fs::path raw = fs::path("/src") / std::string("a\xff.bin");
  fs::path literal = "/src/a\\xFF.bin";
  ASSERT_EQ(shown(raw), shown(literal));
  // path_key keeps the raw byte, so the raw name and the escaped literal name give two separate
  // rows.
  memory.remember(path_key(raw), status(3, 1, 1), ABC);
  memory.flush();
  EXPECT_EQ(memory.lookup(path_key(raw), 3, 1, 1), ABC);
  EXPECT_FALSE(memory.lookup(path_key(literal), 3, 1, 1));
}

TEST(FingerprintMemory, WritesInBatches) {
  TempFolder temp;
  FingerprintMemory memory(temp / "m.sqlite", true);
  // BATCH_ROWS - 1 rows are all still pending, so the table counts 0. The next remember fills the
  // batch and writes every row of it.
  for (std::size_t i = 0; i < FingerprintMemory::BATCH_ROWS - 1; ++i)
    memory.remember(PathKey("/f" + std::to_string(i)), status(1, 1, 1), ABC);
  EXPECT_EQ(memory.database().scalar("SELECT count(*) FROM seen"), 0);
  memory.remember(key("/last"), status(1, 1, 1), ABC);
  EXPECT_EQ(memory.database().scalar("SELECT count(*) FROM seen"),
            static_cast<std::int64_t>(FingerprintMemory::BATCH_ROWS));
}

TEST(FingerprintMemory, DamagedAtOpeningIsSetAsideAndStartedAgain) {
  TempFolder temp;
  fs::path path = temp / "fingerprint_cache.sqlite";
  // 4096 'G' bytes make a file that cannot be opened as a database, and a junk write-ahead log
  // lies beside it.
  write_file(path, std::string(4096, 'G'));
  write_file(temp / "fingerprint_cache.sqlite-wal", "junk");
  std::vector<std::string> said;
  // The third argument becomes the suffix of the set-aside name, and the callback collects each
  // notice shown to the user.
  FingerprintMemory memory(path, true, "20261216_120000_abcdef",
                           [&](const std::string& text) { said.push_back(text); });
  EXPECT_EQ(memory.database().scalar("SELECT count(*) FROM seen"), 0);
  // Kept, under a name a backup copies as a plain file, and never said to be the index.
  EXPECT_EQ(names_beginning(temp.path(), "fingerprint_cache.sqlite.damaged-")[0],
            "fingerprint_cache.sqlite.damaged-20261216_120000_abcdef");
  EXPECT_EQ(testing::read_file(temp / "fingerprint_cache.sqlite.damaged-20261216_120000_abcdef"),
            std::string(4096, 'G'));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("fingerprint memory was damaged"), std::string::npos) << said[0];
  // The notice must not use the word "index", so it is never taken for the kept index.
  EXPECT_EQ(said[0].find("index"), std::string::npos) << said[0];
  // The new memory is held as the old one was.
  EXPECT_THROW(FingerprintMemory(path, true), RunAborted);
}

TEST(FingerprintMemory, DamageMetWhileWorkingStartsANewMemoryAndTheRunGoesOn) {
  TempFolder temp;
  fs::path path = temp / "fingerprint_cache.sqlite";
  {
    FingerprintMemory memory(path, true);
    // 3000 keys, each padded with 40 characters, make the key's index span several leaf pages, so
    // the first leaf is not page 1.
    for (int i = 0; i < 3000; ++i)
      memory.remember(PathKey("/src/photo" + std::to_string(i) + std::string(40, 'x')),
                      status(3, i, i), ABC);
    memory.close();
  }
  // Spoil one leaf page of the key's index: opening (which counts the table's rows) does not
  // read it, the first lookup does.
  std::int64_t page = 0, page_size = 0;
  {
    Database db(path.string());
    page_size = db.scalar("PRAGMA page_size");
    page = db.scalar(
        "SELECT pageno FROM dbstat WHERE name = 'sqlite_autoindex_seen_1' AND pagetype = 'leaf' "
        "ORDER BY pageno LIMIT 1");
  }
  ASSERT_GT(page, 1);
  {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    // SQLite numbers pages from 1, so page n starts at byte (n - 1) * page_size.
    file.seekp((page - 1) * page_size);
    std::string garbage(static_cast<std::size_t>(page_size), '\xA5');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  std::vector<std::string> said;
  FingerprintMemory memory(path, true, "tag", [&](const std::string& t) { said.push_back(t); });
  std::optional<Fingerprint> found;
  // The loop stops at the first lookup that reports damage, so found holds that lookup's answer.
  for (int i = 0; i < 3000 && said.empty(); ++i)
    found =
        memory.lookup(PathKey("/src/photo" + std::to_string(i) + std::string(40, 'x')), 3, i, i);
  ASSERT_EQ(said.size(), 1u) << "no lookup met the damage";
  EXPECT_FALSE(found);
  EXPECT_TRUE(fs::exists(temp / "fingerprint_cache.sqlite.damaged-tag"));
  // After the damage the same object keeps working on a new file, so the run goes on.
  memory.remember(key("/src/new.jpg"), status(3, 1, 1), ABC);
  memory.flush();
  EXPECT_EQ(memory.lookup(key("/src/new.jpg"), 3, 1, 1), ABC);
}

TEST(FingerprintMemory, HeldExclusivelyForTheRun) {
  TempFolder temp;
  fs::path path = temp / "fingerprint_cache.sqlite";
  FingerprintMemory first(path, true);
  try {
    FingerprintMemory second(path, true);
    FAIL() << "second open succeeded";
  } catch (const RunAborted& error) {
    EXPECT_STREQ(error.what(), IN_USE_MESSAGE);
  }
  // An open refused as in use must leave the file in place and never be treated as damage.
  EXPECT_TRUE(fs::exists(path)) << "an in-use memory must never be set aside";
  EXPECT_TRUE(names_beginning(temp.path(), "fingerprint_cache.sqlite.damaged").empty());
}

}  // namespace
}  // namespace sortwell
