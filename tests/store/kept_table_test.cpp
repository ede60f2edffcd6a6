#include "store/kept_table.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "store/kept_index.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// A pass that writes to the table between pages (as the health check does) sees every row
// exactly once, and every write reaches the file, across batch commits that fall mid-page.
TEST(KeptTable, PagedPassWritingBetweenPagesSeesEachRowOnceAndKeepsEveryWrite) {
  TempFolder temp;
  fs::path path = temp / INDEX_NAME;
  constexpr int ROWS = 2 * KeptTable::BATCH_ROWS + 201;
  {
    auto db = open_real_index(path);
    KeptTable table(*db);
    for (int i = 0; i < ROWS; ++i)
      table.register_kept("sha" + std::to_string(i), 10, "/src/" + std::to_string(i),
                          "Photos/" + std::to_string(i) + ".jpg", "run", std::nullopt,
                          std::nullopt);
    table.commit();

    std::map<std::string, int> seen;
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    for (;;) {
      std::vector<PagedRow> page = table.page_after(last, 300);
      if (page.empty()) break;
      for (const PagedRow& row : page) {
        ++seen[row.sha256];
        last = row.id;
        // Every third row cleared, the rest given a verified size and time.
        if (row.id % 3 == 0)
          table.set_verified(row.id, std::nullopt, std::nullopt);
        else
          table.set_verified(row.id, 10, row.id);
      }
    }
    table.commit();
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(ROWS));
    for (const auto& [sha, times] : seen) EXPECT_EQ(times, 1) << sha;
  }
  // Read back through a connection of its own: what was written is on the file.
  Database check(path.string());
  EXPECT_EQ(check.scalar("SELECT count(*) FROM kept WHERE kept_mtime_ns = rowid AND "
                         "kept_size = 10"),
            check.scalar("SELECT count(*) FROM kept WHERE rowid % 3 != 0"));
  EXPECT_EQ(check.scalar("SELECT count(*) FROM kept WHERE kept_size IS NULL"),
            check.scalar("SELECT count(*) FROM kept WHERE rowid % 3 = 0"));
}

TEST(KeptTable, ARowIsFoundByItsPlaceInEitherStoredForm) {
  TempFolder temp;
  auto db = open_real_index(temp / INDEX_NAME);
  KeptTable table(*db);
  table.register_kept("aa", 1, "/src/a.jpg", "Photos/a.jpg", "run", std::nullopt, std::nullopt);
  table.register_kept("bb", 1, "/src/b.jpg", "/old/Clean/Photos/b.jpg", "run", std::nullopt,
                      std::nullopt);
  struct Case {
    std::string stored;
    std::optional<std::string> also;
    bool listed;
  } cases[] = {
      {"Photos/a.jpg", std::nullopt, true},
      {"Photos/b.jpg", "/old/Clean/Photos/b.jpg", true},
      {"Photos/b.jpg", std::nullopt, false},
      {"Photos/c.jpg", "/old/Clean/Photos/c.jpg", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(table.is_listed_at(c.stored, c.also), c.listed);
  }
  EXPECT_EQ(table.totals().files, 2u);
  EXPECT_EQ(table.totals().bytes, 2u);
}

}  // namespace
}  // namespace sortwell
