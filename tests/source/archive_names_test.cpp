// Archives by name: which names are archives, how an export's parts are grouped, and the names
// the entries of an archive go by.
#include "source/archive_names.h"

#include <gtest/gtest.h>

namespace sortwell {
namespace {

// Each name is checked twice: for its archive format and for whether it is a Takeout export.
// Letter case is ignored, and only the final extension decides, so "takeout.zip.json" and
// "notes.gz" are neither. A bare ".zip" with no stem is no archive at all.
TEST(ArchiveNames, ArchivesAndTakeoutArchivesAreKnownByTheirNames) {
  struct Case {
    std::string name;
    std::optional<ArchiveFormat> format;
    bool takeout;
  } cases[] = {
      {"takeout-20261216T101010Z-001.zip", ArchiveFormat::zip, true},
      {"Takeout-20261216T101010Z-001.TGZ", ArchiveFormat::tar_gzip, true},
      {"takeout-20261216T101010Z-002.tar.gz", ArchiveFormat::tar_gzip, true},
      {"takeout-x.tar", ArchiveFormat::tar, true},
      {"holiday.zip", ArchiveFormat::zip, false},
      {"backup.tar.gz", ArchiveFormat::tar_gzip, false},
      {"takeout-20261216T101010Z-001.jpg", std::nullopt, false},
      {"takeout.zip.json", std::nullopt, false},
      {"notes.gz", std::nullopt, false},
      {".zip", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(archive_format_by_name(c.name), c.format);
    EXPECT_EQ(is_takeout_name(c.name), c.takeout);
  }
}

// Groups keep the order in which each export is first met. "IMG_1.JPG" is no archive and is
// dropped. ".ZIP" joins the ".zip" parts, while ".tgz" parts with the same stem form a separate
// group.
TEST(ArchiveNames, PartsOfOneExportAreGroupedInTheOrderOfTheirNumbers) {
  std::vector<ArchiveExport> exports = group_exports({
      "IMG_1.JPG",
      "takeout-20261216T101010Z-003.zip",
      "takeout-20261216T101010Z-001.zip",
      "photos.zip",
      "takeout-20261216T101010Z-002.ZIP",
      "takeout-20261216T101010Z-001.tgz",  // the same export in another format: its own
      "takeout-20261216T101010Z-002.tgz",
      "takeout-20270101T000000Z-001.zip",  // another export
      "trip-12.zip",                       // two digits are not a part number
      "trip-13.zip",
  });
  // The first group's parts are sorted by part number (001, 002, 003), whatever order they were
  // given in. Names without a part number, such as "photos" and "trip-12", each form a group of
  // one, with the name minus its extension as the group's name.
  EXPECT_EQ(exports, (std::vector<ArchiveExport>{
                         {"takeout-20261216T101010Z",
                          {"takeout-20261216T101010Z-001.zip", "takeout-20261216T101010Z-002.ZIP",
                           "takeout-20261216T101010Z-003.zip"}},
                         {"photos", {"photos.zip"}},
                         {"takeout-20261216T101010Z",
                          {"takeout-20261216T101010Z-001.tgz", "takeout-20261216T101010Z-002.tgz"}},
                         {"takeout-20270101T000000Z", {"takeout-20270101T000000Z-001.zip"}},
                         {"trip-12", {"trip-12.zip"}},
                         {"trip-13", {"trip-13.zip"}},
                     }));
}

// Every stored name must come out as a relative name with no "..", no leading "/" and no NUL byte.
// Backslashes become "/". Names that reduce to nothing become "".
TEST(ArchiveNames, StoredNamesBecomeRelativeNamesThatNeverClimbOut) {
  // A 3000-byte stem is cut to ENTRY_PART_BYTES minus the 4 bytes of ".jpg", so the extension
  // survives and the part stays within ENTRY_PART_BYTES.
  const std::string long_stem(3000, 'x');
  struct Case {
    std::string stored, safe;
  } cases[] = {
      {"Takeout/Google Photos/IMG_1.JPG", "Takeout/Google Photos/IMG_1.JPG"},
      {"../../etc/passwd", "etc/passwd"},
      {"/etc/passwd", "etc/passwd"},
      {"a/./b/../c.jpg", "a/b/c.jpg"},
      {"C:\\Users\\me\\IMG_1.JPG", "C:/Users/me/IMG_1.JPG"},
      {"a//b/", "a/b"},
      {std::string("nul\0byte.jpg", 12), "nul_byte.jpg"},
      {"caf\xE9.jpg", "caf\xE9.jpg"},  // not UTF-8: kept as stored, as a drive keeps it
      {"../", ""},
      {"/", ""},
      {long_stem + ".jpg", std::string(ENTRY_PART_BYTES - 4, 'x') + ".jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.substr(0, 40));
    EXPECT_EQ(safe_entry_name(c.stored), c.safe);
  }
  // Thousands of folders: the file name stays, with the first folders that fit.
  std::string deep;
  // 3000 folders of 7 bytes each make 21000 bytes before the file name, so the result must drop
  // folders from the deep end to fit ENTRY_NAME_BYTES.
  for (int i = 0; i < 3000; ++i) deep += "folder/";
  std::string safe = safe_entry_name(deep + "IMG_1.JPG");
  EXPECT_LE(safe.size(), ENTRY_NAME_BYTES);
  EXPECT_TRUE(safe.starts_with("folder/folder/"));
  EXPECT_TRUE(safe.ends_with("/IMG_1.JPG"));
}

// One EntryNames keeps every name it has given, so any later clash gets a numbered suffix placed
// before the extension.
TEST(ArchiveNames, EachEntryOfAnArchiveGetsANameOfItsOwn) {
  EntryNames names;
  std::vector<std::string> given;
  for (const char* stored :
       {"a/IMG.jpg", "a/IMG.jpg", "a/IMG (2).jpg", "a/IMG.jpg", "b/IMG.jpg", "/", "../", "noext",
        "noext"})
    given.push_back(names.add(stored));
  // Traced: the second "a/IMG.jpg" takes "(2)". The stored "a/IMG (2).jpg" is then already taken,
  // so it becomes "(2) (2)". The third "a/IMG.jpg" skips the taken "(2)" and gets "(3)". "/" and
  // "../" are empty and become "unnamed", then "unnamed (2)". A name with no extension gets its
  // suffix at the end.
  EXPECT_EQ(given, (std::vector<std::string>{"a/IMG.jpg", "a/IMG (2).jpg", "a/IMG (2) (2).jpg",
                                             "a/IMG (3).jpg", "b/IMG.jpg", "unnamed",
                                             "unnamed (2)", "noext", "noext (2)"}));
}

}  // namespace
}  // namespace sortwell
