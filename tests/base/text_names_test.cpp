// Names, categories and the texts people read.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/errors.h"
#include "base/path_bytes.h"
#include "platform/interrupt.h"
#include "base/names.h"
#include "base/text.h"
#include "base/unicode.h"
#include "platform/platform.h"

namespace sortwell {
namespace {

TEST(Category, GoesByTheLastExtensionInLowerCase) {
  struct Case {
    const char* name;
    const char* kind;
  } cases[] = {
      {"IMG_1.JPG", "Photos"},
      {"clip.MTS", "Videos"},
      {"song.Flac", "Music"},
      {"a.docx", "Documents"},
      {"archive.tar.gz", "Other"},
      {".jpg", "Other"},
      {"photo.", "Other"},
      {"noext", "Other"},
      {"x.heic", "Photos"},
      // Modern formats, the JPEG family and camera raw files are photos.
      {"a.AVIF", "Photos"},
      {"a.HIF", "Photos"},
      {"a.jxl", "Photos"},
      {"a.jpe", "Photos"},
      {"a.MPO", "Photos"},
      {"IMGP0001.PEF", "Photos"},
      {"P1.ORF", "Photos"},
      {"P1.RW2", "Photos"},
      {"DSCF1.RAF", "Photos"},
      {"CRW_1.CRW", "Photos"},
      {"PICT1.MRW", "Photos"},
      {"SDIM1.X3F", "Photos"},
      {"a.3FR", "Photos"},
      {"GOPR1.GPR", "Photos"},
      {"a.IIQ", "Photos"},
      // Web and camcorder videos.
      {"clip.webm", "Videos"},
      {"clip.3G2", "Videos"},
      {"00001.M2T", "Videos"},
      {"MOV001.MOD", "Videos"},
      {"MOV001.TOD", "Videos"},
      {"tape.dv", "Videos"},
      {"VTS_01_1.VOB", "Videos"},
      {"clip.ogv", "Videos"},
      // Near misses stay where they were.
      {"a.raw", "Other"},
      {"a.jxr", "Other"},
      {"a.dvr", "Other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(category_name(category_of(c.name)), std::string(c.kind));
  }
}

TEST(SizeText, UsesUnitsOf1024AndRoundsAfterChoosingTheUnit) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 bytes"},
      {1, "1 bytes"},
      {1023, "1,023 bytes"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1,024.0 KB"},
      {1048576, "1.0 MB"},
      {524288000, "500.0 MB"},
      {1500ull * 1024 * 1024 * 1024 * 1024, "1,500.0 TB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(size_text(c.bytes), c.text);
  }
}

TEST(DurationText, CutsToWholeUnitsAndNeverSingular) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {
      {59.9, "under a minute"}, {60, "1 min"},          {3599, "59 min"},
      {3600, "1 h 0 min"},      {3660, "1 h 1 min"},    {172799, "47 h 59 min"},
      {172800, "2 days 0 h"},   {-5, "under a minute"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(duration_text(c.seconds), c.text);
  }
}

TEST(Cell, GuardsFormulaStartsOnly) {
  EXPECT_EQ(cell("=SUM(A1)"), "'=SUM(A1)");
  EXPECT_EQ(cell("-12"), "'-12");
  EXPECT_EQ(cell("+1"), "'+1");
  EXPECT_EQ(cell("@x"), "'@x");
  EXPECT_EQ(cell("\tx"), "'\tx");
  EXPECT_EQ(cell("\rx"), "'\rx");
  EXPECT_EQ(cell("a=b"), "a=b");
  EXPECT_EQ(cell(""), "");
}

TEST(HtmlEscape, TurnsEveryMarkupCharacterIntoItsReference) {
  EXPECT_EQ(html_escape(R"(a&b<c>d"e'f)"), "a&amp;b&lt;c&gt;d&quot;e&#x27;f");
  EXPECT_EQ(html_escape("&amp;"), "&amp;amp;");  // an escaped name stays the name it was
}

TEST(Shown, EscapesBytesThatAreNotUtf8) {
  // Shown with "/" between names on every system, to look at the names alone.
  EXPECT_EQ(shown(path_of_bytes("/a/caf\xC3\xA9.jpg"), Os::linux), "/a/caf\xC3\xA9.jpg");
  // A name that is not text: Latin-1 bytes on POSIX systems, half a UTF-16 pair on Windows.
  if (CURRENT_OS == Os::windows)
    EXPECT_EQ(shown(path_of_bytes("/a/caf\xED\xA0\xBD.jpg"), Os::linux),
              "/a/caf\\xED\\xA0\\xBD.jpg");
  else
    EXPECT_EQ(shown(path_of_bytes("/a/caf\xE9.jpg"), Os::linux), "/a/caf\\xE9.jpg");
}

// A listed name stays one name below its folder whatever it holds: a ':' from a drive written
// from Linux must not make it a path on another drive (as "folder / name" does on Windows).
TEST(ChildPath, ANameIsOneNameBelowItsFolder) {
  const std::filesystem::path temp = std::filesystem::temp_directory_path() / "Photos";
  for (const std::filesystem::path& folder : {temp, std::filesystem::path(long_path(temp))}) {
    for (const char* name : {"a.jpg", "c:x.jpg", "x:", "caf\xC3\xA9.jpg"}) {
      SCOPED_TRACE(name);
      std::filesystem::path child = child_path(folder, name);
      EXPECT_EQ(child.parent_path(), folder);
      EXPECT_EQ(path_bytes(child.filename()), name);
    }
    EXPECT_EQ(join_names(folder, "Photos/c:x.jpg").parent_path(), child_path(folder, "Photos"));
  }
}

TEST(FoldCase, PlainAsciiFoldsAsUnicodeDoesAndOtherTextFoldsFully) {
  // Every ASCII character alone, and the whole range in one name, against the full folding
  // of the same character with one non-ASCII letter beside it (which takes the Unicode path).
  std::string all;
  for (int c = 1; c < 0x80; ++c) {
    std::string one(1, static_cast<char>(c));
    all += one;
    std::string with_letter = fold_case(one + "\xC3\x89");  // "É"
    EXPECT_EQ(fold_case(one), with_letter.substr(0, with_letter.size() - 2)) << c;
  }
  EXPECT_EQ(fold_case(all).size(), all.size());
  EXPECT_EQ(fold_case("IMG_0001.JPG"), "img_0001.jpg");
  EXPECT_EQ(fold_case("STRASSE"), fold_case("stra\xC3\x9F"
                                            "e"));
  EXPECT_EQ(fold_case("\xC3\x89T\xC3\x89.JPG"), "\xC3\xA9t\xC3\xA9.jpg");
  EXPECT_EQ(fold_case("A\xFF.JPG"), "a\\xff.jpg");
}

TEST(Describe, RemovesLongPathPrefixesAndNamesEmptyErrors) {
  EXPECT_EQ(describe(std::runtime_error("cannot open \\\\?\\C:\\x and \\\\?\\UNC\\srv\\y")),
            "cannot open C:\\x and \\\\srv\\y");
  EXPECT_EQ(describe(RunAborted("")), "RunAborted");
  std::filesystem::filesystem_error missing(
      "Cannot open file", "/no/such", std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(describe(missing), "Cannot open file: No such file or directory [/no/such]");
}

TEST(SuggestDrive, PicksTheFirstSizeWithRoomToGrow) {
  struct Case {
    double gigabytes;
    const char* drive;
  } cases[] = {
      {0, "128 GB"},  {100, "128 GB"}, {300, "500 GB"},  {400, "500 GB"},  {401, "1 TB"},
      {1500, "2 TB"}, {6500, "10 TB"}, {19200, "24 TB"}, {19300, "25 TB"}, {40000, "50 TB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gigabytes);
    EXPECT_EQ(suggest_drive(static_cast<std::uint64_t>(c.gigabytes * 1e9)), c.drive);
  }
}

TEST(IsHousekeeping, KnowsClutterAndOurOwnUnfinishedCopies) {
  for (const char* name : {"Thumbs.db", "DESKTOP.INI", ".DS_Store", "._IMG_1.JPG",
                           ".sortwell-abc.partial", ".review-x"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(is_housekeeping(name));
  }
  for (const char* name : {"thumbs.db.jpg", ".Sortwell-abc.partial", "IMG_1.JPG"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(is_housekeeping(name));
  }
}

TEST(LeftOutByName, NamesSystemFilesFolderSettingsAndEditRecords) {
  struct Case {
    const char* name;
    std::string_view reason;
  } cases[] = {
      {"pagefile.sys", WINDOWS_SYSTEM_FILE},
      {"HIBERFIL.SYS", WINDOWS_SYSTEM_FILE},
      {"swapfile.sys", WINDOWS_SYSTEM_FILE},
      {"Thumbs.db", FOLDER_SETTINGS_FILE},
      {"desktop.ini", FOLDER_SETTINGS_FILE},
      {".ds_store", FOLDER_SETTINGS_FILE},
      {".DS_Store", MAC_FOLDER_SETTINGS},
      {"IMG_0001.AAE", IPHONE_EDIT_RECORD},
      {"IMG_0001.aae", IPHONE_EDIT_RECORD},
      {"IMG_0001.AAE.jpg", ""},
      {"pagefile.sys.bak", ""},
      {"my pagefile.sys", ""},
      {"Thumbs.db.jpg", ""},
      {"._IMG_1.JPG", ""},  // a Mac metadata file, found by its contents
      {"IMG_1.JPG", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(left_out_by_name(c.name), c.reason);
  }
}

// What ends a job passes through a file's step, out of memory included; any other error is
// that file's problem and the job goes on.
TEST(FileStep, OnlyErrorsThatEndTheJobPassThrough) {
  auto step_throwing = [](auto error) {
    std::string problem;
    file_step([&] { throw error; }, [&](const std::exception& e) { problem = e.what(); });
    return problem;
  };
  EXPECT_THROW(step_throwing(RunAborted("drive gone")), RunAborted);
  EXPECT_THROW(step_throwing(CannotStart("damaged")), CannotStart);
  EXPECT_THROW(step_throwing(Interrupted()), Interrupted);
  EXPECT_THROW(step_throwing(std::bad_alloc()), std::bad_alloc);
  EXPECT_EQ(step_throwing(std::runtime_error("unreadable")), "unreadable");
  EXPECT_EQ(step_throwing(CopyMismatch("differs")), "differs");
}

}  // namespace
}  // namespace sortwell
