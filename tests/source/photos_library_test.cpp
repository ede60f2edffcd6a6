// Apple Photos libraries: reading real names from a private copy of a real SQLite database
// (with rows still in its write-ahead log), naming files safely, and a copy run over a library.
#include "source/photos_library.h"

#include "media/sorting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "base/clock.h"
#include "base/names.h"
#include "base/text.h"
#include "base/unicode.h"
#include "platform/fingerprint.h"
#include "platform/platform.h"
#include "run/copy_run.h"
#include "store/placement.h"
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

// Tests how an Apple Photos library's database is read to map each internal UUID-named original to
// its real name, how that name becomes a single usable file name, and how a copy run treats a
// source that holds one readable and one unreadable library. LibraryDatabase builds a WAL-mode
// database whose rows exist only in its log, then copies it into a library folder.
// read_library_names and PhotoLibraries::open_library read it through a work area that must end up
// with no leftover database copies. The copy run then looks up each file with real_name. The U
// constants are distinct five-group hex stems used as internal file names.
constexpr const char* U1 = "0A1B2C3D-4E5F-6789-ABCD-EF0123456789";
constexpr const char* U2 = "11111111-2222-3333-4444-555555555555";
constexpr const char* U3 = "66666666-7777-8888-9999-AAAAAAAAAAAA";
constexpr const char* U4 = "BBBBBBBB-CCCC-DDDD-EEEE-FFFFFFFFFFFF";
constexpr const char* U5 = "12345678-90AB-CDEF-1234-567890ABCDEF";
constexpr const char* U6 = "FEDCBA98-7654-3210-FEDC-BA9876543210";
constexpr const char* U7 = "00000000-1111-2222-3333-444444444444";
constexpr const char* U8 = "AAAAAAAA-0000-1111-2222-333333333333";
constexpr const char* U9 = "CCCCCCCC-0000-1111-2222-333333333333";

// ZASSET with ZTRASHEDSTATE (current Photos), or ZGENERICASSET without it (older Photos).
enum class Layout { current, older };

// A library's database, written in WAL mode in a scratch folder and copied into the library
// while its writer is still open, so that the rows lie only in "Photos.sqlite-wal": a reader
// that left the log behind would find the tables but no rows.
class LibraryDatabase {
 public:
  // folder_ is declared before db_, so it is set first, and made_in creates the scratch folder
  // before the database file is opened in it.
  LibraryDatabase(const fs::path& scratch, Layout layout)
      : folder_(scratch), db_(made_in(scratch)) {
    // WAL mode sends every later write to Photos.sqlite-wal instead of the main file.
    db_.exec("PRAGMA journal_mode=WAL");
    // With automatic checkpoints off, rows inserted later are never merged into Photos.sqlite,
    // however many there are (1,234 in one test).
    db_.exec("PRAGMA wal_autocheckpoint=0");
    assets_ = layout == Layout::current ? "ZASSET" : "ZGENERICASSET";
    // Only the current layout gets ZTRASHEDSTATE, so an older-layout database has no way to mark
    // an asset deleted.
    db_.exec("CREATE TABLE " + assets_ + " (Z_PK INTEGER PRIMARY KEY, ZDIRECTORY, ZFILENAME" +
             (layout == Layout::current ? ", ZTRASHEDSTATE INTEGER" : "") + ")");
    // ZASSET in this table holds the asset's Z_PK, which is how an asset is paired with its
    // attributes row.
    db_.exec(
        "CREATE TABLE ZADDITIONALASSETATTRIBUTES (Z_PK INTEGER PRIMARY KEY, ZASSET INTEGER, "
        "ZORIGINALFILENAME)");
    // Moves both table definitions into the main file and empties the log, so the main file has
    // tables but no rows and every row added later lives only in the log.
    db_.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    // Set after the tables exist; add reads it to decide whether to bind a third value.
    trash_ = layout == Layout::current;
  }

  // One asset; `real` absent leaves out its attributes row (the left join gives NULL).
  void add(const std::string& directory, const std::string& internal,
           const std::optional<std::string>& real, bool trashed = false) {
    // The column list must match the table the constructor made: three placeholders only where
    // ZTRASHEDSTATE exists.
    std::string columns = trash_ ? "(ZDIRECTORY, ZFILENAME, ZTRASHEDSTATE) VALUES (?, ?, ?)"
                                 : "(ZDIRECTORY, ZFILENAME) VALUES (?, ?)";
    Statement insert = db_.prepare("INSERT INTO " + assets_ + " " + columns);
    insert.bind(1, directory).bind(2, internal);
    // A deleted asset is stored as 1, any other as 0.
    if (trash_) insert.bind(3, std::int64_t{trashed ? 1 : 0});
    insert.run();
    // With no attributes row, the asset's real name reads as NULL.
    if (!real) return;
    Statement attributes = db_.prepare(
        "INSERT INTO ZADDITIONALASSETATTRIBUTES (ZASSET, ZORIGINALFILENAME) VALUES (?, ?)");
    // Z_PK is an INTEGER PRIMARY KEY and so the rowid, which makes the last insert rowid the asset
    // just added; it must be read before the attributes insert replaces it.
    attributes.bind(1, std::int64_t{sqlite3_last_insert_rowid(db_.handle())}).bind(2, *real).run();
  }

  // Raw SQL, for rows add cannot make, such as an integer directory or a non-text name.
  void exec(const std::string& sql) { db_.exec(sql); }
  const std::string& assets() const { return assets_; }

  // Copies the database and its log into `library`/database, as they are at this moment.
  void place_in(const fs::path& library) {
    fs::create_directories(library / "database");
    // SQLite normally checkpoints and deletes the log when the last connection closes, so the copy
    // is taken while db_ is still open to keep the rows in the copied log only.
    for (const char* name : {"Photos.sqlite", "Photos.sqlite-wal"})
      fs::copy_file(folder_ / name, library / "database" / name);
  }

 private:
  // Runs inside db_'s initializer, so the folder exists before the database file is created in it.
  static std::string made_in(const fs::path& folder) {
    fs::create_directories(folder);
    return (folder / "Photos.sqlite").string();
  }

  fs::path folder_;
  Database db_;
  // ZASSET or ZGENERICASSET, chosen by the layout.
  std::string assets_;
  bool trash_ = false;
};

// Lists the entries in the work area whose names begin with LIBRARY_DB_FOLDER, which are database
// copies a read left behind; a work area that does not exist gives an empty list.
std::vector<std::string> leftover_work_folders(const fs::path& work_area) {
  std::vector<std::string> found;
  if (!fs::exists(work_area)) return found;
  for (const auto& entry : fs::directory_iterator(work_area))
    if (entry.path().filename().string().starts_with(LIBRARY_DB_FOLDER))
      found.push_back(entry.path().filename().string());
  return found;
}

// Runs once for each layout. The expected keys are the folded directory and the folded file stem
// without its extension, so "J" with "j.jpg" becomes {"j","j"}.
TEST(ReadLibraryNames, ReadsRowsFromTheLogOfBothLayouts) {
  for (Layout layout : {Layout::current, Layout::older}) {
    SCOPED_TRACE(layout == Layout::current ? "ZASSET" : "ZGENERICASSET");
    TempFolder temp;
    fs::path library = temp / "Pictures.photoslibrary";
    std::string u1 = std::string(U1) + ".heic";
    write_file(library / "originals" / "A" / u1, "one");
    // Files under the scopes folders count as on this computer, just like those under the
    // top-level originals.
    write_file(library / "scopes" / "momentshared" / "originals" / "b" / (std::string(U2) + ".jpg"),
               "two");
    write_file(library / "scopes" / "syndication" / "originals" / "C" / (std::string(U3) + ".mov"),
               "three");
    {
      LibraryDatabase db(temp / "scratch", layout);
      db.add("A", u1, "IMG_0042.HEIC");
      db.add("b", std::string(U2) + ".jpg", "Beach.jpg");
      db.add("C", std::string(U3) + ".mov", "Clip.mov");
      db.add("D", std::string(U4) + ".heic", "Cloud.heic");       // only in iCloud
      db.add("E", std::string(U5) + ".heic", "Gone.heic", true);  // Recently Deleted
      db.add("F", std::string(U6) + ".heic", std::nullopt);       // no attributes row
      // Rows that cannot name a file of the library are passed over and never counted.
      db.add("", "empty-dir.heic", "x.heic");
      // A directory that holds a slash or backslash, or is "..", does not name a single folder, so
      // the row is passed over.
      db.add("x/y", "slash.heic", "x.heic");
      db.add("x\\y", "backslash.heic", "x.heic");
      db.add("..", "dots.heic", "x.heic");
      // An integer directory, a NULL name and a blob name go in through raw SQL, because add binds
      // only text.
      db.exec("INSERT INTO " + db.assets() + " (ZDIRECTORY, ZFILENAME) VALUES (7, 'int.heic')");
      db.exec("INSERT INTO " + db.assets() + " (ZDIRECTORY, ZFILENAME) VALUES ('G', NULL)");
      db.exec("INSERT INTO " + db.assets() + " (ZDIRECTORY, ZFILENAME) VALUES ('G', x'00')");
      // A real name that is not text counts as none.
      db.add("J", "j.jpg", std::nullopt);
      // max(Z_PK) is J's row, the last one inserted, so J gets an attributes row whose name is the
      // integer 5.
      db.exec(
          "INSERT INTO ZADDITIONALASSETATTRIBUTES (ZASSET, ZORIGINALFILENAME) VALUES "
          "((SELECT max(Z_PK) FROM " +
          db.assets() + "), 5)");
      // A later row with the same folded pair replaces the earlier one.
      db.add("h", std::string(U7) + ".jpg", "First.jpg");
      // Folds to the same pair as the row above; Second.jpg wins, and both rows count as
      // iCloud-only because neither file exists.
      db.add("H", std::string(U7) + ".JPG", "Second.jpg");
      // The copy is made inside the block, before the writer closes at the brace.
      db.place_in(library);
    }
    // Taken after the writer is gone, so that any change the read makes to the library, its log
    // included, would show.
    auto before = snapshot(library);

    // The work area is nested and does not exist yet, so the read has to create it.
    fs::path work_area = temp / "Clean" / "Reports" / "_unfinished_copies";
    LibraryRead read = read_library_names(library, work_area);

    // Only the current layout can mark E as trashed; the older layout reports it as not trashed.
    bool current = layout == Layout::current;
    LibraryNames expected = {
        {{"a", fold_case(U1)}, {"IMG_0042.HEIC", false}},
        {{"b", fold_case(U2)}, {"Beach.jpg", false}},
        {{"c", fold_case(U3)}, {"Clip.mov", false}},
        {{"d", fold_case(U4)}, {"Cloud.heic", false}},
        {{"e", fold_case(U5)}, {"Gone.heic", current}},
        {{"f", fold_case(U6)}, {"", false}},
        {{"h", fold_case(U7)}, {"Second.jpg", false}},
        {{"j", "j"}, {"", false}},
    };
    EXPECT_EQ(read.trouble, "");
    ASSERT_EQ(read.names.size(), expected.size());
    for (const auto& [key, entry] : expected) {
      SCOPED_TRACE(key.first + "/" + key.second);
      ASSERT_TRUE(read.names.count(key));
      EXPECT_EQ(read.names.at(key).real_name, entry.real_name);
      EXPECT_EQ(read.names.at(key).trashed, entry.trashed);
    }
    // D, F, J and both H rows have no file; E counts unless its trash state is known.
    EXPECT_EQ(read.icloud_only, current ? 5u : 6u);

    EXPECT_EQ(snapshot(library), before) << "the library was changed";
    // The work area is left in place but holds no database copy afterwards.
    EXPECT_TRUE(fs::is_directory(work_area));
    EXPECT_EQ(leftover_work_folders(work_area), std::vector<std::string>{});
  }
}

// Each case builds a library with one original file. Whatever goes wrong, the read must give no
// names, an iCloud count of zero and no leftover copies.
TEST(ReadLibraryNames, GivesTroubleTextForDatabasesItCannotUse) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& library, const fs::path& scratch)> make;
    std::string trouble;  // "*" for any non-empty text
  };
  const Case cases[] = {
      {"no database: internal names, no message", [](const fs::path&, const fs::path&) {}, ""},
      {"no attributes table",
       [](const fs::path& library, const fs::path&) {
         // The comma operator creates the database folder before the path reaches Database; the
         // connection closes when the lambda returns.
         Database db((fs::create_directories(library / "database"),
                      (library / "database" / "Photos.sqlite").string()));
         db.exec("CREATE TABLE ZASSET (Z_PK INTEGER PRIMARY KEY, ZDIRECTORY, ZFILENAME)");
       },
       UNRECOGNISED_LIBRARY},
      {"no asset table",
       [](const fs::path& library, const fs::path&) {
         Database db((fs::create_directories(library / "database"),
                      (library / "database" / "Photos.sqlite").string()));
         db.exec("CREATE TABLE ZADDITIONALASSETATTRIBUTES (ZASSET, ZORIGINALFILENAME)");
         // ZASSET exists only as a view, and the reader does not accept a view as the asset table.
         db.exec("CREATE VIEW ZASSET AS SELECT 1 AS Z_PK, 'A' AS ZDIRECTORY, 'a.jpg' AS ZFILENAME");
       },
       UNRECOGNISED_LIBRARY},
      {"asset table without ZFILENAME",
       [](const fs::path& library, const fs::path& scratch) {
         LibraryDatabase db(scratch, Layout::current);
         // The expected text is SQLite's own error, naming the column through the alias A used by
         // the reader's query.
         db.exec("ALTER TABLE ZASSET DROP COLUMN ZFILENAME");
         db.place_in(library);
       },
       "no such column: A.ZFILENAME"},
      {"not a database",
       [](const fs::path& library, const fs::path&) {
         // 8192 bytes of 'x' lack the SQLite header, so opening fails with SQLite's own message.
         write_file(library / "database" / "Photos.sqlite", std::string(8192, 'x'));
       },
       "file is not a database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    fs::path library = temp / "Lib.photoslibrary";
    write_file(library / "originals" / "A" / "a.jpg", "a");
    c.make(library, temp / "scratch");
    fs::path work_area = temp / "work";
    LibraryRead read = read_library_names(library, work_area);
    EXPECT_EQ(read.trouble, c.trouble);
    EXPECT_TRUE(read.names.empty());
    EXPECT_EQ(read.icloud_only, 0u);
    EXPECT_EQ(leftover_work_folders(work_area), std::vector<std::string>{});
  }
}

// A plain file sits where the work area should go, so creating the folder fails; this comes out as
// a thrown filesystem_error, not as trouble text.
TEST(ReadLibraryNames, FailsWhenTheWorkFolderCannotBeMade) {
  TempFolder temp;
  fs::path library = temp / "Lib.photoslibrary";
  write_file(library / "database" / "Photos.sqlite", "x");
  write_file(temp / "work", "a file where the work area should be");
  EXPECT_THROW(read_library_names(library, temp / "work"), fs::filesystem_error);
}

TEST(LibraryFileName, MakesTheRealNameSafe) {
  // A 207-byte stem, expected to be cut to 150 bytes.
  const std::string long_stem(207, 'n');
  const std::string cjk = "\xE5\x86\x99";  // one character, three bytes
  std::string cjk_stem;
  // 100 characters, 300 bytes.
  for (int i = 0; i < 100; ++i) cjk_stem += cjk;
  struct Case {
    std::optional<std::string> real;
    std::string disk;
    std::string expected;
  };
  // Device names such as con and LPT9, and nul before a second dot, gain a leading underscore, but
  // console does not. Each of < > : " | * ? becomes an underscore. Leading and trailing spaces,
  // dots, tabs and ideographic spaces are trimmed. A real name that is absent, empty, or left as
  // only an extension gives the on-disk name.
  const Case cases[] = {
      {"IMG_0042.HEIC", "UUID.heic", "IMG_0042.HEIC"},
      {"con.jpg", "UUID.jpg", "_con.jpg"},
      {"LPT9", "UUID.jpg", "_LPT9.jpg"},
      {"nul.tar.jpg", "UUID.jpg", "_nul.tar.jpg"},
      {"console.jpg", "UUID.jpg", "console.jpg"},
      {"photo?.jpg", "UUID.jpg", "photo_.jpg"},
      {"a<b>c:d\"e|f*g.jpg", "UUID.jpg", "a_b_c_d_e_f_g.jpg"},
      {" holiday.jpg. ", "UUID.jpg", "holiday.jpg"},
      {"\xE3\x80\x80wide space.jpg\t", "UUID.jpg", "wide space.jpg"},
      {". . .", "UUID.jpg", "UUID.jpg"},
      {"..jpg", "UUID.jpg", "UUID.jpg"},
      {"", "UUID.jpg", "UUID.jpg"},
      {std::nullopt, "UUID.jpg", "UUID.jpg"},
      {"Holiday.jpg", "UUID.MOV", "Holiday.MOV"},
      {"Holiday", "UUID.MOV", "Holiday.MOV"},
      {"scan.tiff", "UUID.jpg", "scan.tiff"},
      {long_stem + ".jpg", "UUID.jpg", std::string(150, 'n') + ".jpg"},
      {std::string(196, 'n') + ".jpg", "UUID.jpg", std::string(196, 'n') + ".jpg"},
      // Each character here is three bytes: the stem is cut further to fit a file system.
      {cjk_stem + ".jpg", "UUID.jpg", cjk_stem.substr(0, 72 * 3) + ".jpg"},
      {"a." + std::string(300, 'x'), "UUID.dat", "a.dat"},
      {"._IMG_1.jpg", "UUID.jpg", "_._IMG_1.jpg"},
      {".sortwell-1.partial", "UUID.partial", "_.sortwell-1.partial"},
      {"Thumbs.db", "UUID.db", "_Thumbs.db"},
      {std::string("bad\xFF.jpg"), "UUID.jpg", "bad_xFF.jpg"},
  };
  // A real name with no extension, or with the 300-character one, takes the on-disk extension.
  // Holiday.jpg over a .MOV file becomes Holiday.MOV, while scan.tiff over .jpg stays. Names like
  // ._IMG_1.jpg, Thumbs.db and .sortwell-1.partial gain a leading underscore, and a byte that is
  // not UTF-8 becomes "_x" followed by its hex.
  for (const Case& c : cases) {
    // Trace labels are cut to 60 bytes so long names stay readable.
    SCOPED_TRACE(c.real.value_or("(absent)").substr(0, 60));
    EXPECT_EQ(library_file_name(c.real, fs::path("/lib/originals/A") / c.disk), c.expected);
  }
}

TEST(LibraryFileName, NeverGivesMoreOrLessThanOneFileName) {
  // Each name tries to climb out of the folder, hit a device name, exceed the length limit, or
  // carry bytes that are not UTF-8; the explicit length 12 keeps the embedded NUL in one of them.
  const std::vector<std::string> hostile = {
      "../../../../etc/passwd",
      "..\\..\\Windows\\win.ini",
      "/absolute/path.jpg",
      "..",
      ".",
      "...",
      "a/../../b.jpg",
      std::string("nul\0byte.jpg", 12),
      "line\nbreak\r.jpg",
      "COM1.jpg",
      "aux",
      std::string(10'000, 'z') + ".jpg",
      std::string(10'000, '/'),
      "x." + std::string(10'000, 'e'),
      std::string(5'000, '.') + "jpg",
      "\x7F\x80\xC0\xAF.jpg",  // bytes that are not UTF-8, one an overlong "/"
      "\xE2\x80\xAE"
      "gpj.exe",  // right-to-left override
  };
  fs::path folder = "/clean/Photos/Undated";
  for (const auto& real : hostile) {
    // readable_utf8 keeps the trace printable even for raw bytes.
    SCOPED_TRACE(readable_utf8(real.substr(0, 40)));
    std::string name = library_file_name(real, "/lib/originals/0/UUID.jpg");
    // The string_view has length 3 so that the NUL is among the characters searched; a plain C
    // string would stop before it.
    EXPECT_EQ(name.find_first_of(std::string_view("/\\\0", 3)), std::string::npos) << name;
    EXPECT_TRUE(name != "." && name != ".." && !name.empty()) << name;
    EXPECT_FALSE(name.ends_with(".") || name.ends_with(" ")) << name;
    EXPECT_LE(name.size(), MAX_NAME_BYTES);
    EXPECT_TRUE(is_valid_utf8(name)) << name;
    // Joining the name to the folder must neither climb out nor go deeper: the parent has to be
    // exactly the folder.
    EXPECT_EQ((folder / name).parent_path(), folder) << name;
    // The result must never be taken for a housekeeping file.
    EXPECT_FALSE(is_housekeeping(name)) << name;
  }
}

TEST(IsUuidName, AcceptsOnlyTheWholeFiveGroupForm) {
  EXPECT_TRUE(is_uuid_name(U1));
  EXPECT_TRUE(is_uuid_name("abcdef01-2345-6789-abcd-ef0123456789"));
  // Each bad value differs from a good one by a trailing newline, a prefix, an extra digit, a
  // non-hex G, a misplaced hyphen, or by being empty.
  for (std::string bad : {std::string(U1) + "\n", "x" + std::string(U1), std::string(U1) + "0",
                          std::string("0A1B2C3D-4E5F-6789-ABCD-EF012345678G"),
                          std::string("0A1B2C3D4E5F-6789-ABCD-EF0123456789-"), std::string("")})
    EXPECT_FALSE(is_uuid_name(bad)) << bad;
}

// One library, opened the way the copy run opens it.
struct OpenedLibrary {
  // temp is declared first, so it exists before library is built from it.
  TempFolder temp;
  fs::path library = temp / "Pictures.photoslibrary";
  PhotoLibraries libraries;
  // Kept across calls, so every open adds to the same counts.
  LibraryTallies tallies;
  std::vector<std::string> log;

  void open() {
    // Each line the library reports is appended to log in order.
    libraries.open_library(
        library, temp / "staging", [this](const std::string& line) { log.push_back(line); },
        tallies);
  }
  SpecialPlace photos(std::vector<std::string> place) const {
    return {PlaceKind::photos_library, place};
  }
};

TEST(OpenLibrary, CountsAndReportsWhatItFound) {
  OpenedLibrary opened;
  {
    LibraryDatabase db(opened.temp / "scratch", Layout::current);
    // The 1,234 inserts run in one transaction; they all still go only to the log.
    db.exec("BEGIN");
    for (int i = 0; i < 1234; ++i) db.add("A", "cloud-" + std::to_string(i) + ".jpg", "c.jpg");
    db.exec("COMMIT");
    db.place_in(opened.library);
  }
  opened.open();
  // Opening the same library again acts as a second library of the same run.
  opened.open();  // a second library of the same run adds to the tallies
  const std::string found = "Apple Photos library found: " + shown(opened.library) +
                            ". Only its original photos and videos are copied, not its preview "
                            "copies or edited versions. Reading the library's list of file "
                            "names...";
  const std::string icloud =
      "1,234 photos and videos in this library are only in iCloud, not on this computer, so "
      "they cannot be copied. To include them, turn on \"Download Originals to this Mac\" in the "
      "Photos app's iCloud settings, wait for the download to finish, then run again.";
  // Each open gives the found line and then the iCloud line; the count is printed with a thousands
  // separator.
  EXPECT_EQ(opened.log, (std::vector<std::string>{found, icloud, found, icloud}));
  EXPECT_EQ(opened.tallies.photo_libraries, 2u);
  // 2 × 1,234 = 2,468.
  EXPECT_EQ(opened.tallies.icloud_only, 2468u);
}

TEST(OpenLibrary, SaysWhyNamesCouldNotBeRead) {
  OpenedLibrary opened;
  // 4096 bytes of 0x01 are not a SQLite file, so the read returns trouble text.
  write_file(opened.library / "database" / "Photos.sqlite", std::string(4096, '\x01'));
  opened.open();
  // The found line comes first, then the reason line.
  ASSERT_EQ(opened.log.size(), 2u);
  EXPECT_EQ(opened.log[1],
            "Could not read the Photos library's list of file names, so its photos keep Apple's "
            "internal names (file is not a database).");
  // The library is still counted even though its names could not be read.
  EXPECT_EQ(opened.tallies.photo_libraries, 1u);
  // With no names read, a file gets no real name.
  EXPECT_EQ(
      opened.libraries
          .real_name(opened.photos({"originals", "0"}), opened.library / "originals" / "0", "x.jpg")
          .name,
      std::nullopt);
}

TEST(RealName, FindsItemsByFoldedNameAndNumberedVariants) {
  OpenedLibrary opened;
  std::string u1 = U1, u2 = U2, u3 = U3, u4 = U4;
  {
    LibraryDatabase db(opened.temp / "scratch", Layout::current);
    db.add("A", u1 + ".heic", "IMG_0042.HEIC");
    db.add("A", u2 + ".heic", "Deleted.heic", true);
    db.add("A", u3 + ".heic", std::nullopt, true);  // deleted, no real name
    db.add("A", u4 + ".mov", "Holiday.jpg");
    // A stem with a numbered suffix that is not a UUID, to show that the numbered fallback needs a
    // UUID.
    db.add("A", "plain_2.jpg", "Plain.jpg");
    db.place_in(opened.library);
  }
  opened.open();
  fs::path folder = opened.library / "originals" / "A";
  struct Case {
    SpecialPlace where;
    std::string file;
    std::optional<std::string> name;
    bool trashed;
  };
  // Folder and file case are folded. A "<UUID>_<digits>" file takes the UUID's real stem with its
  // own extension, so u1 + "_3.mov" gives IMG_0042.mov, and it inherits the trashed flag. u4.mov,
  // whose real name is Holiday.jpg, gives Holiday.mov.
  const Case cases[] = {
      {opened.photos({"originals", "A"}), u1 + ".heic", "IMG_0042.HEIC", false},
      {opened.photos({"originals", "a"}), fold_case(u1) + ".HEIC", "IMG_0042.HEIC", false},
      {opened.photos({"originals", "A"}), u1 + "_3.mov", "IMG_0042.mov", false},
      {opened.photos({"originals", "A"}), u1 + "_12.JPG", "IMG_0042.JPG", false},
      {opened.photos({"originals", "A"}), u2 + ".heic", "Deleted.heic", true},
      {opened.photos({"originals", "A"}), u2 + "_3.mov", "Deleted.mov", true},
      {opened.photos({"originals", "A"}), u3 + "_3.mov", std::nullopt, true},
      {opened.photos({"originals", "A"}), u4 + ".mov", "Holiday.mov", false},
      // Only "<UUID>_<digits>" falls back to the UUID's entry.
      {opened.photos({"originals", "A"}), u1 + "_x.mov", std::nullopt, false},
      {opened.photos({"originals", "A"}), u1 + "_.mov", std::nullopt, false},
      {opened.photos({"originals", "A"}), "plain_3.jpg", std::nullopt, false},
      {opened.photos({"originals", "B"}), u1 + ".heic", std::nullopt, false},
      // Not two folders below a library, or not in one.
      {opened.photos({"originals"}), u1 + ".heic", std::nullopt, false},
      {SpecialPlace{PlaceKind::mac_library, std::vector<std::string>{"originals", "A"}},
       u1 + ".heic", std::nullopt, false},
      {SpecialPlace{}, u1 + ".heic", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The one-part place gets originals itself and every other place gets originals/A; the B case
    // still passes A's path and misses, so the place's parts choose the entry.
    fs::path in =
        c.where.place && c.where.place->size() == 1 ? opened.library / "originals" : folder;
    RealName real = opened.libraries.real_name(c.where, in, c.file);
    EXPECT_EQ(real.name, c.name);
    EXPECT_EQ(real.trashed, c.trashed);
  }
}

// Kept file name to its path relative to the Clean folder (Reports left out).
std::map<std::string, std::string> kept_files(const fs::path& clean) {
  std::map<std::string, std::string> kept;
  for (auto it = fs::recursive_directory_iterator(clean); it != fs::recursive_directory_iterator();
       ++it) {
    // Reports holds the run's own output; disable_recursion_pending skips everything below it.
    if (it->path().filename() == "Reports") {
      it.disable_recursion_pending();
      continue;
    }
    // Keyed by file name, so two kept files with the same name would show up as one entry.
    if (it->is_regular_file())
      kept[it->path().filename().string()] = it->path().lexically_relative(clean).string();
  }
  return kept;
}

TEST(CopyRunOverLibrary, KeepsOriginalsUnderSafeRealNamesAndLeavesDeletedOnesOut) {
  TempFolder temp;
  fs::path source = temp / "source";
  fs::path library = source / "Pictures.photoslibrary";
  fs::path originals = library / "originals";
  std::string u1 = U1, u2 = U2, u3 = U3, u4 = U4, u5 = U5, u6 = U6, u7 = U7, u8 = U8, u9 = U9;
  write_file(originals / "A" / (u1 + ".heic"), "photo forty-two");
  write_file(originals / "A" / (u1 + "_3.mov"), "its live clip");
  // Still kept, named from U1's entry with its own lowercase extension, so it sits beside
  // IMG_0042.HEIC as IMG_0042.heic.
  write_file(originals / "A" / (u1 + "_2.heic"), "an edit stored beside it");
  write_file(originals / "B" / (u2 + ".MOV"), "a holiday video");
  write_file(library / "scopes" / "momentshared" / "originals" / "C" / (u3 + ".jpg"), "shared");
  write_file(originals / "D" / (u4 + ".heic"), "deleted photo");
  write_file(originals / "D" / (u4 + "_3.mov"), "deleted photo's clip");
  write_file(originals / "E" / (u5 + ".jpg"), "hostile name");
  write_file(originals / "E" / (u6 + ".jpg"), "device name");
  write_file(originals / "E" / (u8 + ".jpg"), "very long name");
  write_file(originals / "E" / (u9 + ".jpg"), "control characters");
  // A derivative under resources, not originals, is not copied.
  write_file(library / "resources" / "derivatives" / "0" / (u1 + "_1_105_c.jpeg"), "preview");
  {
    LibraryDatabase db(temp / "scratch", Layout::current);
    db.add("A", u1 + ".heic", "IMG_0042.HEIC");
    db.add("B", u2 + ".MOV", "Holiday.jpg");
    db.add("C", u3 + ".jpg", "Shared.jpg");
    db.add("D", u4 + ".heic", "Deleted.heic", true);
    // These real names try to climb out of the folder, hit a device name, overflow the name limit,
    // or carry control characters.
    db.add("E", u5 + ".jpg", "../../../../escape/evil.jpg");
    db.add("E", u6 + ".jpg", "con.jpg");
    db.add("E", u8 + ".jpg", std::string(10'000, 'z') + ".jpg");
    db.add("E", u9 + ".jpg", "..\\..\\evil\x01\n.jpg");
    // F has no file: it is the one iCloud-only item of the run.
    db.add("F", u7 + ".jpg", "Cloud.jpg");
    db.place_in(library);
  }
  fs::path broken = source / "Old.photoslibrary";
  // An unreadable library: its original keeps its internal name, and its resources file is not
  // copied.
  write_file(broken / "database" / "Photos.sqlite", std::string(4096, 'x'));
  write_file(broken / "originals" / "0" / (u7 + ".jpg"), "from the unreadable library");
  write_file(broken / "resources" / "x.jpg", "not an original");

  fs::path clean = temp / "Clean";
  fs::create_directories(clean);
  RunOutcome out = run_copy(source, clean);
  ASSERT_EQ(out.done, "Finished");

  std::map<std::string, std::string> kept = kept_files(clean);
  std::set<std::string> names;
  for (const auto& [name, where] : kept) names.insert(name);
  // Separators become underscores, so the ".." pieces stay inside one name, and \x01 and \n each
  // become one underscore. The long name is cut to a 150-byte stem, and u7 keeps its internal name
  // from the unreadable library. Neither deleted D file nor the preview appears.
  EXPECT_EQ(names, (std::set<std::string>{
                       "IMG_0042.HEIC", "IMG_0042.mov", "IMG_0042.heic", "Holiday.MOV",
                       "Shared.jpg", "_con.jpg", ".._.._.._.._escape_evil.jpg",
                       std::string(150, 'z') + ".jpg", ".._.._evil__.jpg", u7 + ".jpg"}))
      << "kept: " << ::testing::PrintToString(kept);
  for (const auto& [name, where] : kept)
    EXPECT_TRUE(where.starts_with("Photos/") || where.starts_with("Videos/")) << where;
  // Nothing was placed beside the Clean folder or the source.
  std::set<std::string> top;
  // Only source, scratch and Clean may sit in temp, so no staging or work folder was made beside
  // them.
  for (const auto& entry : fs::directory_iterator(temp.path()))
    top.insert(entry.path().filename().string());
  EXPECT_EQ(top, (std::set<std::string>{"source", "scratch", "Clean"}));

  std::string skipped = read_file(out.report_folder / "skipped.csv");
  // The deleted photo and its numbered clip are both skipped with LIBRARY_TRASHED, so the clip
  // takes its trash state from its UUID's row.
  for (const auto& file : {originals / "D" / (u4 + ".heic"), originals / "D" / (u4 + "_3.mov")})
    EXPECT_NE(skipped.find(shown(file) + "," + LIBRARY_TRASHED), std::string::npos)
        << shown(file) << "\n"
        << skipped;

  EXPECT_TRUE(
      out.said("Could not read the Photos library's list of file names, so its photos keep Apple's "
               "internal names (file is not a database)."));
  std::string summary = read_file(out.report_folder / "summary.txt");
  // Both libraries are counted, though one could not be read.
  EXPECT_NE(summary.find("Apple Photos libraries found: 2 (only their original photos and "
                         "videos were used)"),
            std::string::npos);
  // Only F in the readable library counts; the unreadable library adds none.
  EXPECT_NE(summary.find("Photos library items only in iCloud, not on this computer (not "
                         "copied): 1"),
            std::string::npos);
  // No database copy remains in the run's work area once it has finished.
  EXPECT_EQ(leftover_work_folders(clean / "Reports" / "_unfinished_copies"),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace sortwell
