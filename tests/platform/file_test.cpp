// The system calls behind the platform layer, run on a real drive of whichever system the
// tests were built for: path forms and stored bytes, reading an open file (also past the
// cache), placing without replacing, file times, folder listings and paths longer than
// Windows' old 260-character limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "base/windows_text.h"
#include "platform/file.h"
#include "platform/folder_scan.h"
#include "platform/platform.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// A folder path more than 300 characters long below `root`, made folder by folder in the long
// form (the plain form's calls stop at 260 characters on Windows).
fs::path deep_folder(const fs::path& root) {
  // Each pass appends a name of 65 bytes (9 for the prefix, 50 x's, the dash and the 5 trailing
  // bytes), so six levels add about 390 bytes below the root, past the 300 that the long-path test
  // asserts.
  fs::path folder = root;
  for (int i = 0; i < 6; ++i) {
    folder /= path_of_bytes("folder-" + std::to_string(i) + "-" + std::string(50, 'x') +
                            "-\xC3\xA9t\xC3\xA9");
    // Levels are made in order because each parent must exist before its child, and each goes
    // through long_path so that creation keeps working once the path is past 260 characters.
    fs::create_directory(long_path(folder));
  }
  return folder;
}

// NewFile::create refuses an existing path by throwing, as the placing test shows, so this helper
// only writes files that are not yet there.
void write_new(const fs::path& path, std::string_view bytes) {
  NewFile file = NewFile::create(path);
  file.write(bytes.data(), bytes.size());
  file.finish();
}

// The buffer is sized to the request and then cut to the count read_at returns, so a read near or
// past the end gives fewer bytes: 100 asked at size minus 5 gives 5, and any offset past the end
// gives an empty string.
std::string read_all(const File& file, std::int64_t offset, std::size_t length) {
  std::string out(length, '\0');
  out.resize(file.read_at(offset, out.data(), length));
  return out;
}

TEST(WindowsText, Wtf8KeepsEveryUtf16NameApartAndComesBackUnchanged) {
  struct Case {
    const char* what;
    std::u16string name;
    std::string bytes;
  } cases[] = {
      {"ascii", u"IMG_0001.JPG", "IMG_0001.JPG"},
      {"accents and CJK", u"\u00E9t\u00E9 \u5199\u771F",
       "\xC3\xA9t\xC3\xA9 \xE5\x86\x99\xE7\x9C\x9F"},
      {"a pair is one character", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"lone high surrogate", std::u16string(u"a") + char16_t(0xD83D) + u"b",
       "a\xED\xA0\xBD"
       "b"},
      {"lone low surrogate", std::u16string(u"a") + char16_t(0xDE00), "a\xED\xB8\x80"},
      {"low before high is two lone ones", std::u16string{char16_t(0xDE00), char16_t(0xD83D)},
       "\xED\xB8\x80\xED\xA0\xBD"},
  };
  // Each case is checked both ways, and lone surrogates get a three-byte form of their own instead
  // of being refused, so no two UTF-16 names share a byte form.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(wtf8_of_utf16(c.name), c.bytes);
    EXPECT_EQ(utf16_of_wtf8(c.bytes), c.name);
  }
  // Bytes from another system that are not WTF-8 stay apart from each other and from the pair
  // that a joined surrogate pair written as six bytes would seem to be.
  std::u16string a = utf16_of_wtf8("caf\xE9"), b = utf16_of_wtf8("caf\xE8");
  // Only that the results differ is checked, not what they are.
  EXPECT_NE(a, b);
  EXPECT_NE(utf16_of_wtf8("\xED\xA0\xBD\xED\xB8\x80"), u"\U0001F600");
}

TEST(WindowsText, FileTimesConvertBothWaysAroundAndBefore1970) {
  // Every value is a whole number of 100 ns ticks (the last is one day before 1970), so the round
  // trip must be exact with no rounding.
  for (std::int64_t ns : {std::int64_t{0}, std::int64_t{1'700'000'000'123'456'700},
                          std::int64_t{-86'400'000'000'000}}) {
    SCOPED_TRACE(ns);
    EXPECT_EQ(windows_time_to_ns(ns_to_windows_time(ns)), ns);
  }
  EXPECT_EQ(ns_to_windows_time(0), WINDOWS_EPOCH_TICKS);
  // Below a tick rounds down, before 1970 as after.
  EXPECT_EQ(ns_to_windows_time(-1), WINDOWS_EPOCH_TICKS - 1);
  // 199 ns is less than two ticks and floors to one, just as -1 ns floors to minus one tick.
  EXPECT_EQ(ns_to_windows_time(199), WINDOWS_EPOCH_TICKS + 1);
}

TEST(PathBytes, RoundTripNamesOfEveryKindThisSystemAllows) {
  std::vector<std::string> names = {"plain.jpg", "\xC3\xA9t\xC3\xA9.jpg",
                                    "\xE5\x86\x99\xE7\x9C\x9F.png", "\xF0\x9F\x98\x80.mov"};
  // Only the last name depends on the system, and it is the one the drive may refuse.
  if (CURRENT_OS == Os::windows)
    names.push_back("lone\xED\xA0\xBD.jpg");  // a name Windows allows, UTF-16 with half a pair
  else
    names.push_back("caf\xE9.jpg");  // Latin-1 bytes, as old drives wrote them
  TempFolder temp;
  std::vector<std::string> made;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    fs::path path = temp.path() / path_of_bytes(name);
    // The bytes must come back from the path alone, before anything is written.
    EXPECT_EQ(path_bytes(path.filename()), name);
    try {
      write_new(path, name);
    } catch (const fs::filesystem_error& error) {
      // Wine keeps names as UTF-8 on a Linux drive and so cannot take half a UTF-16 pair; the
      // refusal must still come as the file-system error it is.
      EXPECT_FALSE(is_valid_utf8(name)) << error.what();
      // A refused name stays out of `made`, so the listing is compared only with files that exist.
      continue;
    }
    made.push_back(name);
    EXPECT_EQ(read_all(File::open(path), 0, 100), name);
  }
  std::vector<std::string> listed;
  for (const ScannedEntry& entry : scan_folder(temp.path(), ScanSizes::no))
    listed.push_back(entry.name);
  std::sort(listed.begin(), listed.end());
  std::sort(made.begin(), made.end());
  EXPECT_EQ(listed, made);
  // At most one name may be refused, which can only be the system-dependent last one.
  EXPECT_GE(made.size(), names.size() - 1);
}

TEST(LongPath, FullLongFormOnWindowsAndThePathItselfElsewhere) {
  // Off Windows the path is returned as given, a relative one too.
  if (CURRENT_OS != Os::windows) {
    EXPECT_EQ(long_path("relative/a.jpg"), fs::path("relative/a.jpg"));
    EXPECT_EQ(long_path("/photos/a.jpg"), fs::path("/photos/a.jpg"));
    return;
  }
  struct Case {
    const char* given;
    const char* long_form;
  } cases[] = {
      {"C:\\Photos\\a.jpg", "\\\\?\\C:\\Photos\\a.jpg"},
      {"C:/Photos/a.jpg", "\\\\?\\C:\\Photos\\a.jpg"},
      {"C:\\Photos\\..\\Photos\\.\\a.jpg", "\\\\?\\C:\\Photos\\a.jpg"},
      {"C:\\Photos\\", "\\\\?\\C:\\Photos\\"},
      {"\\\\?\\C:\\Photos", "\\\\?\\C:\\Photos"},
      {"\\\\server\\share\\a.jpg", "\\\\?\\UNC\\server\\share\\a.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(path_bytes(long_path(c.given)), c.long_form);
  }
  // A relative path is made full from the current folder.
  EXPECT_EQ(long_path("a.jpg"), long_path(fs::current_path() / "a.jpg"));
}

TEST(File, ReadsAtAnyOffsetFromTheCacheAndPastIt) {
  TempFolder temp;
  // Longer than one uncached block, with bytes that tell their offset.
  std::string data(3 * 1024 * 1024 + 123, '\0');
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  write_new(temp / "data.bin", data);
  File file = File::open(temp / "data.bin");
  EXPECT_TRUE(file.status().is_regular);
  EXPECT_EQ(file.status().size, data.size());
  struct Read {
    std::int64_t offset;
    std::size_t length;
  } reads[] = {{0, 10},
               {4095, 2},
               {1'048'575, 5000},
               {3, 2 * 1024 * 1024},
               {static_cast<std::int64_t>(data.size()) - 5, 100},
               {static_cast<std::int64_t>(data.size()) + 10, 10}};
  // The first pass can be served from the cache; the second writes the data out and drops the
  // cached pages first, so the same reads must reach the drive.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      file.write_out();
      file.drop_cached();
    }
    for (const Read& read : reads) {
      SCOPED_TRACE(std::to_string(pass) + " at " + std::to_string(read.offset));
      // Past the end the expected result is empty, because substr would throw there; below it,
      // substr clamps the length the way read_at must, so a read 5 bytes before the end expects 5.
      std::string expected = static_cast<std::size_t>(read.offset) >= data.size()
                                 ? std::string()
                                 : data.substr(static_cast<std::size_t>(read.offset), read.length);
      EXPECT_EQ(read_all(file, read.offset, read.length), expected);
    }
  }
}

TEST(File, StatusOfTheOpenFileTheListingAndThePathAgree) {
  TempFolder temp;
  write_new(temp / "a.jpg", "abc");
  std::error_code error;
  // The modification time has a 700 ns tail, a whole number of ticks, so it must come back exactly
  // from the open file; the change time is only required to be set.
  set_file_times(temp / "a.jpg", 1'500'000'000'000'000'000, 1'400'000'000'123'456'700, error);
  ASSERT_FALSE(error) << error.message();
  File file = File::open(temp / "a.jpg");
  EXPECT_EQ(file.status().mtime_ns, 1'400'000'000'123'456'700);
  EXPECT_NE(file.status().ctime_ns, 0);
  std::vector<ScannedEntry> entries = scan_folder(temp.path(), ScanSizes::yes);
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_TRUE(entries[0].status);
  // The listing, the open handle and the path's own status must all describe the same version of
  // the file.
  EXPECT_TRUE(same_version(*entries[0].status, file.status()));
  EXPECT_TRUE(same_version(link_status(temp / "a.jpg"), file.status()));
  EXPECT_EQ(entries[0].status->size, 3u);
}

TEST(Placing, RenameAndHardLinkNeverReplaceAnExistingFile) {
  TempFolder temp;
  write_new(temp / "new", "new");
  write_new(temp / "kept", "kept");
  std::error_code error;
  // Both calls report file_exists through `error` rather than throwing, and the check of "kept"
  // below shows that its contents were left alone.
  rename_no_replace(temp / "new", temp / "kept", error);
  EXPECT_EQ(error, std::errc::file_exists);
  make_hard_link(temp / "new", temp / "kept", error);
  EXPECT_EQ(error, std::errc::file_exists);
  EXPECT_EQ(read_all(File::open(temp / "kept"), 0, 10), "kept");

  // After a hard link to "new", renaming "new" away leaves two names for the same bytes and none
  // at the old one.
  make_hard_link(temp / "new", temp / "linked", error);
  EXPECT_FALSE(error) << error.message();
  rename_no_replace(temp / "new", temp / "moved", error);
  EXPECT_FALSE(error) << error.message();
  EXPECT_FALSE(link_status(temp / "new").exists);
  EXPECT_EQ(read_all(File::open(temp / "linked"), 0, 10), "new");
  EXPECT_EQ(read_all(File::open(temp / "moved"), 0, 10), "new");

  // `fresh` stays alive while a second create targets the same path, which must throw because the
  // path already exists.
  NewFile fresh = NewFile::create(temp / "fresh");
  EXPECT_THROW(NewFile::create(temp / "fresh"), fs::filesystem_error);
}

TEST(LongPath, FilesBeyond260CharactersAreMadeReadListedAndPlaced) {
  TempFolder temp;
  fs::path folder = deep_folder(temp.path());
  // Without this check the test could pass with a path that never reached the limit.
  ASSERT_GT(path_bytes(folder).size(), 300u);
  fs::path file = folder / path_of_bytes("\xE5\x86\x99\xE7\x9C\x9F.jpg");
  write_new(file, "long");
  EXPECT_EQ(read_all(File::open(file), 0, 10), "long");
  EXPECT_EQ(link_status(file).size, 4u);
  std::vector<ScannedEntry> entries = scan_folder(folder, ScanSizes::yes);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "\xE5\x86\x99\xE7\x9C\x9F.jpg");
  std::error_code error;
  rename_no_replace(file, folder / "placed.jpg", error);
  EXPECT_FALSE(error) << error.message();
  copy_file_contents(folder / "placed.jpg", folder / "copy.jpg");
  EXPECT_EQ(read_all(File::open(folder / "copy.jpg"), 0, 10), "long");
  EXPECT_GT(free_space(folder), 0u);
  EXPECT_GT(reported_allocation_unit(folder), 0u);
  EXPECT_FALSE(write_probe(folder));
}

TEST(Folders, ListingTellsFoldersFromFilesAndNeverFollowsLinks) {
  TempFolder temp;
  fs::create_directory(temp / "sub");
  write_new(temp / "sub" / "inside.jpg", "x");
  write_new(temp / "a.jpg", "abc");
  std::error_code error;
  fs::create_directory_symlink(temp / "sub", temp / "to-sub", error);
  const bool links = !error;  // Windows allows links only with the right to make them
  if (links) fs::create_symlink(temp / "a.jpg", temp / "to-a", error);
  // Links are sorted by what they point at but are never followed: the folder link is listed among
  // folders and the file link among files, and both still report is_link.
  FolderEntries entries = list_folder(temp.path());
  std::sort(entries.folders.begin(), entries.folders.end());
  std::sort(entries.files.begin(), entries.files.end());
  if (links) {
    EXPECT_EQ(entries.folders, (std::vector<std::string>{"sub", "to-sub"}));
    EXPECT_EQ(entries.files, (std::vector<std::string>{"a.jpg", "to-a"}));
    EXPECT_TRUE(File::open_no_follow(temp / "to-a").is_link);
    EXPECT_TRUE(link_status(temp / "to-sub").is_link);
    // Only followed_status goes through the link, to the folder behind it.
    EXPECT_TRUE(followed_status(temp / "to-sub", error).is_folder);
  } else {
    EXPECT_EQ(entries.folders, (std::vector<std::string>{"sub"}));
    EXPECT_EQ(entries.files, (std::vector<std::string>{"a.jpg"}));
  }
  // A missing folder throws instead of giving an empty listing.
  EXPECT_THROW(scan_folder(temp / "missing", ScanSizes::no), fs::filesystem_error);
}

TEST(Folders, EmptinessIsToldByAFolderOfFilesOrFoldersAndAMissingOneThrows) {
  TempFolder temp;
  fs::create_directory(temp / "empty");
  fs::create_directory(temp / "holds-folder");
  fs::create_directory(temp / "holds-folder" / "inner");
  fs::create_directory(temp / "holds-file");
  write_new(temp / "holds-file" / "a.jpg", "x");
  EXPECT_TRUE(folder_is_empty(temp / "empty"));
  // A folder that holds only an empty folder still counts as not empty.
  EXPECT_FALSE(folder_is_empty(temp / "holds-folder"));
  EXPECT_FALSE(folder_is_empty(temp / "holds-file"));
  EXPECT_THROW(folder_is_empty(temp / "missing"), fs::filesystem_error);
}

}  // namespace
}  // namespace sortwell
