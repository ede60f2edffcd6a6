#include "store/kept_index.h"

#include <gtest/gtest.h>

#include <set>

#include "base/errors.h"
#include "base/text.h"
#include "platform/file.h"
#include "platform/fingerprint.h"
#include "platform/platform.h"
#include "store/clean_walk.h"
#include "store/kept_table.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::write_file;

std::vector<std::string> columns_of(Database& db) {
  std::vector<std::string> names;
  Statement info = db.prepare("PRAGMA table_info(kept)");
  while (info.step()) names.push_back(info.column_text(1));
  return names;
}

TEST(OpenRealIndex, AddsTheNewerColumnsAndKeepsOldRows) {
  TempFolder temp;
  fs::path path = temp / "sortwell_index.sqlite";
  {
    Database old(path.string());
    old.exec(
        "CREATE TABLE kept (sha256 TEXT PRIMARY KEY, size INTEGER NOT NULL, source TEXT NOT NULL,"
        " destination TEXT NOT NULL)");
    old.exec("INSERT INTO kept VALUES ('aa', 3, '/src/a.jpg', 'Photos/a.jpg')");
  }
  auto db = open_real_index(path);
  EXPECT_EQ(columns_of(*db),
            (std::vector<std::string>{"sha256", "size", "source", "destination", "checked_run",
                                      "kept_size", "kept_mtime_ns"}));
  EXPECT_EQ(db->scalar("PRAGMA user_version"), SCHEMA_VERSION);
  EXPECT_EQ(db->scalar("SELECT count(*) FROM look"), 0);
  KeptTable index(*db);
  auto row = index.find("aa");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->destination, "Photos/a.jpg");
  EXPECT_FALSE(row->checked_run);
}

TEST(OpenRealIndex, SecondOpenerIsToldTheFolderIsInUse) {
  TempFolder temp;
  fs::path path = temp / "sortwell_index.sqlite";
  auto first = open_real_index(path);
  try {
    open_real_index(path);
    FAIL() << "second open succeeded";
  } catch (const RunAborted& error) {
    EXPECT_STREQ(error.what(), IN_USE_MESSAGE);
  }
  try {
    TempFolder private_folder;
    open_dry_run_index(path, private_folder.path());
    FAIL() << "dry run copied a locked index";
  } catch (const RunAborted& error) {
    EXPECT_STREQ(error.what(), IN_USE_MESSAGE);
  }
  first.reset();
  EXPECT_NO_THROW(open_real_index(path));  // the lock goes with the connection
}

TEST(OpenDryRunIndex, WorksOnAPrivateCopyAndLeavesTheRealFileAlone) {
  TempFolder clean, private_folder;
  fs::path path = clean / "sortwell_index.sqlite";
  // No index yet: an empty private one, and no file made in the Clean folder.
  {
    auto copy = open_dry_run_index(path, private_folder.path());
    EXPECT_EQ(copy->scalar("SELECT count(*) FROM kept"), 0);
  }
  EXPECT_FALSE(fs::exists(path));

  {
    auto real = open_real_index(path);
    KeptTable seeded(*real);
    seeded.register_kept("bb", 5, "/s/b.jpg", "Photos/b.jpg", "run1", 5, 7);
    seeded.commit();
  }
  auto before = fs::last_write_time(path);
  TempFolder second_private;
  auto copy = open_dry_run_index(path, second_private.path());
  KeptTable index(*copy);
  ASSERT_TRUE(index.find("bb"));
  index.register_kept("cc", 1, "/s/c.jpg", "Photos/c.jpg", "run2", std::nullopt, std::nullopt);
  index.reserve("/clean/Photos/c.jpg");
  EXPECT_TRUE(index.is_reserved("/clean/Photos/c.jpg"));
  EXPECT_EQ(fs::last_write_time(path), before);
  auto real = open_real_index(path);
  EXPECT_FALSE(KeptTable(*real).find("cc"));
}

// The checks before and at the start of a run read an unchanged index through once; a change,
// even one that keeps its size and modification time, is checked again.
TEST(CleanFolderRefusal, ChecksAnIndexAgainOnceItChanged) {
  TempFolder clean;
  fs::path path = clean / "Reports" / INDEX_NAME;
  fs::create_directories(path.parent_path());
  {
    auto db = open_real_index(path);
    KeptTable index(*db);
    for (int i = 0; i < 200; ++i)
      index.register_kept("sha" + std::to_string(i), 5, "/s/" + std::to_string(i) + ".jpg",
                          "Photos/" + std::to_string(i) + ".jpg", "run1", 5, 7);
    index.commit();
  }
  IndexChecks checks;
  EXPECT_FALSE(clean_folder_refusal(clean.path(), checks));
  EXPECT_FALSE(clean_folder_refusal(clean.path(), checks));
  EXPECT_NO_THROW(open_real_index(path, checks));  // found sound, and changed by its opening

  FileStatus before = link_status(path);
  std::string bytes = testing::read_file(path);
  ASSERT_GT(bytes.size(), 3u * 4096);
  std::fill(bytes.begin() + 4096, bytes.begin() + 3 * 4096, '\x5A');  // pages 2 and 3
  write_file(path, bytes);
  std::error_code error;
  set_file_times(path, before.atime_ns, before.mtime_ns, error);
  ASSERT_FALSE(error);
  ASSERT_EQ(link_status(path).size, before.size);
  EXPECT_EQ(clean_folder_refusal(clean.path(), checks), damaged_index_text(clean.path()));
  EXPECT_THROW(open_real_index(path, checks), CannotStart);
}

TEST(CleanPath, RelativeInsideTheCleanFolderAndResolvedAfterAMove) {
  // Full paths of this system: a drive letter before them on Windows.
  const std::string root = CURRENT_OS == Os::windows ? "C:" : "";
  fs::path clean = root + "/media/old/Clean";
  EXPECT_EQ(CleanPath::of(clean, clean / "Photos/2019/2019-07/IMG_5000.HEIC").stored(),
            "Photos/2019/2019-07/IMG_5000.HEIC");
  // The long form the jobs work with on Windows names the same place.
  EXPECT_EQ(CleanPath::of(long_path(clean), long_path(clean / "Photos/2019/a.jpg")).stored(),
            "Photos/2019/a.jpg");
  EXPECT_EQ(CleanPath::of(clean, root + "/elsewhere/a.jpg").stored(),
            shown(root + "/elsewhere/a.jpg"));

  TempFolder moved;
  write_file(moved / "Photos/2019/2019-07/a.jpg", "x");
  EXPECT_EQ(CleanPath("Photos/2019/2019-07/a.jpg").on_drive(moved.path()),
            moved / "Photos/2019/2019-07/a.jpg");
  // Rows of older versions held absolute paths: found again under the moved folder.
  const std::string old_row = root + "/mnt/d/Clean/Photos/2019/2019-07/";
  EXPECT_EQ(CleanPath(old_row + "a.jpg").on_drive(moved.path()),
            moved / "Photos/2019/2019-07/a.jpg");
  EXPECT_EQ(shown(CleanPath(old_row + "gone.jpg").on_drive(moved.path())),
            shown(old_row + "gone.jpg"));

  // The names below the Clean folder, the way the tools list a backup's and the finder's files.
  EXPECT_EQ(CleanPath("Photos/2019/2019-07/a.jpg").inside(moved.path()), "Photos/2019/2019-07/a.jpg");
  EXPECT_EQ(CleanPath(old_row + "a.jpg").inside(moved.path()), "Photos/2019/2019-07/a.jpg");
  EXPECT_EQ(CleanPath(old_row + "gone.jpg").inside(moved.path()), std::nullopt);
  EXPECT_EQ(CleanPath("../Photos/a.jpg").inside(moved.path()), std::nullopt);
}

// Every Clean-folder job walks through one walk: files before subfolders, both in case-folded
// name order, links to folders never entered, housekeeping names passed over unless the job says
// otherwise, and a folder's own name rule for entering it.
TEST(CleanWalk, OneOrderOneRuleForLinksClutterAndFolders) {
  SORTWELL_NEED_LINKS();
  TempFolder clean;
  for (const char* file : {"Photos/2020/b.jpg", "Photos/2020/A.jpg", "Photos/2020/.DS_Store",
                           "Photos/2019/z.jpg", "Photos/top.jpg", "Elsewhere/x.jpg",
                           "Videos/Skipped/v.mp4"})
    write_file(clean / file, "x");
  fs::create_directory_symlink(clean / "Elsewhere", clean / "Photos/2018");
  fs::create_symlink(clean / "Elsewhere/x.jpg", clean / "Photos/link.jpg");

  auto walk_with = [&](CleanWalk walk) {
    std::vector<std::string> seen;
    walk.file = [&](const CleanFile& file) {
      seen.push_back(file.relative + (file.status && file.status->is_link ? " (link)" : ""));
    };
    walk_kept_files(clean.path(), walk);
    return seen;
  };
  EXPECT_EQ(walk_with({}), (std::vector<std::string>{
                               "Photos/link.jpg (link)", "Photos/top.jpg", "Photos/2019/z.jpg",
                               "Photos/2020/A.jpg", "Photos/2020/b.jpg", "Videos/Skipped/v.mp4"}));

  CleanWalk choosy;
  choosy.pass_over = [](const std::string&, const std::string&) { return false; };
  choosy.enter = [](const std::string& at) { return at != "Videos/Skipped"; };
  EXPECT_EQ(walk_with(choosy),
            (std::vector<std::string>{"Photos/link.jpg (link)", "Photos/top.jpg",
                                      "Photos/2019/z.jpg", "Photos/2020/.DS_Store",
                                      "Photos/2020/A.jpg", "Photos/2020/b.jpg"}));
}

TEST(AvailableName, TriesNumberedNamesThenAUuid) {
  TempFolder temp;
  write_file(temp / "photo.jpg", "1");
  write_file(temp / "photo_2.jpg", "2");
  write_file(temp / "README", "r");
  EXPECT_EQ(available_name(temp.path(), "photo.jpg"), temp / "photo_3.jpg");
  EXPECT_EQ(available_name(temp.path(), "README"), temp / "README_2");
  EXPECT_EQ(available_name(temp.path(), "new.jpg"), temp / "new.jpg");

  auto all_numbers_taken = [](const fs::path& p) {
    return p.filename().string().size() < std::string("x_").size() + 32 + 4;
  };
  std::string last = available_name(temp.path(), "x.jpg", all_numbers_taken).filename().string();
  EXPECT_EQ(last.size(), 2u + 32 + 4) << last;
  EXPECT_THROW(available_name(temp.path(), "x.jpg", [](const fs::path&) { return true; }),
               std::runtime_error);
}

TEST(AvailablePair, KeepsTheClipNameFreeToo) {
  TempFolder temp;
  write_file(temp / "IMG_1.MOV", "clip");
  EXPECT_EQ(available_pair(temp.path(), "IMG_1.HEIC", ".MOV"), temp / "IMG_1_2.HEIC");
}

TEST(NameKey, FoldsCaseOnlyWhereTheDriveDoes) {
  fs::path a = "/Clean/Photos/IMG_1.JPG", b = "/Clean/Photos/img_1.jpg";
  EXPECT_EQ(name_key(a, NameCase::folded), name_key(b, NameCase::folded));
  EXPECT_NE(name_key(a, NameCase::kept), name_key(b, NameCase::kept));
  EXPECT_EQ(name_key(fs::path("C:/Clean/IMG_1.JPG"), NameCase::folded, Os::windows),
            "c:\\clean\\img_1.jpg");
  // In a dry run on such a drive, the second of two names differing only in case is numbered.
  TempFolder temp;
  std::set<std::string> reserved;
  auto taken = [&](const fs::path& p) { return reserved.count(name_key(p, NameCase::folded)) > 0; };
  fs::path first = available_name(temp.path(), "IMG_1.JPG", taken);
  reserved.insert(name_key(first, NameCase::folded));
  EXPECT_EQ(available_name(temp.path(), "img_1.jpg", taken).filename(), "img_1_2.jpg");
}

// A drive whose driver stores a second spelling of a name beside the first (ntfs-3g) is played
// by this Linux folder, which does the same.
TEST(DriveNames, WhereNamesFoldASecondSpellingOnTheDriveIsTakenThoughTheDriverWouldStoreIt) {
  TempFolder temp;
  const fs::path month = temp / "Photos/2021/05";
  write_file(month / "IMG_7.JPG", "first");
  write_file(month / "Img_7_2.Jpg", "second");
  DriveNames folded(NameCase::folded), kept(NameCase::kept);
  for (const char* name : {"IMG_7.JPG", "img_7.jpg", "IMG_7_2.JPG", "img_7_2.jpg"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(folded.on_drive(month / name));
  }
  EXPECT_FALSE(folded.on_drive(month / "img_7_3.jpg"));
  EXPECT_FALSE(folded.on_drive(temp / "Photos/2021/06/img_7.jpg"));  // no such folder yet
  EXPECT_TRUE(kept.on_drive(month / "IMG_7.JPG"));
  EXPECT_FALSE(kept.on_drive(month / "img_7.jpg"));
  const auto is_taken = [&](const fs::path& p) { return folded.on_drive(p); };
  EXPECT_EQ(available_name(month, "img_7.jpg", is_taken), month / "img_7_3.jpg");

  // A name placed after its folder was listed is taken in every spelling too.
  write_file(month / "img_7_3.jpg", "third");
  folded.placed(month / "img_7_3.jpg");
  EXPECT_EQ(available_name(month, "Img_7.jpg", is_taken), month / "Img_7_4.jpg");

  // A copy whose index row was lost is found past a name taken by another spelling (asked of
  // the drive alone, that name looks free and ends the search).
  File second = File::open(month / "Img_7_2.Jpg");
  const Fingerprint found = fingerprint(second);
  EXPECT_EQ(copy_already_here(month, "Img_7.Jpg", found, is_taken), month / "Img_7_2.Jpg");
  EXPECT_EQ(copy_already_here(month, "Img_7.Jpg", found), std::nullopt);
  EXPECT_EQ(copy_already_here(month, "Other.Jpg", found, is_taken), std::nullopt);
  // ...and under another spelling of the very name looked for, which this drive's lookups, like
  // ntfs-3g's, do not find by the name asked for.
  EXPECT_EQ(copy_already_here(month, "img_7_2.jpg", found, is_taken), month / "Img_7_2.Jpg");
}

// A copy placed and recorded, as a power cut before the drive's next flush leaves it: the kept
// row reached the index, while the drive may or may not have kept the file's name and bytes.
// The next opening reads each such file back; a confirmed copy is trusted as kept.
TEST(SettlePending, UnconfirmedCopiesAreReadBackAtTheNextStart) {
  const std::string bytes = "the bytes the copy should hold";
  struct Case {
    const char* name;
    std::optional<std::string> on_drive;
    bool confirmed;
    bool kept;
  };
  const Case cases[] = {
      {"whole", bytes, false, true},
      {"name lost", std::nullopt, false, false},
      {"bytes lost", std::string(bytes.size(), '\0'), false, false},
      {"cut short", bytes.substr(0, 9), false, false},
      {"confirmed", std::nullopt, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    fs::path clean = temp / "Clean";
    fs::create_directories(clean / "Reports");
    fs::create_directories(clean / "Photos");
    fs::path index = clean / "Reports" / INDEX_NAME;
    write_file(temp / "original.jpg", bytes);
    const std::string sha = fingerprint(temp / "original.jpg").sha256;
    const auto size = static_cast<std::int64_t>(bytes.size());
    {
      auto db = open_real_index(index);
      KeptTable table(*db);
      table.will_place(sha, bytes.size(), "/src/a.jpg", "Photos/a.jpg", "run1");
      table.will_place("bb", 2, "/src/b.jpg", "Photos/b.jpg", "run1");  // never placed
      table.commit();
      table.placed(sha, bytes.size(), "/src/a.jpg", "Photos/a.jpg", "run1", size, 0);
      if (c.confirmed) {
        table.confirm_placed(sha);
        EXPECT_EQ(db->scalar("SELECT count(*) FROM pending"), 1) << "only the placed copy";
      }
      table.commit();
    }
    if (c.on_drive) write_file(clean / "Photos" / "a.jpg", *c.on_drive);
    auto db = open_real_index(index);
    EXPECT_EQ(KeptTable(*db).find(sha).has_value(), c.kept);
    EXPECT_FALSE(KeptTable(*db).find("bb"));
    EXPECT_EQ(db->scalar("SELECT count(*) FROM pending"), 0);
  }
}

}  // namespace
}  // namespace sortwell
