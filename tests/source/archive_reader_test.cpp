// Archives read in place: every entry's bytes as stored, in zip (zip64 too), tar and gzip-
// compressed tar; damage confined to its entry or, in a cut-short archive, after the entries
// before it; bombs stopped within their bound; hostile names made safe; files that are no
// archive said to be so. The archives are files in a temporary folder, made byte by byte
// (support/made_archive.h) or by the `zip` command where only it makes what is tested.
#include "source/archive_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "platform/file.h"
#include "source/archive_role.h"
#include "source/zip_directory.h"
#include "support/made_archive.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::write_file;
using testing::ZipItem;
using testing::TarItem;

// A seeded mt19937 gives the same bytes on every run. Each char keeps the low byte of a draw, so
// the data barely compresses, and deflated entries stay near their stored size, which keeps cut
// positions predictable.
std::string noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

// What reading an entry gave: its bytes, or its error.
struct Read {
  std::string name;
  EntryType type;
  std::string data;
  std::optional<ArchiveEntryError::Kind> error{};
  std::optional<EntryKey> key{};
  bool operator==(const Read&) const = default;
};

struct ReadAll {
  std::vector<Read> entries;
  // Holds the ArchiveStopped that ended the walk, if one did; the entries read before it stay in
  // entries.
  std::optional<ArchiveStopped> stopped;
  // The biggest single chunk the reader handed over, used to check its chunk bound.
  std::size_t largest_chunk = 0;
};

// Every entry of the archive file, streamed (files) in the archive's order.
ReadAll read_all(const fs::path& path) {
  // Entry errors are caught per entry, so one bad entry is recorded and the walk goes on. An
  // ArchiveStopped ends the whole walk. Folders and links are listed but never streamed.
  File file = File::open(path);
  FileReader bytes(file);
  ArchiveReader reader(bytes, file.status());
  ReadAll out;
  try {
    while (std::optional<ArchiveEntry> entry = reader.next()) {
      Read read{entry->name, entry->type, "", std::nullopt, entry->key};
      if (entry->type == EntryType::file) {
        try {
          reader.stream([&](const char* data, std::size_t length) {
            read.data.append(data, length);
            out.largest_chunk = std::max(out.largest_chunk, length);
          });
        } catch (const ArchiveEntryError& error) {
          read.error = error.kind;
          // Bytes given before the failure are dropped, so a failed entry shows only its error
          // kind.
          read.data.clear();
        }
      }
      out.entries.push_back(std::move(read));
    }
  } catch (const ArchiveStopped& stopped) {
    out.stopped = stopped;
  }
  return out;
}

std::vector<std::string> names_of(const ReadAll& all) {
  std::vector<std::string> names;
  for (const Read& read : all.entries) names.push_back(read.name);
  return names;
}

// The same entries as a zip (stored and deflated), a zip64, a tar and a gzip-compressed tar.
struct Made {
  // The zip flag selects which key basis is checked and whether a trailing link entry is expected.
  std::string label;
  std::string bytes;
  bool zip;
};

TEST(ArchiveReader, GivesEveryEntryAsStoredInEachFormat) {
  TempFolder temp;
  // At 700 KiB the photo exceeds the 256 KiB chunk allowance checked below, so it must arrive in
  // several chunks.
  const std::string photo = noise(700 * 1024, 1);
  const std::string json = R"({"title": "IMG_1.JPG", "photoTakenTime": {"timestamp": "1"}})";
  // Latin and Cyrillic: the second no Western code page holds.
  const std::string utf8_name =
      "Takeout/Google Photos/caf\xC3\xA9 \xC3\xBC \xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE.jpg";
  // With its folder prefix this name passes the 100-byte name field of a plain tar header, so the
  // tar must carry it another way.
  const std::string long_name = "Takeout/Google Photos/" + std::string(120, 'l') + ".jpg";
  std::vector<ZipItem> zip_items = {
      {.name = "Takeout/Google Photos/", .folder = true},
      {.name = "Takeout/Google Photos/IMG_1.JPG", .data = photo, .deflate = true},
      {.name = "Takeout/Google Photos/IMG_1.JPG.json", .data = json, .deflate = true},
      {.name = "Takeout/empty.txt"},
      {.name = utf8_name, .data = "five!"},
      {.name = long_name, .data = photo.substr(0, 1000)},
  };
  // In tar, type '5' is a directory and '2' a symbolic link. The link appears only in the tar, as
  // the last entry.
  std::vector<TarItem> tar_items = {
      {.name = "Takeout/Google Photos/", .type = '5'},
      {.name = "Takeout/Google Photos/IMG_1.JPG", .data = photo},
      {.name = "Takeout/Google Photos/IMG_1.JPG.json", .data = json},
      {.name = "Takeout/empty.txt"},
      {.name = utf8_name, .data = "five!"},
      {.name = long_name, .data = photo.substr(0, 1000)},
      {.name = "Takeout/link.jpg", .type = '2', .link = "/etc/passwd"},
  };
  // The folder is expected without its trailing slash. The tar's link is checked separately, after
  // this list.
  std::vector<Read> expected = {
      {"Takeout/Google Photos", EntryType::folder, ""},
      {"Takeout/Google Photos/IMG_1.JPG", EntryType::file, photo},
      {"Takeout/Google Photos/IMG_1.JPG.json", EntryType::file, json},
      {"Takeout/empty.txt", EntryType::file, ""},
      {utf8_name, EntryType::file, "five!"},
      {long_name, EntryType::file, photo.substr(0, 1000)},
  };
  const Made made[] = {
      {"zip", testing::zip_bytes(zip_items), true},
      {"zip64", testing::zip_bytes(zip_items, true), true},
      {"tar", testing::tar_bytes(tar_items), false},
      {"tgz", testing::gzip_bytes(testing::tar_bytes(tar_items)), false},
  };
  for (const Made& m : made) {
    SCOPED_TRACE(m.label);
    fs::path path = temp / ("archive." + m.label);
    write_file(path, m.bytes);
    ReadAll all = read_all(path);
    EXPECT_FALSE(all.stopped);
    // Tar archives give one more entry, the link.
    ASSERT_EQ(all.entries.size(), expected.size() + (m.zip ? 0 : 1));
    FileStatus status = link_status(path);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const Read& got = all.entries[i];
      SCOPED_TRACE(got.name);
      EXPECT_EQ(got.name, expected[i].name);
      EXPECT_EQ(got.type, expected[i].type);
      // Comparing with == rather than EXPECT_EQ keeps a failure from printing hundreds of KiB of
      // data.
      EXPECT_TRUE(got.data == expected[i].data);
      EXPECT_FALSE(got.error);
      if (got.type != EntryType::file) continue;
      ASSERT_TRUE(got.key);
      EXPECT_EQ(got.key->name, got.name);
      EXPECT_EQ(got.key->size, expected[i].data.size());
      // Zip keys come from the central directory and carry the entry's CRC-32. Tar keys carry the
      // archive file's size and times, so they change whenever the archive file does.
      if (m.zip) {
        EXPECT_EQ(got.key->basis, EntryKey::Basis::zip_directory);
        EXPECT_EQ(got.key->crc32, testing::crc32_of(expected[i].data));
      } else {
        EXPECT_EQ(got.key->basis, EntryKey::Basis::archive_file);
        EXPECT_EQ(got.key->archive_size, status.size);
        EXPECT_EQ(got.key->archive_mtime_ns, status.mtime_ns);
        EXPECT_EQ(got.key->archive_ctime_ns, status.ctime_ns);
      }
    }
    if (!m.zip) {
      EXPECT_EQ(all.entries.back().type, EntryType::link);
    }
    // Chunks may reach one archive read block, or 256 KiB if that is larger.
    EXPECT_LE(all.largest_chunk, std::max<std::size_t>(ARCHIVE_READ_BLOCK, 256 * 1024));

    // A fresh reader is needed, since the one inside read_all is gone.
    File file = File::open(path);
    FileReader bytes(file);
    ArchiveReader reader(bytes, file.status());
    // Of the four formats, only gzip-compressed tar cannot skip an entry without decompressing it.
    EXPECT_EQ(reader.skips_cheaply(), m.label != "tgz");
    reader.next();
    // Asked after the first next(), once the reader has opened the archive.
    EXPECT_EQ(reader.keys_from_directory(), m.zip);
  }
}

TEST(ArchiveReader, ReachesAnyEntryForwardOrBackByItsOrdinal) {
  TempFolder temp;
  std::vector<TarItem> items;
  std::vector<ZipItem> zip_items;
  for (unsigned i = 0; i < 5; ++i) {
    std::string name = "IMG_" + std::to_string(i) + ".JPG";
    // Each entry differs in seed and size (200 KiB plus its index), so returning the wrong entry's
    // bytes would fail the check.
    std::string data = noise(200 * 1024 + i, i);
    items.push_back({.name = name, .data = data});
    // Even entries are deflated and odd ones stored, so seeking crosses both methods.
    zip_items.push_back({.name = name, .data = data, .deflate = i % 2 == 0});
  }
  write_file(temp / "a.tgz", testing::gzip_bytes(testing::tar_bytes(items)));
  write_file(temp / "a.zip", testing::zip_bytes(zip_items));
  for (const char* name : {"a.tgz", "a.zip"}) {
    SCOPED_TRACE(name);
    File file = File::open(temp / name);
    FileReader bytes(file);
    ArchiveReader reader(bytes, file.status());
    // The order goes back from 3 to 1, repeats 1, goes forward to 4, and returns to 0.
    for (std::size_t ordinal : {3, 1, 1, 4, 0}) {
      SCOPED_TRACE(ordinal);
      std::optional<ArchiveEntry> entry = reader.seek(ordinal);
      ASSERT_TRUE(entry);
      EXPECT_EQ(entry->ordinal, ordinal);
      EXPECT_EQ(entry->name, items[ordinal].name);
      std::string data;
      reader.stream([&](const char* d, std::size_t n) { data.append(d, n); });
      EXPECT_TRUE(data == items[ordinal].data);
    }
    // Only ordinals 0 to 4 exist, so 5 gives no entry.
    EXPECT_FALSE(reader.seek(5));
  }
}

TEST(ArchiveReader, HostileNamesBecomeSafeNamesOfTheirOwn) {
  TempFolder temp;
  const std::string huge(5000, 'h');
  // Covers climbing, absolute paths, backslashes, an embedded NUL, a 5000-byte stem, three names
  // that clash once normalised, and a name that reduces to nothing.
  std::vector<std::string> stored = {
      "../../../etc/cron.d/evil", "/etc/passwd",   "..\\..\\windows\\evil.jpg",
      std::string("a\0b.jpg", 7), huge + ".jpg",  "dup.jpg",
      "dup.jpg",                  "./dup.jpg",     "/..",
  };
  std::vector<ZipItem> items;
  for (const auto& name : stored) items.push_back({.name = name, .data = "x"});
  write_file(temp / "hostile.zip", testing::zip_bytes(items));
  // "./dup.jpg" normalises to "dup.jpg" and so becomes the third "dup", "dup (3).jpg". "/.."
  // reduces to nothing and becomes "unnamed".
  ReadAll all = read_all(temp / "hostile.zip");
  // libarchive gives a name up to its first NUL byte.
  EXPECT_EQ(names_of(all),
            (std::vector<std::string>{"etc/cron.d/evil", "etc/passwd", "windows/evil.jpg",
                                      "a", std::string(ENTRY_PART_BYTES - 4, 'h') + ".jpg",
                                      "dup.jpg", "dup (2).jpg", "dup (3).jpg", "unnamed"}));
  // Renaming leaves the data alone: every entry still gives its "x".
  for (const Read& read : all.entries) EXPECT_EQ(read.data, "x") << read.name;

  // A tar's long names come in pax records, which can say the same.
  write_file(temp / "hostile.tar",
             testing::tar_bytes({{.name = "../../" + huge + "/x.jpg", .data = "y"},
                                 {.name = "/abs/x.jpg", .data = "z"}}));
  // The folder part is cut to exactly ENTRY_PART_BYTES, since only a file's extension is kept.
  EXPECT_EQ(names_of(read_all(temp / "hostile.tar")),
            (std::vector<std::string>{std::string(ENTRY_PART_BYTES, 'h') + "/x.jpg", "abs/x.jpg"}));
}

// Each case puts one bad entry between two good ones. The bad one must fail with its own kind
// while the others read normally and the walk is not stopped.
TEST(ArchiveReader, AnEntryThatCannotBeReadFailsAloneWithItsReason) {
  TempFolder temp;
  const std::string data = noise(100 * 1024, 7);
  using Kind = ArchiveEntryError::Kind;
  struct Case {
    std::string label;
    ZipItem bad;
    Kind kind;
  } cases[] = {
      {"stored, wrong CRC-32", {.name = "bad.jpg", .data = data, .crc32 = 0x12345678},
       Kind::bad_check_value},
      {"deflated, wrong CRC-32",
       {.name = "bad.jpg", .data = data, .deflate = true, .crc32 = 0x12345678},
       Kind::bad_check_value},
      {"method 50", {.name = "bad.jpg", .data = data, .method = 50}, Kind::unsupported_method},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(temp / "a.zip",
               testing::zip_bytes({{.name = "before.jpg", .data = "before", .deflate = true},
                                   c.bad,
                                   {.name = "after.jpg", .data = "after"}}));
    ReadAll all = read_all(temp / "a.zip");
    EXPECT_FALSE(all.stopped);
    ASSERT_EQ(all.entries.size(), 3u);
    EXPECT_EQ(all.entries[0].data, "before");
    EXPECT_EQ(all.entries[1].error, c.kind);
    EXPECT_EQ(all.entries[2].data, "after");
  }
}

TEST(ArchiveReader, AnEncryptedEntryIsSaidToBeOneAndTheOthersAreRead) {
  // The zip command is used because the byte-built zips have no encryption. -P encrypts
  // secret.jpg, and plain.jpg is added to the same archive without a password.
  SORTWELL_NEED_ARCHIVE_TOOLS();
  TempFolder temp;
  write_file(temp / "secret.jpg", "secret photo");
  write_file(temp / "plain.jpg", "plain photo");
  std::string zip = "cd " + testing::shell_quote(temp.path().string()) +
                    " && zip -q -P password both.zip secret.jpg && zip -q both.zip plain.jpg";
  ASSERT_EQ(std::system(zip.c_str()), 0) << "needs the zip command";
  ReadAll all = read_all(temp / "both.zip");
  ASSERT_EQ(all.entries.size(), 2u);
  EXPECT_EQ(all.entries[0].name, "secret.jpg");
  EXPECT_EQ(all.entries[0].error, ArchiveEntryError::Kind::encrypted);
  EXPECT_EQ(all.entries[1].data, "plain photo");
}

TEST(ArchiveReader, ACutShortArchiveGivesItsEntriesBeforeTheCutThenStops) {
  TempFolder temp;
  std::vector<std::string> data = {noise(300 * 1024, 1), noise(300 * 1024, 2),
                                   noise(300 * 1024, 3)};
  std::vector<ZipItem> zip_items;
  std::vector<TarItem> tar_items;
  for (int i = 0; i < 3; ++i) {
    std::string name = "Takeout/IMG_" + std::to_string(i) + ".JPG";
    zip_items.push_back({.name = name, .data = data[i], .deflate = true});
    tar_items.push_back({.name = name, .data = data[i]});
  }
  std::string zip = testing::zip_bytes(zip_items);
  std::string tar = testing::tar_bytes(tar_items);
  std::string tgz = testing::gzip_bytes(tar);
  // The search starts at 1 to skip the first local header at offset 0, so it finds the second
  // entry's local header signature, and the next search the third's.
  const std::size_t second_zip = zip.find(std::string("PK\x03\x04", 4), 1);
  const std::size_t third_zip = zip.find(std::string("PK\x03\x04", 4), second_zip + 1);
  struct Case {
    std::string label;
    std::string bytes;
    std::size_t whole;  // entries read whole before the cut
    std::string where;  // the entry the stop names; "" when it falls between entries
  } cases[] = {
      {"zip cut inside the second entry", zip.substr(0, second_zip + 100 * 1024), 1,
       "Takeout/IMG_1.JPG"},
      {"zip cut after the second entry", zip.substr(0, third_zip), 2, ""},
      {"tar cut inside the second entry", tar.substr(0, 512 + 300 * 1024 + 512 + 1000), 1,
       "Takeout/IMG_1.JPG"},
      {"tgz cut inside the third entry", tgz.substr(0, tgz.size() * 5 / 6), 2,
       "Takeout/IMG_2.JPG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(temp / "part", c.bytes);
    ReadAll all = read_all(temp / "part");
    ASSERT_TRUE(all.stopped);
    EXPECT_EQ(all.stopped->kind, ArchiveStopped::Kind::cut_short);
    EXPECT_EQ(all.stopped->entry, c.where);
    EXPECT_NE(std::string(all.stopped->what()).find("incomplete download"), std::string::npos);
    // The entries before the cut are whole. At most one more, the entry being read when the cut
    // came, may be listed.
    ASSERT_GE(all.entries.size(), c.whole);
    for (std::size_t i = 0; i < c.whole; ++i) EXPECT_TRUE(all.entries[i].data == data[i]) << i;
    EXPECT_LE(all.entries.size(), c.whole + 1);
  }
}

TEST(ArchiveReader, AnEntryThatExpandsFarBeyondItsSizeIsStoppedWithinTheBound) {
  TempFolder temp;
  // The entry expands 96 MiB past what is let through freely, far beyond either bound.
  const std::uint64_t expanded = EXPANSION_FREE + 96 * 1024 * 1024;
  testing::Deflated zeros = testing::deflated_zeros(expanded);
  write_file(temp / "bomb.zip",
             testing::zip_bytes({{.name = "bomb.bmp", .crc32 = zeros.crc32,
                                  .compressed = zeros.data, .size = expanded},
                                 {.name = "after.jpg", .data = "after"}}));
  write_file(temp / "bomb.tgz", testing::tar_gz_of_zeros("bomb.bmp", expanded));
  // A zip entry's compressed bytes are counted as read; a compressed tar's a block at a time.
  const std::uint64_t bounds[] = {
      EXPANSION_FREE,
      EXPANSION_LIMIT * (ARCHIVE_READ_BLOCK + fs::file_size(temp / "bomb.tgz"))};
  int at = 0;
  for (const char* name : {"bomb.zip", "bomb.tgz"}) {
    SCOPED_TRACE(name);
    const std::uint64_t bound = std::max(EXPANSION_FREE, bounds[at++]);
    // Confirms the bomb really exceeds the bound, so a stop is required rather than optional.
    ASSERT_LT(bound, expanded);
    File file = File::open(temp / name);
    FileReader bytes(file);
    ArchiveReader reader(bytes, file.status());
    ASSERT_TRUE(reader.next());
    std::uint64_t given = 0;
    try {
      reader.stream([&](const char*, std::size_t length) { given += length; });
      ADD_FAILURE() << "the bomb was read whole";
    } catch (const ArchiveEntryError& error) {
      EXPECT_EQ(error.kind, ArchiveEntryError::Kind::too_expanded);
    }
    // The stop may overshoot the bound by at most one read block.
    EXPECT_LE(given, bound + ARCHIVE_READ_BLOCK);
  }
  // A bomb fails only its own entry; the entry after it in the zip still reads.
  EXPECT_EQ(read_all(temp / "bomb.zip").entries.at(1).data, "after");
}

// The constructor itself throws NotAnArchive. This covers empty files, a JPEG under a Takeout
// name, gzip of text that is no tar, and random bytes named as a tar.
TEST(ArchiveReader, AFileThatIsNoArchiveIsSaidToBeNone) {
  TempFolder temp;
  struct Case {
    std::string name, bytes;
  } cases[] = {
      {"photos.zip", "just some text, not a zip"},
      {"empty.zip", ""},
      {"takeout-20261216T101010Z-001.zip", "\xFF\xD8\xFF\xE0 a JPEG named as an archive"},
      {"notes.tgz", testing::gzip_bytes("gzip of plain text, not of a tar")},
      {"noise.tar", noise(4096, 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(temp / c.name, c.bytes);
    File file = File::open(temp / c.name);
    FileReader bytes(file);
    EXPECT_THROW(ArchiveReader(bytes, file.status()), NotAnArchive);
  }
}

// one.zip and two.zip differ only by an entry inserted first, which moves b.jpg's offset.
// three.zip changes b.jpg's bytes but keeps its size, so only its CRC-32 differs.
TEST(ArchiveReader, AZipsKeysHoldWhenTheArchiveIsMadeAgainAndChangeWithAnEntry) {
  TempFolder temp;
  std::vector<ZipItem> items = {{.name = "a.jpg", .data = "first"},
                                {.name = "b.jpg", .data = "second", .deflate = true}};
  write_file(temp / "one.zip", testing::zip_bytes(items));
  items.insert(items.begin(), ZipItem{.name = "new.jpg", .data = "new"});
  write_file(temp / "two.zip", testing::zip_bytes(items));
  items.back().data = "SECOND";  // same size, other bytes
  write_file(temp / "three.zip", testing::zip_bytes(items));
  auto keys = [&](const char* name) {
    std::map<std::string, EntryKey> out;
    // Every entry here is a file, so each has a key to dereference.
    for (const Read& read : read_all(temp / name).entries) out[read.name] = *read.key;
    return out;
  };
  EXPECT_EQ(keys("one.zip").at("b.jpg"), keys("two.zip").at("b.jpg"));
  EXPECT_EQ(keys("one.zip").at("a.jpg"), keys("three.zip").at("a.jpg"));
  EXPECT_NE(keys("one.zip").at("b.jpg"), keys("three.zip").at("b.jpg"));
}

TEST(ZipDirectory, ReadsZip64RecordsAndRefusesADirectoryThatDoesNotHoldTogether) {
  std::vector<ZipItem> items = {{.name = "a.jpg", .data = "first"},
                                {.name = "b.jpg", .data = noise(5000, 3), .deflate = true}};
  const std::string plain = testing::zip_bytes(items);
  const std::string wide = testing::zip_bytes(items, true);
  // The second argument caps the number of entries. Both zips have two entries, so 10 allows them
  // and 1 gives too_large.
  ZipDirectory read = read_zip_directory(FileReader(plain), 10);
  ZipDirectory read64 = read_zip_directory(FileReader(wide), 10);
  ASSERT_EQ(read.found, ZipDirectory::Found::directory);
  ASSERT_EQ(read64.found, ZipDirectory::Found::directory);
  ASSERT_EQ(read64.entries.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(read64.entries[i].crc32, read.entries[i].crc32);
    EXPECT_EQ(read64.entries[i].size, read.entries[i].size);
    EXPECT_EQ(read64.entries[i].compressed_size, read.entries[i].compressed_size);
  }
  // local_offset must point at the second entry's local header.
  EXPECT_EQ(read.entries[1].local_offset, plain.find(std::string("PK\x03\x04", 4), 1));
  EXPECT_EQ(read64.entries[1].local_offset, wide.find(std::string("PK\x03\x04", 4), 1));
  EXPECT_EQ(read.entries[1].crc32, testing::crc32_of(items[1].data));
  EXPECT_EQ(read_zip_directory(FileReader(plain), 1).found, ZipDirectory::Found::too_large);

  // The end record claims more entries than the directory holds; a record's signature is gone.
  std::string lying = plain;
  // In the zip format, the 22-byte end record at the tail (which has no comment here) keeps its
  // total entry count 10 bytes in. That count is set to 3 while the directory holds 2.
  lying[lying.size() - 22 + 10] = 3;
  EXPECT_EQ(read_zip_directory(FileReader(lying), 10).found, ZipDirectory::Found::none);
  std::string broken = plain;
  // Corrupts the third byte of the first central directory header's signature.
  broken[broken.find(std::string("PK\x01\x02", 4)) + 2] = 'X';
  EXPECT_EQ(read_zip_directory(FileReader(broken), 10).found, ZipDirectory::Found::none);
  // Cutting 5 bytes off the tail damages the end record, so no directory is found.
  EXPECT_EQ(read_zip_directory(FileReader(plain.substr(0, plain.size() - 5)), 10).found,
            ZipDirectory::Found::none);
}

// A Takeout name decides alone, without reading the file. Other archive names are judged by their
// first entries. Under OpenArchives::takeout, a non-Takeout archive is treated as a plain file. A
// name that is no archive stays a plain file, whatever its bytes.
TEST(ArchiveRole, TakeoutArchivesAreKnownByNameOrByTheirFirstEntries) {
  TempFolder temp;
  const std::string takeout_zip = testing::zip_bytes(
      {{.name = "Takeout/archive_browser.html", .data = "<html/>"},
       {.name = "Takeout/Google Photos/IMG_1.JPG", .data = "x"}});
  const std::string other_zip = testing::zip_bytes(
      {{.name = "Takeout/IMG_1.JPG", .data = "x"}, {.name = "IMG_2.JPG", .data = "y"}});
  const std::string takeout_tgz =
      testing::gzip_bytes(testing::tar_bytes({{.name = "Takeout/", .type = '5'},
                                              {.name = "Takeout/IMG_1.JPG", .data = "x"}}));
  struct Case {
    std::string name, bytes;
    ArchiveRole takeout_only, every;
  } cases[] = {
      {"takeout-20261216T101010Z-001.zip", "not read at all", ArchiveRole::takeout,
       ArchiveRole::takeout},
      {"download (1).zip", takeout_zip, ArchiveRole::takeout, ArchiveRole::takeout},
      {"download.tgz", takeout_tgz, ArchiveRole::takeout, ArchiveRole::takeout},
      {"holiday.zip", other_zip, ArchiveRole::plain_file, ArchiveRole::other_archive},
      {"notes.zip", "not a zip", ArchiveRole::plain_file, ArchiveRole::other_archive},
      {"IMG_1.JPG", takeout_zip, ArchiveRole::plain_file, ArchiveRole::plain_file},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(temp / c.name, c.bytes);
    File file = File::open(temp / c.name);
    FileReader bytes(file);
    EXPECT_EQ(archive_role(c.name, bytes, file.status(), OpenArchives::takeout), c.takeout_only);
    EXPECT_EQ(archive_role(c.name, bytes, file.status(), OpenArchives::every), c.every);
  }
}

}  // namespace
}  // namespace sortwell
