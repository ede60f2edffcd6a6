// Every file of the real-media corpus read as the copy run reads it (read_head, sniff,
// media_info), checked against what exiftool read from the same file (corpus/manifest.tsv, and
// for the raw formats whose dates exiftool files under their own groups, exiftool run here).
// Where we read a file differently, the file is listed below with what we give and why.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/path_bytes.h"
#include "media/date_text.h"
#include "media/dates.h"
#include "media/formats.h"
#include "media/sniffed_names.h"
#include "support/corpus.h"
#include "support/exiftool.h"
#include "support/opened.h"
#include "support/time_zone.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using std::nullopt;

// Root of the corpus. Every manifest path is joined onto it through path_of_bytes, here and in
// raw_dates and exiftool_date, so all three name a file the same way.
const fs::path CORPUS = testing::corpus();

// One manifest row by column name; an empty cell means exiftool reported nothing.
using Row = std::map<std::string, std::string>;

// Reads manifest.tsv once, on first use, and keeps the rows in a function-local static. The first
// line names the columns, and each later line becomes a Row keyed by those names. A missing or
// empty manifest gives no rows, and cells beyond the last named column are dropped.
const std::vector<Row>& manifest() {
  static const std::vector<Row> rows = [] {
    std::vector<Row> out;
    std::ifstream in(CORPUS / "manifest.tsv");
    std::string line;
    std::vector<std::string> names;
    // Splits a line at tabs. getline yields no field after a final tab, so one is added back: a
    // line of a, tab, b, tab gives the cells a, b and an empty one, keeping a last empty column in
    // its place.
    auto cells = [](const std::string& text) {
      std::vector<std::string> parts;
      std::stringstream stream(text);
      std::string cell;
      while (std::getline(stream, cell, '\t')) parts.push_back(cell);
      if (!text.empty() && text.back() == '\t') parts.emplace_back();
      return parts;
    };
    if (std::getline(in, line)) names = cells(line);
    while (std::getline(in, line)) {
      std::vector<std::string> values = cells(line);
      Row row;
      // Every named column gets a cell, an empty one when the line is short, so row.at never
      // throws for a column named in the header.
      for (std::size_t i = 0; i < names.size(); ++i)
        row[names[i]] = i < values.size() ? values[i] : "";
      out.push_back(std::move(row));
    }
    return out;
  }();
  return rows;
}

using testing::shown;
// The using-declaration keeps testing::shown visible beside these overloads. Each absent field
// shows as a dash, so a sniff result compares as one string and a failure prints all three fields,
// for example Photos .bmp - for a BMP.
std::string shown(const testing::SniffedNames& s) {
  return s.kind.value_or("-") + " " + s.extension.value_or("-") + " " + s.format.value_or("-");
}
// A Sniffed is turned into SniffedNames first, so a sniff result and a table row print the same
// way.
std::string shown(const Sniffed& s) {
  return shown(testing::names_of(s));
}

// Date tags that the manifest lacks: Canon CRW's and Sigma X3F's own, read by exiftool here
// for the files of those types.
const std::vector<std::string> RAW_DATE_TAGS = {"CanonRaw:DateTimeOriginal",
                                                "SigmaRaw:DateTimeOriginal"};
// Manifest FileType values whose files get the extra exiftool run for RAW_DATE_TAGS.
const std::set<std::string> RAW_TYPES = {"CRW", "X3F"};

// Runs exiftool once over every CRW and X3F file of the manifest and keeps the result for the
// whole test run. The keys are built as CORPUS / path_of_bytes(path), which exiftool_date must
// repeat to find them.
const std::map<fs::path, std::vector<std::string>>& raw_dates() {
  static const auto values = [] {
    std::vector<fs::path> files;
    for (const Row& row : manifest())
      if (RAW_TYPES.count(row.at("FileType"))) files.push_back(CORPUS / path_of_bytes(row.at("path")));
    return testing::exiftool_values(files, RAW_DATE_TAGS);
  }();
  return values;
}

// exiftool's date in the order the photo readers take theirs: EXIF DateTimeOriginal, EXIF
// DateTimeDigitized (exiftool's CreateDate), then the XMP properties, then an image sequence's
// movie header (UTC, as the test runs) and the raw formats' own tags; the first that makes a
// plausible date.
std::optional<Date> exiftool_date(const Row& row) {
  // Each column is tried in turn; a cell that text_date turns into no date, such as an empty one,
  // passes on to the next column.
  for (const char* column : {"EXIF:DateTimeOriginal", "EXIF:CreateDate", "XMP:DateTimeOriginal",
                             "XMP-photoshop:DateCreated", "XMP:CreateDate", "QuickTime:CreateDate"})
    if (auto date = text_date(row.at(column))) return date;
  // Only CRW and X3F files have an entry, so for any other file the search misses and no date
  // comes back. The raw values are tried only after every manifest column gave none.
  if (auto raw = raw_dates().find(CORPUS / path_of_bytes(row.at("path"))); raw != raw_dates().end())
    for (const std::string& value : raw->second)
      if (auto date = text_date(value)) return date;
  return nullopt;
}

// A file whose date is read differently on purpose: ours is the shown text expected from
// media_info, and why is printed when the check fails.
struct Listed {
  const char* ours;
  const char* why;
};

// Keyed by the manifest's path column as written. An entry must still disagree with exiftool, and
// its file must still be read as a photo, so a change on either side makes the test ask for the
// entry to go.
const std::map<std::string, Listed> DATE_DISAGREEMENTS = {
    {"files/gif/file-type__fixture.gif",
     {"absent", "GIF has no date reader; its only date is XMP in an application extension"}},
    {"files/heif/media__sample_MP.heic",
     {"2020-10-21 12:26:18",
      "the Exif item's header offset is 0 but \"Exif\" and two zero bytes come first, so the "
      "TIFF header is taken after them; exiftool takes the offset as written and finds none"}},
    {"files/png/metadata-extractor-images__Issue 204 (dotnet).png",
     {"absent", "the date is a tEXt chunk keyed xmp:CreateDate, not an XMP iTXt chunk"}},
    {"files/other/exiftool__Sigma.x3f",
     {"absent",
      "an X3F of the first Sigma cameras, without a JPEG preview or EXIF; its date is only in "
      "its property list, which is not read"}},
    {"files/tiff-raw/metadata-extractor-images__m11-42c19f8e79e582bef107f372f18a074b.tif",
     {"2008-06-12 11:14:04",
      "a damaged TIFF of an image test suite: exiftool stops at its XMP packet's missing closing "
      "tags; the xap:CreateDate in it is read as written"}},
};

// For each manifest file that sniff puts among photos, compares media_info's date with exiftool's,
// both as shown text, and checks listed files against their entries instead.
TEST(CorpusTest, PhotoDatesAgreeWithExiftool) {
  SORTWELL_NEED_CORPUS();
  if (!testing::have_program("exiftool")) GTEST_SKIP() << "exiftool is missing";
  // The manifest's QuickTime dates are the movie headers' UTC values.
  testing::ZoneSet zone("UTC");
  int photos = 0, dated = 0;
  std::set<std::string> seen;
  for (const Row& row : manifest()) {
    const std::string& path = row.at("path");
    fs::path file = CORPUS / path_of_bytes(path);
    testing::Opened opened(file);
    // The same head read and sniff as the copy run; files that sniff does not place among photos
    // are skipped and not counted, whatever exiftool calls them.
    Sniffed sniffed = sniff(read_head(opened.reader), opened.file.status().size);
    if (sniffed.category != Category::photos) continue;
    ++photos;
    SCOPED_TRACE(path);
    std::string ours = shown(media_info(opened.reader, sniffed.format).date);
    std::string theirs = shown(exiftool_date(row));
    // Counts every date found, agreeing or not; an absent result on both sides still passes the
    // equality check.
    if (ours != "absent") ++dated;
    auto listed = DATE_DISAGREEMENTS.find(path);
    if (listed == DATE_DISAGREEMENTS.end()) {
      EXPECT_EQ(ours, theirs);
      continue;
    }
    seen.insert(path);
    EXPECT_EQ(ours, listed->second.ours) << listed->second.why;
    // A listed file must still differ from exiftool, so an entry that has gone stale fails here.
    EXPECT_NE(ours, theirs) << "listed as a disagreement, but agrees now";
  }
  // Every entry must have been reached as a photo; a renamed path, or a file no longer sniffed as
  // a photo, fails here.
  for (const auto& [path, listed] : DATE_DISAGREEMENTS)
    EXPECT_TRUE(seen.count(path)) << path << " is listed but was not read as a photo";
  // Lower bounds on the counts, so that a manifest that yields few rows, or readers that stop
  // finding dates, cannot pass by comparing almost nothing.
  EXPECT_GT(photos, 700);
  EXPECT_GT(dated, 300);
}

// What sniff gives for each exiftool FileType that it recognises.
const std::map<std::string, testing::SniffedNames> SNIFFED_AS = {
    {"JPEG", {"Photos", ".jpg", "jpeg"}},  {"MPO", {"Photos", ".jpg", "jpeg"}},
    {"JPS", {"Photos", ".jpg", "jpeg"}},   {"THM", {"Photos", ".jpg", "jpeg"}},
    {"PNG", {"Photos", ".png", "png"}},    {"APNG", {"Photos", ".png", "png"}},
    {"GIF", {"Photos", ".gif", "gif"}},    {"TIFF", {"Photos", ".tif", "tiff"}},
    {"DNG", {"Photos", ".tif", "tiff"}},   {"NEF", {"Photos", ".tif", "tiff"}},
    {"GPR", {"Photos", ".tif", "tiff"}},   {"IIQ", {"Photos", ".tif", "tiff"}},
    {"KDC", {"Photos", ".tif", "tiff"}},   {"BMP", {"Photos", ".bmp", nullopt}},
    {"WEBP", {"Photos", ".webp", "webp"}}, {"Extended WEBP", {"Photos", ".webp", "webp"}},
    {"HEIC", {"Photos", ".heic", "heif"}}, {"HEIF", {"Photos", ".heic", "heif"}},
    {"AVIF", {"Photos", ".avif", "heif"}}, {"CR3", {"Photos", ".cr3", "cr3"}},
    {"MP4", {"Videos", ".mp4", "mp4"}},    {"MOV", {"Videos", ".mov", "mp4"}},
    {"3GP", {"Videos", ".3gp", "mp4"}},    {"3G2", {"Videos", ".3gp", "mp4"}},
    {"M4V", {"Videos", ".m4v", "mp4"}},    {"M4A", {"Music", ".m4a", nullopt}},
    {"AVI", {"Videos", ".avi", "avi"}},    {"ASF", {"Videos", ".wmv", "asf"}},
    {"WMV", {"Videos", ".wmv", "asf"}},    {"MKV", {"Videos", ".mkv", "mkv"}},
    {"WEBM", {"Videos", ".webm", "mkv"}},  {"MPEG", {"Videos", ".mpg", nullopt}},
    {"M2TS", {"Videos", ".m2ts", "mts"}},  {"CRW", {"Photos", ".crw", "crw"}},
    {"ORF", {"Photos", ".orf", "tiff"}},   {"RW2", {"Photos", ".rw2", "tiff"}},
    {"MRW", {"Photos", ".mrw", "mrw"}},    {"X3F", {"Photos", ".x3f", "x3f"}},
    {"JXL", {"Photos", ".jxl", "jxl"}},    {"JXL Codestream", {"Photos", ".jxl", "jxl"}},
    {"DV", {"Videos", ".dv", "dv"}},       {"", {}},
};

// Formats exiftool knows that have no signature here: sniff gives nothing for them.
const std::map<std::string, const char*> NO_SIGNATURE = {
    {"BTF", "BigTIFF: magic 43, not 42"},
    {"RAW", "Kyocera RAW"},
    {"JP2", "JPEG 2000"},
    {"EXV", "Exiv2 metadata sidecar"},
    {"FPX", "FlashPix in an OLE compound file"},
};

// Reasons shared by several SNIFF_DISAGREEMENTS entries; each is printed when that entry's check
// fails.
constexpr const char* BAD_BMP_SIZE = "the BMP header's file size is not the file's size";
constexpr const char* AVIF_SEQUENCE =
    "major brand avis (an AVIF image sequence, a photo dated by its still or its movie); "
    "exiftool 12.57 names it MP4";
constexpr const char* BROKEN_TIFF =
    "a TIFF header with a broken IFD, which exiftool refuses; only the head is looked at";
constexpr const char* QT_BRAND = "major brand \"qt  \" names a QuickTime movie";
constexpr const char* NOT_TIFF_MAGIC = "\"II\" with magic 43 is no TIFF header of ours";

// ours is what sniff is expected to give; an empty SniffedNames prints as three dashes, meaning
// sniff recognised nothing.
struct ListedSniff {
  testing::SniffedNames ours;
  const char* why;
};

// Checked before NO_SIGNATURE and SNIFFED_AS, so a path listed here is held to its own entry,
// whatever its FileType.
const std::map<std::string, ListedSniff> SNIFF_DISAGREEMENTS = {
    {"files/avif/libavif__colors-animated-8bpc.avif", {{"Photos", ".avif", "avis"}, AVIF_SEQUENCE}},
    {"files/avif/libavif__colors-animated-12bpc-keyframes-0-2-3.avif",
     {{"Photos", ".avif", "avis"}, AVIF_SEQUENCE}},
    {"files/avif/libavif__colors-animated-8bpc-audio.avif",
     {{"Photos", ".avif", "avis"}, AVIF_SEQUENCE}},
    {"files/avif/libavif__poc_b_506387278.avif", {{"Photos", ".avif", "avis"}, AVIF_SEQUENCE}},
    {"files/avif/file-type__fixture-sequence.avif", {{"Photos", ".avif", "avis"}, AVIF_SEQUENCE}},
    {"files/avif/libavif__colors-animated-8bpc-alpha-exif-xmp.avif",
     {{"Photos", ".avif", "avis"}, AVIF_SEQUENCE}},
    {"files/other/file-type__fixture.raf",
     {{"Photos", ".raf", "raf"},
      "the first 128 bytes of a Fujifilm RAF, which exiftool does not name; its header is a "
      "RAF's"}},
    {"files/bmp/metadata-extractor-images__QCb.BMP", {{}, BAD_BMP_SIZE}},
    {"files/bmp/metadata-extractor-images__programming.BMP", {{}, BAD_BMP_SIZE}},
    {"files/bmp/metadata-extractor-images__QH.BMP", {{}, BAD_BMP_SIZE}},
    {"files/bmp/metadata-extractor-images__QDb.BMP", {{}, BAD_BMP_SIZE}},
    {"files/bmp/metadata-extractor-images__QC.BMP", {{}, BAD_BMP_SIZE}},
    {"files/bmp/metadata-extractor-images__reallybig.bmp", {{}, BAD_BMP_SIZE}},
    {"files/bmp/metadata-extractor-images__badfilesize.bmp", {{}, BAD_BMP_SIZE}},
    {"files/bmp/metadata-extractor-images__pal8os2-hs.bmp", {{}, BAD_BMP_SIZE}},
    {"files/bmp/metadata-extractor-images__QD.BMP", {{}, BAD_BMP_SIZE}},
    {"files/bmp/metadata-extractor-images__pal8os2-sz.bmp", {{}, BAD_BMP_SIZE}},
    {"files/jpeg/exiv2__issue_2352_poc.jpg", {{"Photos", ".tif", "tiff"}, BROKEN_TIFF}},
    {"files/jpeg/exiv2__issue_2320_poc.jpg", {{"Photos", ".tif", "tiff"}, BROKEN_TIFF}},
    {"files/tiff-raw/exiv2__issue_2339_poc.tiff", {{"Photos", ".tif", "tiff"}, BROKEN_TIFF}},
    {"files/tiff-raw/exiv2__issue_1830_poc.tiff", {{"Photos", ".tif", "tiff"}, BROKEN_TIFF}},
    {"files/tiff-raw/exiv2__2018-01-09-exiv2-crash-001.tiff", {{}, NOT_TIFF_MAGIC}},
    {"files/tiff-raw/exiv2__issue_712_poc.tif", {{}, NOT_TIFF_MAGIC}},
    {"files/tiff-raw/exiv2__pocIssue283.jpg",
     {{"Photos", ".rw2", "tiff"},
      "\"II\" with magic 85 begins a Panasonic RW2; exiftool names this fuzzed file TIFF"}},
    {"files/mkv/media__roadtrip-vp92-10bit.webm",
     {{"Videos", ".mkv", "mkv"},
      "its EBML DocType says matroska; exiftool names it WebM by its VP9 video"}},
    {"files/tiff-raw/exiv2__exiv2-bug855.jpg",
     {{"Photos", ".jpg", "jpeg"},
      "a JPEG (SOI first) that exiftool names DNG from the DNGVersion tag in its EXIF"}},
    {"files/mp4-mov/exiv2__issue_2340_poc.mp4",
     {{"Videos", ".mov", "mp4"}, "no ftyp box and \"pnot\" first: an old QuickTime file"}},
    {"files/mp4-mov/exiv2__issue_2366_poc.mp4", {{"Videos", ".mov", "mp4"}, QT_BRAND}},
    {"files/mp4-mov/exiv2__issue_2376_poc.mp4", {{"Videos", ".mov", "mp4"}, QT_BRAND}},
    {"files/mp4-mov/exiv2__issue_2383_poc.mp4", {{"Videos", ".mov", "mp4"}, QT_BRAND}},
    {"files/mp4-mov/exiv2__issue_2393_poc.mp4", {{"Videos", ".mov", "mp4"}, QT_BRAND}},
    {"files/mp4-mov/"
     "metadata-extractor-images__crash-4c160f4263f8511f532bb22f967bfe166d5eae12.fuzzed",
     {{"Videos", ".mp4", "mp4"},
      "major brand \"e-I \" (a fuzzed ftyp) is not \"qt  \", so only the MP4 row fits"}},
    {"files/mkv/media__sample_with_opus_audio.mkv",
     {{"Videos", ".mkv", "mkv"}, "Matroska audio; every EBML file is sniffed as a video"}},
    {"files/other/metadata-extractor-images__crash-ea2187a7bb86cb700467d76c8edacfa8258708eb.fuzzed",
     {{"Videos", ".mp4", "mp4"},
      "major brand iso5; only the major brand is read, and it is no audio brand"}},
    {"files/other/metadata-extractor-images__crash-23870f31d77b47419a92b9460b4a2b4e0ee1b48a.fuzzed",
     {{"Videos", ".mp4", "mp4"},
      "major brand iso5; only the major brand is read, and it is no audio brand"}},
};

// Each manifest row takes the first branch that fits: a listed path, a FileType without a
// signature here, a FileType in SNIFFED_AS, or a failure. The empty FileType maps to empty names,
// so a file that exiftool does not type must also sniff as nothing.
TEST(CorpusTest, SniffedFormatsAgreeWithExiftool) {
  SORTWELL_NEED_CORPUS();
  std::set<std::string> seen;
  for (const Row& row : manifest()) {
    const std::string& path = row.at("path");
    const std::string& type = row.at("FileType");
    SCOPED_TRACE(path + " (" + type + ")");
    fs::path file = CORPUS / path_of_bytes(path);
    testing::Opened opened(file);
    // Only the head and the file size decide the result, as in the copy run.
    Sniffed ours = sniff(read_head(opened.reader), opened.file.status().size);
    if (auto listed = SNIFF_DISAGREEMENTS.find(path); listed != SNIFF_DISAGREEMENTS.end()) {
      seen.insert(path);
      EXPECT_EQ(shown(ours), shown(listed->second.ours)) << listed->second.why;
      // When the listed file's FileType has a usual row, the result must still differ from it; a
      // FileType outside SNIFFED_AS has nothing to differ from and is not checked this way.
      auto usual = SNIFFED_AS.find(type);
      if (usual != SNIFFED_AS.end()) {
        EXPECT_NE(shown(ours), shown(usual->second)) << "listed, but agrees now";
      }
    } else if (NO_SIGNATURE.count(type)) {
      // For these types, sniff is expected to give the same as a default Sniffed.
      EXPECT_EQ(shown(ours), shown(Sniffed{})) << NO_SIGNATURE.at(type);
    } else if (auto usual = SNIFFED_AS.find(type); usual != SNIFFED_AS.end()) {
      EXPECT_EQ(shown(ours), shown(usual->second));
    } else {
      // A FileType new to the corpus must be put in one of the tables before this test passes.
      ADD_FAILURE() << "exiftool FileType " << type << " is in no table";
    }
  }
  // Each listed path must appear in the manifest, so a renamed or removed file does not leave a
  // dead entry.
  for (const auto& [path, listed] : SNIFF_DISAGREEMENTS)
    EXPECT_TRUE(seen.count(path)) << path << " is listed but not in the manifest";
}

}  // namespace
}  // namespace sortwell
