// Earlier Clean folders met in a source: stored locations as places, the records read from a
// real index (read-only, and while a running job holds it locked), matching files by place,
// size and time, and copy runs over a Clean folder that a real run made and that was moved.
#include "source/earlier_clean.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "base/path_bytes.h"
#include "platform/platform.h"
#include "run/copy_run.h"
#include "store/fingerprint_memory.h"
#include "store/kept_index.h"
#include "store/sqlite.h"
#include "support/run_harness.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_copy;
using testing::RunOutcome;
using testing::snapshot;
using testing::TempFolder;
using testing::write_file;

const std::string CAFE_NFC = "Caf\xC3\xA9.jpg";
const std::string CAFE_NFD = "Cafe\xCC\x81.jpg";

TEST(KeptRelative, FindsThePlaceInRelativeAndAbsoluteLocations) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"Photos/2019/2019-07/IMG_0042.HEIC", "Photos/2019/2019-07/IMG_0042.HEIC"},
      {"D:\\Clean\\Photos\\2019\\2019-07\\IMG_0042.HEIC", "Photos/2019/2019-07/IMG_0042.HEIC"},
      {"/Volumes/Old/Clean/Photos/2019/2019-07/IMG_0042.HEIC", "Photos/2019/2019-07/IMG_0042.HEIC"},
      {"\\\\server\\share\\Clean\\Review\\x.jpg", "Review/x.jpg"},
      {"c:Clean\\Not from my camera\\Screenshots\\s.png", "Not from my camera/Screenshots/s.png"},
      // Cut at the first category name, even the Clean folder's own.
      {"/Volumes/Photos/Photos/2019/a.jpg", "Photos/Photos/2019/a.jpg"},
      {"Music//a.mp3", "Music/a.mp3"},
      {"Other\\notes\\a.txt", "Other/notes/a.txt"},
      {"/Volumes/Old/Clean/Stuff/a.jpg", std::nullopt},
      {"/Volumes/Old/photos/a.jpg", std::nullopt},  // letter case counts
      {"", std::nullopt},
      {"/", std::nullopt},
      {"\\\\", std::nullopt},
  };
  for (const auto& [stored, place] : cases) {
    SCOPED_TRACE(stored);
    EXPECT_EQ(CleanPath(stored).by_text(), place);
  }
}

struct Row {
  std::string sha256;
  std::int64_t size;
  std::string destination;
  std::optional<std::int64_t> kept_size;
  std::optional<std::int64_t> kept_mtime_ns;
};

// An index with the real schema, holding `rows`, closed again.
void write_index(const fs::path& clean, const std::vector<Row>& rows) {
  fs::create_directories(clean / "Reports");
  auto db = connect(clean / "Reports" / INDEX_NAME);
  prepare_schema(*db);
  Statement insert = db->prepare(
      "INSERT OR REPLACE INTO kept (sha256, size, source, destination, checked_run, kept_size, "
      "kept_mtime_ns) VALUES (?, ?, 'src', ?, 'run', ?, ?)");
  for (const Row& row : rows) {
    insert.bind(1, row.sha256).bind(2, row.size).bind(3, row.destination);
    insert.bind(4, row.kept_size).bind(5, row.kept_mtime_ns).run();
  }
}

const std::vector<Row> INDEX_ROWS = {
    {"s1", 10, "Photos/2019/2019-07/a.jpg", 10, 111},
    {"s2", 20, "Photos/Undated/b.jpg", std::nullopt, 222},   // never verified
    {"s3", 30, "Photos/Undated/c.jpg", 30, std::nullopt},    // no verified time
    {"s4", 40, "Photos/Undated/d.jpg", 41, 444},             // verified at another size
    {"s5", 50, "/Volumes/Old/Clean/Videos/e.mov", 50, 555},  // absolute, older versions
    {"s6", 60, "/Volumes/Old/Clean/Stuff/f.jpg", 60, 666},   // no place in it
    {"s7", 70, "Photos/Undated/" + CAFE_NFD, 70, 777},
    {"s8", 80, "Photos\\Undated\\" + CAFE_NFC, 80, 888},  // the same place, later
};

void expect_index_records(const CleanRecords& records) {
  std::map<std::string, std::tuple<std::string, std::uint64_t, std::int64_t>> got;
  for (const auto& [place, record] : records)
    got[place] = {record.sha256, record.size, record.mtime_ns};
  EXPECT_EQ(got, (std::map<std::string, std::tuple<std::string, std::uint64_t, std::int64_t>>{
                     {"Photos/2019/2019-07/a.jpg", {"s1", 10, 111}},
                     {"Videos/e.mov", {"s5", 50, 555}},
                     {"Photos/Undated/" + CAFE_NFC, {"s8", 80, 888}},
                 }));
}

TEST(EarlierCleanRecords, KeepsOnlyVerifiedRowsWithAPlace) {
  TempFolder temp;
  write_index(temp / "Old", INDEX_ROWS);
  expect_index_records(earlier_clean_records(temp / "Old"));
}

TEST(EarlierCleanRecords, ReadsAnIndexThatARunningJobHoldsLocked) {
  TempFolder temp;
  // "?" and "#" in a folder name must not change what the URI file name means.
  fs::path clean = temp / "Old #1? 100%";
  write_index(clean, INDEX_ROWS);
  fs::path index = clean / "Reports" / INDEX_NAME;
  auto held = open_real_index(index);  // exclusive lock, as a real run holds it
  std::string before = read_file(index);
  std::int64_t mtime = link_status(index).mtime_ns;
  expect_index_records(earlier_clean_records(clean));
  EXPECT_EQ(read_file(index), before);
  EXPECT_EQ(link_status(index).mtime_ns, mtime);
}

TEST(EarlierCleanRecords, GivesNoRecordsForAnIndexItCannotRead) {
  TempFolder temp;
  write_file(temp / "Damaged" / "Reports" / INDEX_NAME, std::string(4096, 'x'));
  {
    Database empty((fs::create_directories(temp / "Empty" / "Reports"),
                    (temp / "Empty" / "Reports" / INDEX_NAME).string()));
  }
  fs::create_directories(temp / "Folder" / "Reports" / INDEX_NAME);
  for (const char* name : {"Missing", "Damaged", "Empty", "Folder"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(earlier_clean_records(temp / name).empty());
  }
}

TEST(FromEarlierClean, MatchesUnchangedFilesInTheFirstFolderHoldingThem) {
  std::vector<EarlierClean> cleans = {
      {earlier_clean_prefix("/src/Old"),
       "/src/Old",
       {{"Photos/Undated/" + CAFE_NFC, {"cafe", 5, 1000}},
        {"Photos/Undated/a.jpg", {"a", 3, 2000}},
        {"Inner/Photos/x.jpg", {"outer-x", 1, 1}}}},
      {earlier_clean_prefix("/src/Old/Inner/"),
       "/src/Old/Inner",
       {{"Photos/x.jpg", {"inner-x", 1, 1}}, {"Photos/z.jpg", {"inner-z", 1, 1}}}},
  };
  EXPECT_EQ(cleans[1].prefix, "/src/Old/Inner/");
  struct Case {
    std::string path;
    std::uint64_t size;
    std::int64_t mtime_ns;
    std::optional<std::string> sha256;
  };
  const Case cases[] = {
      {"/src/Old/Photos/Undated/" + CAFE_NFD, 5, 1000, "cafe"},  // decomposed on disk
      {"/src/Old/Photos/Undated/a.jpg", 3, 2000, "a"},
      {"/src/Old/Photos/Undated/a.jpg", 3, 2001, std::nullopt},  // one nanosecond later
      {"/src/Old/Photos/Undated/a.jpg", 4, 2000, std::nullopt},
      {"/src/Old/Photos/Undated/A.jpg", 3, 2000, std::nullopt},
      {"/src/Old/Inner/Photos/x.jpg", 1, 1, "outer-x"},
      {"/src/Old/Inner/Photos/z.jpg", 1, 1, std::nullopt},  // the outer folder decides
      {"/src/Older/Photos/Undated/a.jpg", 3, 2000, std::nullopt},
      {"/elsewhere/Photos/Undated/a.jpg", 3, 2000, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.mtime_ns));
    FileStatus status;
    status.exists = status.is_regular = true;
    status.size = c.size;
    status.mtime_ns = c.mtime_ns;
    std::optional<Fingerprint> found = from_earlier_clean(cleans, c.path, status);
    if (!c.sha256) {
      EXPECT_EQ(found, std::nullopt);
      continue;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (Fingerprint{c.size, "", *c.sha256}));
  }
}

// ---- Copy runs over an earlier Clean folder ----

RunOutcome run(const fs::path& source, const fs::path& clean, Reread reread = Reread::no) {
  return run_copy(source, clean, RunMode::copy, reread);
}

// Where a kept file of this name lies below `clean` (Reports left out).
fs::path kept_path(const fs::path& clean, const std::string& name) {
  for (auto it = fs::recursive_directory_iterator(clean); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->path().filename() == "Reports") it.disable_recursion_pending();
    if (path_bytes(it->path().filename()) == name && it->is_regular_file()) return it->path();
  }
  ADD_FAILURE() << name << " is not kept in " << clean;
  return {};
}

// The paths whose fingerprints a run read and remembered.
std::set<std::string> remembered(const fs::path& clean) {
  Database memory(sqlite_uri(clean / "Reports" / CACHE_NAME, "mode=ro"),
                  Database::Mode::read_only_uri);
  std::set<std::string> paths;
  Statement select = memory.prepare("SELECT path FROM seen");
  while (select.step()) paths.insert(select.column_text(0));
  return paths;
}

// A destination that holds the camera's four photos, and an earlier Clean folder, made by real
// runs, that holds those four and one more.
struct EarlierFixture {
  TempFolder temp;
  fs::path destination = temp / "Destination";
  fs::path old = temp / "Old Clean";

  EarlierFixture() {
    fs::path camera = temp / "camera";
    write_file(camera / "a.jpg", "photo a");
    write_file(camera / "b.jpg", "photo b");
    write_file(camera / "c.jpg", "photo c");
    write_file(camera / path_of_bytes(CAFE_NFD), "photo in a cafe");
    write_file(temp / "more" / "d.jpg", "photo d, only in the earlier Clean folder");
    for (auto [source, clean] :
         {std::pair{camera, destination}, std::pair{camera, old}, std::pair{temp / "more", old}}) {
      RunOutcome made = run(source, clean);
      if (made.done != "Finished") ADD_FAILURE() << "setting up: " << made.done;
    }
  }
};

std::string found_message(const fs::path& folder, int count) {
  return "Found a Clean folder made by this program inside the source: " + shown(folder) +
         ". Its Reports folder is left out, and its files are matched using its own records (" +
         std::to_string(count) +
         " files) instead of being read again. Any that are not already in the destination are "
         "read and copied in full.";
}

TEST(CopyRunOverEarlierClean, MatchesUnchangedFilesFromItsRecordsAndReadsTheRest) {
  EarlierFixture fixture;
  fs::path source = fixture.temp / "source";
  fs::path moved = source / "Old drive" / "Clean";
  fs::create_directories(moved.parent_path());
  fs::rename(fixture.old, moved);  // the whole folder moves; its index stays relative

  fs::path b = kept_path(moved, "b.jpg");
  FileStatus b_status = link_status(b);
  std::error_code error;
  // Changed by the least the drive tells (1 ns here, 100 ns on Windows' NTFS).
  const std::int64_t least = time_unit_ns(b.parent_path());
  set_file_times(b, b_status.atime_ns, b_status.mtime_ns + least, error);
  ASSERT_FALSE(error);
  auto reports_before = snapshot(moved / "Reports");

  RunOutcome out = run(source, fixture.destination);
  ASSERT_EQ(out.done, "Finished");
  EXPECT_TRUE(out.said(found_message(moved, 5)));
  EXPECT_NE(out.summary().find("Files matched using an earlier Clean folder's own records: 3 ("),
            std::string::npos)
      << out.summary();

  // Duplicates: MD5 (column 5) is empty exactly for those matched from the records.
  std::map<std::string, std::string> md5_of;
  for (const auto& row : out.rows("duplicates.csv")) md5_of[row.at(0)] = row.at(4);
  fs::path a = kept_path(moved, "a.jpg"), c = kept_path(moved, "c.jpg"),
           cafe = kept_path(moved, CAFE_NFD), d = kept_path(moved, "d.jpg");
  EXPECT_EQ(md5_of[shown(a)], "");
  EXPECT_EQ(md5_of[shown(c)], "");
  EXPECT_EQ(md5_of[shown(cafe)], "");
  EXPECT_EQ(md5_of[shown(b)].size(), 32u) << "a file changed by " << least << " ns must be read";
  EXPECT_FALSE(md5_of.count(shown(d)));

  // The file the destination lacked was read in full and copied.
  bool d_copied = false;
  for (const auto& row : out.rows("unique_files.csv"))
    if (row.at(0) == shown(d)) {
      d_copied = true;
      EXPECT_EQ(row.at(6).size(), 32u);
      EXPECT_NE(row.at(8).find("copied and verified"), std::string::npos);
      EXPECT_EQ(read_file(row.at(1)), "photo d, only in the earlier Clean folder");
    }
  EXPECT_TRUE(d_copied);
  EXPECT_EQ(remembered(fixture.destination),
            (std::set<std::string>{
                shown(fixture.temp / "camera" / "a.jpg"), shown(fixture.temp / "camera" / "b.jpg"),
                shown(fixture.temp / "camera" / "c.jpg"),
                shown(fixture.temp / "camera" / path_of_bytes(CAFE_NFD)), shown(b), shown(d)}));

  // Nothing of the earlier Clean folder's Reports changed, and nothing was added there.
  EXPECT_EQ(snapshot(moved / "Reports"), reports_before);
}

TEST(CopyRunOverEarlierClean, RecognisesTheSourceItselfUnlessRereading) {
  for (Reread reread : {Reread::no, Reread::yes}) {
    SCOPED_TRACE(reread == Reread::yes ? "re-read" : "records");
    EarlierFixture fixture;
    RunOutcome out = run(fixture.old, fixture.destination, reread);
    ASSERT_EQ(out.done, "Finished");
    bool announced = std::any_of(out.messages.begin(), out.messages.end(), [](const auto& m) {
      return m.starts_with("Found a Clean folder made by this program");
    });
    std::string matched = "Files matched using an earlier Clean folder's own records: ";
    std::vector<std::vector<std::string>> duplicates = out.rows("duplicates.csv");
    EXPECT_EQ(duplicates.size(), 4u);
    if (reread == Reread::no) {
      EXPECT_TRUE(out.said(found_message(fixture.old, 5)));
      EXPECT_NE(out.summary().find(matched + "4 ("), std::string::npos) << out.summary();
      for (const auto& row : duplicates) EXPECT_EQ(row.at(4), "") << row.at(0);
    } else {
      EXPECT_FALSE(announced);
      EXPECT_EQ(out.summary().find(matched), std::string::npos);
      for (const auto& row : duplicates) EXPECT_EQ(row.at(4).size(), 32u) << row.at(0);
    }
    EXPECT_EQ(out.rows("unique_files.csv").size(), 1u);  // d, read and copied either way
  }
}

}  // namespace
}  // namespace sortwell
