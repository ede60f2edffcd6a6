/*
 * Checks the content sniffer. `sniff` takes a file's first bytes and the size of the whole file,
 * and `names_of` turns its result into a kind folder, an extension and a format name, which the
 * tables compare field by field. The main table gives a hand-made head for each signature, along
 * with near misses and heads cut short, so both matches and refusals are pinned down. The other
 * tests cover three further points: whether a file's own extension belongs to the sniffed family,
 * the fixed order in which signatures are tried, and how `read_head` caps what it reads before
 * `sniff` sees it.
 */
#include "media/formats.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "media/sniffed_names.h"
#include "support/opened.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

using std::nullopt;
using namespace std::string_literals;

// `size` zero bytes with the MPEG-TS sync byte 0x47 at each of `offsets`.
std::string sync_bytes(std::size_t size, std::initializer_list<std::size_t> offsets) {
  // Each offset must be less than `size`, because operator[] does no bounds check on the string.
  std::string head(size, '\0');
  for (std::size_t at : offsets) head[at] = '\x47';
  return head;
}

// Each case gives a head and the size that `sniff` is told the whole file has. The size matters
// where a signature checks it, as BMP does, or where the signature needs more bytes than a short
// head holds. An `expected` with all three fields empty means nothing is named.
TEST(SniffTest, NamesContentsByFirstMatchingSignature) {
  // Fills the four bytes where a RIFF file keeps its size, so the form name of each RIFF case
  // lands at bytes 8 to 11.
  const std::string riff_size = "\x10\x00\x00\x00"s;
  struct Case {
    const char* name;
    std::string head;
    std::uint64_t size;
    // The AppleDouble row expects an empty extension rather than no extension, and no format;
    // several other rows expect a kind and extension but no format name.
    testing::SniffedNames expected;
  };
  // In the TS rows, 377 bytes hold sync bytes at 0, 188 and 376, three of them 188 apart, while
  // 376 bytes reach only two; the M2TS rows work the same way at 192 apart, starting from offset
  // 4. In the BMP rows, bytes 2 to 5 read little-endian give 0x436, so only the size 0x436 matches
  // and 0x437 does not.
  const Case cases[] = {
      {"AppleDouble", "\x00\x05\x16\x07\x00\x02\x00\x00"s, 4096, {"AppleDouble", "", nullopt}},
      {"JPEG", "\xFF\xD8\xFF\xE1\x00\x10"s, 100, {"Photos", ".jpg", "jpeg"}},
      {"PNG", "\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR"s, 100, {"Photos", ".png", "png"}},
      {"PNG signature cut short", "\x89PNG\r\n\x1A"s, 7, {}},
      {"GIF87a", "GIF87a\x01\x00"s, 100, {"Photos", ".gif", "gif"}},
      {"GIF89a", "GIF89a\x01\x00"s, 100, {"Photos", ".gif", "gif"}},
      {"TIFF little-endian", "II\x2A\x00\x08\x00\x00\x00"s, 100, {"Photos", ".tif", "tiff"}},
      {"TIFF big-endian", "MM\x00\x2A\x00\x00\x00\x08"s, 100, {"Photos", ".tif", "tiff"}},
      {"Canon CR2",
       "II\x2A\x00\x10\x00\x00\x00"
       "CR\x02\x00"s,
       100,
       {"Photos", ".tif", "tiff"}},
      {"BigTIFF is not TIFF", "II\x2B\x00\x08\x00\x00\x00"s, 100, {}},
      {"Olympus ORF", "IIRO\x08\x00\x00\x00"s, 100, {"Photos", ".orf", "tiff"}},
      {"Olympus ORF, IIRS", "IIRS\x08\x00\x00\x00"s, 100, {"Photos", ".orf", "tiff"}},
      {"Olympus ORF, big-endian", "MMOR\x00\x00\x00\x08"s, 100, {"Photos", ".orf", "tiff"}},
      {"Panasonic RW2", "IIU\x00\x18\x00\x00\x00"s, 100, {"Photos", ".rw2", "tiff"}},
      {"IIRP is no ORF", "IIRP\x08\x00\x00\x00"s, 100, {}},
      {"Canon CRW", "II\x1A\x00\x00\x00HEAPCCDR\x00\x00\x01\x00"s, 100, {"Photos", ".crw", "crw"}},
      {"Canon CRW, big-endian", "MM\x00\x00\x00\x1AHEAPCCDR"s, 100, {"Photos", ".crw", "crw"}},
      {"CIFF of another kind", "II\x1A\x00\x00\x00HEAPJPGM"s, 100, {}},
      {"Fujifilm RAF", "FUJIFILMCCD-RAW 0201FF383501"s, 100, {"Photos", ".raf", "raf"}},
      {"Fujifilm RAF cut short", "FUJIFILMCCD-RAW"s, 15, {}},
      {"Minolta MRW", "\x00MRM\x00\x00\x0A\x0C\x00PRD"s, 100, {"Photos", ".mrw", "mrw"}},
      {"Sigma X3F", "FOVb\x00\x00\x02\x00"s, 100, {"Photos", ".x3f", "x3f"}},
      {"JPEG XL container",
       "\x00\x00\x00\x0CJXL \x0D\x0A\x87\x0A\x00\x00\x00\x14"
       "ftypjxl "s,
       100,
       {"Photos", ".jxl", "jxl"}},
      {"JPEG XL code stream", "\xFF\x0A\x00\x10"s, 100, {"Photos", ".jxl", "jxl"}},
      {"BMP with its real size", "BM\x36\x04\x00\x00\x00\x00"s, 0x436, {"Photos", ".bmp", nullopt}},
      {"BMP with another size", "BM\x36\x04\x00\x00\x00\x00"s, 0x437, {}},
      {"BMP head of 5 bytes", "BM\x05\x00\x00"s, 5, {}},
      {"WebP", "RIFF" + riff_size + "WEBPVP8 ", 100, {"Photos", ".webp", "webp"}},
      {"AVI", "RIFF" + riff_size + "AVI LIST", 100, {"Videos", ".avi", "avi"}},
      {"WAV", "RIFF" + riff_size + "WAVEfmt ", 100, {"Music", ".wav", nullopt}},
      {"other RIFF form", "RIFF" + riff_size + "CDXAfmt ", 100, {}},
      {"RIFF cut before its form", "RIFF" + riff_size, 8, {}},
      {"ftyp isom",
       "\x00\x00\x00\x18"
       "ftypisom"s,
       100,
       {"Videos", ".mp4", "mp4"}},
      {"ftyp mp42",
       "\x00\x00\x00\x18"
       "ftypmp42"s,
       100,
       {"Videos", ".mp4", "mp4"}},
      {"ftyp heic",
       "\x00\x00\x00\x18"
       "ftypheic"s,
       100,
       {"Photos", ".heic", "heif"}},
      {"ftyp mif1",
       "\x00\x00\x00\x18"
       "ftypmif1"s,
       100,
       {"Photos", ".heic", "heif"}},
      {"ftyp avif",
       "\x00\x00\x00\x18"
       "ftypavif"s,
       100,
       {"Photos", ".avif", "heif"}},
      {"ftyp avis",
       "\x00\x00\x00\x18"
       "ftypavis"s,
       100,
       {"Photos", ".avif", "avis"}},
      {"ftyp crx",
       "\x00\x00\x00\x18"
       "ftypcrx "s,
       100,
       {"Photos", ".cr3", "cr3"}},
      {"ftyp M4A",
       "\x00\x00\x00\x18"
       "ftypM4A "s,
       100,
       {"Music", ".m4a", nullopt}},
      {"ftyp M4B",
       "\x00\x00\x00\x18"
       "ftypM4B "s,
       100,
       {"Music", ".m4a", nullopt}},
      {"ftyp qt",
       "\x00\x00\x00\x18"
       "ftypqt  "s,
       100,
       {"Videos", ".mov", "mp4"}},
      {"ftyp 3gp5",
       "\x00\x00\x00\x18"
       "ftyp3gp5"s,
       100,
       {"Videos", ".3gp", "mp4"}},
      {"ftyp 3g2a",
       "\x00\x00\x00\x18"
       "ftyp3g2a"s,
       100,
       {"Videos", ".3gp", "mp4"}},
      {"ftyp M4V",
       "\x00\x00\x00\x18"
       "ftypM4V "s,
       100,
       {"Videos", ".m4v", "mp4"}},
      {"ftyp without a brand",
       "\x00\x00\x00\x08"
       "ftyp"s,
       8,
       {"Videos", ".mp4", "mp4"}},
      {"ftyp with half a brand",
       "\x00\x00\x00\x0A"
       "ftyphe"s,
       10,
       {"Videos", ".mp4", "mp4"}},
      {"QuickTime moov first",
       "\x00\x00\x01\x00"
       "moov"s,
       100,
       {"Videos", ".mov", "mp4"}},
      {"QuickTime mdat first",
       "\x00\x00\x01\x00"
       "mdat"s,
       100,
       {"Videos", ".mov", "mp4"}},
      {"QuickTime wide first",
       "\x00\x00\x00\x08"
       "wide"s,
       100,
       {"Videos", ".mov", "mp4"}},
      {"EBML", "\x1A\x45\xDF\xA3\x9F\x42\x86\x81"s, 100, {"Videos", ".mkv", "mkv"}},
      {"EBML of DocType matroska",
       "\x1A\x45\xDF\xA3\x9F\x42\x82\x88matroska"s,
       100,
       {"Videos", ".mkv", "mkv"}},
      {"EBML of DocType webm",
       "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84webm"s,
       100,
       {"Videos", ".webm", "mkv"}},
      {"DV, 525/60", "\x1F\x07\x00\x3F\x68\x78"s, 100, {"Videos", ".dv", "dv"}},
      {"DV, 625/50", "\x1F\x07\x00\xBF\x68\x78"s, 100, {"Videos", ".dv", "dv"}},
      {"DV header of another block", "\x1F\x07\x00\x00\x68\x78"s, 100, {}},
      {"ASF", std::string(ASF_HEADER) + "\x00\x10"s, 100, {"Videos", ".wmv", "asf"}},
      {"ASF header cut to 15 bytes", std::string(ASF_HEADER.substr(0, 15)), 15, {}},
      {"MPEG pack", "\x00\x00\x01\xBA\x44\x00"s, 100, {"Videos", ".mpg", nullopt}},
      {"MPEG sequence", "\x00\x00\x01\xB3\x14\x00"s, 100, {"Videos", ".mpg", nullopt}},
      {"TS of 377 bytes", sync_bytes(377, {0, 188, 376}), 377, {"Videos", ".mts", "mts"}},
      {"TS of 376 bytes", sync_bytes(376, {0, 188}), 376, {}},
      {"M2TS of 389 bytes", sync_bytes(389, {4, 196, 388}), 389, {"Videos", ".m2ts", "mts"}},
      {"M2TS of 388 bytes", sync_bytes(388, {4, 196}), 388, {}},
      {"FLAC", "fLaC\x00\x00\x00\x22"s, 100, {"Music", ".flac", nullopt}},
      {"MP3 with ID3", "ID3\x04\x00\x00"s, 100, {"Music", ".mp3", nullopt}},
      {"Ogg", "OggS\x00\x02"s, 100, {"Music", ".ogg", nullopt}},
      {"Ogg Vorbis",
       "OggS\x00\x02"s + std::string(20, '\0') + "\x01\x1E\x01vorbis"s,
       100,
       {"Music", ".ogg", nullopt}},
      {"Ogg Theora",
       "OggS\x00\x02"s + std::string(20, '\0') + "\x01\x2A\x80theora"s,
       100,
       {"Videos", ".ogv", nullopt}},
      {"AIFF",
       "FORM\x00\x00\x10\x00"
       "AIFF"s,
       100,
       {"Music", ".aif", nullopt}},
      {"AIFC",
       "FORM\x00\x00\x10\x00"
       "AIFC"s,
       100,
       {"Music", ".aif", nullopt}},
      {"other FORM",
       "FORM\x00\x00\x10\x00"
       "ILBM"s,
       100,
       {}},
      {"PDF", "%PDF-1.7\n"s, 100, {"Documents", ".pdf", nullopt}},
      {"plain text", "Dear diary, today I sorted my photos.\n", 100, {}},
      {"empty", "", 0, {}},
  };
  // SCOPED_TRACE makes a failure name its row. Comparing the three fields one at a time makes the
  // report show which of them differs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SniffedNames got = testing::names_of(sniff(c.head, c.size));
    EXPECT_EQ(got.kind, c.expected.kind);
    EXPECT_EQ(got.extension, c.expected.extension);
    EXPECT_EQ(got.format, c.expected.format);
  }
}

// `extension_names_contents` says whether the name's extension is one the sniffed contents may
// carry, even when it differs from the one `sniff` picks, as .HIF does for HEIC or .NEF for TIFF.
// Case is ignored and only the last extension counts, so photo.jpg.bak fails. A name with no
// extension, or with an empty one after the dot, is refused.
TEST(SniffTest, ExtensionNamesContentsOfTheSameFamily) {
  const std::string JPEG = "\xFF\xD8\xFF\xE1"s, TIFF = "II\x2A\x00\x08\x00\x00\x00"s;
  const std::string AVIF =
      "\x00\x00\x00\x18"
      "ftypavif"s;
  const std::string AVIS =
      "\x00\x00\x00\x18"
      "ftypavis"s;
  const std::string HEIC =
      "\x00\x00\x00\x18"
      "ftypheic"s;
  const std::string MKV = "\x1A\x45\xDF\xA3\x9F\x42\x86\x81"s;
  const std::string TS = sync_bytes(377, {0, 188, 376});
  // RW2 contents also sniff with the format tiff, so the refusal of IMGP0001.PEF for them shows
  // that the check looks at more than the format name.
  const std::string RW2 = "IIU\x00\x18\x00\x00\x00"s;
  struct Case {
    const char* name;
    const std::string& head;
    bool expected;
  } cases[] = {
      {"photo.avif", AVIF, true}, {"photo.avif", AVIS, true},   {"P1.HIF", HEIC, true},
      {"photo.heif", AVIF, true}, {"clip.webm", MKV, true},     {"clip.mkv", MKV, true},
      {"stereo.MPO", JPEG, true}, {"a.jpe", JPEG, true},        {"a.JFIF", JPEG, true},
      {"00001.m2t", TS, true},    {"IMGP0001.PEF", TIFF, true}, {"DSC_1.NEF", TIFF, true},
      {"P100.RW2", RW2, true},    {"P100.RAW", RW2, true},      {"IMGP0001.PEF", RW2, false},
      {"photo.png", JPEG, false}, {"clip.webm", TS, false},     {"photo.jpg.bak", JPEG, false},
      {"IMG_0001", JPEG, false},  {"photo.", JPEG, false},      {"notes.txt", "plain text"s, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every head is sniffed as if the file were 100 bytes long; the heads here need no exact size.
    EXPECT_EQ(extension_names_contents(c.name, sniff(c.head, 100)), c.expected);
  }
}

// Signatures are tried in order. A head that opens like one kind but fails that kind's check falls
// through to the later tests, while a head that passes an early check is not tested further.
TEST(SniffTest, UnknownRiffFormGoesOnToLaterTests) {
  // Bytes 4 to 7 of a RIFF file are its size; when they happen to read "ftyp", step 8 decides.
  EXPECT_EQ(testing::names_of(sniff("RIFFftypCDXA"s, 100)),
            (testing::SniffedNames{"Videos", ".mp4", "mp4"}));
  // And a JPEG stays a JPEG whatever follows its first three bytes.
  EXPECT_EQ(sniff("\xFF\xD8\xFF\xE0"
                  "ftypheic"s,
                  100)
                .format,
            FileFormat::jpeg);
}

// `read_head` returns up to `length` bytes from the start of the file. With the default length, a
// 600-byte file gives 512 bytes; a shorter file gives all it has, and an empty file gives an empty
// string.
TEST(SniffTest, ReadHeadGivesAtMostTheAskedBytes) {
  testing::TempFolder temp;
  testing::write_file(temp / "empty.jpg", "");
  testing::write_file(temp / "big.bin", std::string(600, 'x'));
  testing::write_file(temp / "small.bin", "abc");
  // The file is opened afresh for each call, and `Opened` keeps the reader alive for that one
  // read.
  auto head = [&](const char* name, std::size_t length = HEAD_SIZE) {
    testing::Opened opened(temp / name);
    return read_head(opened.reader, length);
  };
  EXPECT_EQ(head("empty.jpg"), "");
  // An empty head with size 0 sniffs to a default `Sniffed`, with no kind, extension or format.
  EXPECT_EQ(sniff(head("empty.jpg"), 0), Sniffed{});
  EXPECT_EQ(head("big.bin").size(), 512u);
  EXPECT_EQ(head("big.bin", 16).size(), 16u);
  EXPECT_EQ(head("small.bin"), "abc");
}

}  // namespace
}  // namespace sortwell
