// Dates of camera raw files in formats of their own (Fujifilm RAF, Minolta MRW, Sigma X3F, Canon
// CRW), of the raw formats that are TIFF but for their magic number (Olympus ORF, Panasonic
// RW2), and of JPEG XL: fixtures built byte by byte, broken at named places.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "media/date_text.h"
#include "media/file_reader.h"
#include "media/fixtures.h"
#include "media/formats.h"
#include "media/photo_dates.h"

namespace sortwell {
namespace {

using namespace std::string_literals;
using namespace sortwell::testing;

// The reader's date, or "error" for the reader's own errors (which media_info turns into no
// date).
template <typename Reader>
std::string date_or_error(Reader reader_function, const std::string& bytes) {
  // The reader gets a FileReader over the fixture bytes. The cases below expect "absent" where the
  // reader finds no date. Only ReaderError is turned into "error", so any other exception still
  // fails the test.
  FileReader reader(bytes);
  try {
    return shown(reader_function(reader));
  } catch (const ReaderError&) {
    return "error";
  }
}

const std::string EXIF_2019 = tiff({}, {ascii(DATE_TIME_ORIGINAL, "2019:07:14 10:22:33")});
const std::string JPEG_2019 = jpeg({exif_app1(EXIF_2019)});
// 2019-07-14 10:22:33 counted in seconds since 1970, as a camera's own clock counts it.
constexpr std::uint32_t JULY_14_CLOCK = 1'563'099'753;

TEST(RawTiffDate, OrfAndRw2AreTiffButForTheirMagic) {
  // This overwrites the first 4 bytes (byte order mark and magic) of a copy. Everything after
  // them, offsets included, is left unchanged, so only the head differs from plain TIFF.
  auto with_magic = [](std::string bytes, const std::string& head) {
    return bytes.replace(0, 4, head);
  };
  std::string little = tiff({}, {ascii(DATE_TIME_ORIGINAL, "2019:07:14 10:22:33")}, Order::little);
  std::string big = EXIF_2019;
  // The "IIU\0"s literal needs its suffix: as a plain char pointer it would stop at "IIU", and the
  // replace would drop a byte and shift every offset. An unknown head such as "IIRP" gives
  // "absent", not "error".
  struct Case {
    const char* name;
    std::string bytes;
    const char* expected;
  } cases[] = {
      {"ORF IIRO", with_magic(little, "IIRO"), "2019-07-14 10:22:33"},
      {"ORF IIRS", with_magic(little, "IIRS"), "2019-07-14 10:22:33"},
      {"ORF MMOR", with_magic(big, "MMOR"), "2019-07-14 10:22:33"},
      {"RW2 IIU", with_magic(little, "IIU\0"s), "2019-07-14 10:22:33"},
      {"another magic", with_magic(little, "IIRP"), "absent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(date_or_error(tiff_file_date, c.bytes), c.expected);
  }
  // Inside a JPEG or PNG, EXIF keeps to TIFF's own magic number.
  FileReader orf_block(with_magic(little, "IIRO"));
  // The same ORF bytes read through tiff_date, the entry point for embedded EXIF, yield no date,
  // unlike tiff_file_date above.
  EXPECT_EQ(tiff_date(orf_block, 0), std::nullopt);
}

// RAF: header, then the JPEG preview at `offset` with `length` bytes as the header says.
std::string raf(const std::string& preview, std::uint32_t offset = 100,
                std::optional<std::uint32_t> length = std::nullopt) {
  // The fixed text is 28 bytes. After the 32 zeros, "0100" and 20 more zeros, the offset sits at
  // bytes 84–87 and the length at 88–91. The 86-byte cut in the test therefore ends inside the
  // offset field and must raise an error.
  std::string head = "FUJIFILMCCD-RAW 0201FF383501" + std::string(32, '\0') + "0100" +
                     std::string(20, '\0') + be32(offset) +
                     be32(length.value_or(static_cast<std::uint32_t>(preview.size())));
  // Padding the header to 100 bytes makes the default offset land on the preview. A different
  // offset still leaves the preview at 100, so 1'000'000 points past the file's end.
  head.resize(100, '\0');
  return head + preview;
}

TEST(RafDate, ExifOfTheJpegPreview) {
  std::string cut = raf(JPEG_2019);
  // Dropping the last 10 bytes cuts only the tail of the preview. The APP1 segment near its start
  // stays whole, so the date must still be found.
  cut.resize(cut.size() - 10);
  struct Case {
    const char* name;
    std::string bytes;
    const char* expected;
  } cases[] = {
      {"preview after the header", raf(JPEG_2019), "2019-07-14 10:22:33"},
      {"preview cut off after its EXIF", cut, "2019-07-14 10:22:33"},
      {"preview without EXIF", raf(jpeg({})), "absent"},
      {"preview offset past the end", raf(JPEG_2019, 1'000'000), "error"},
      {"header cut before the offsets", raf(JPEG_2019).substr(0, 86), "error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(date_or_error(raf_date, c.bytes), c.expected);
  }
}

// Each block is a 4-byte name, its big-endian data size, then the data. mrw counts only the blocks
// in its length field, and the trailing image data lies outside them.
std::string mrw_block(const std::string& name, const std::string& data) {
  return name + be32(static_cast<std::uint32_t>(data.size())) + data;
}
std::string mrw(const std::string& blocks) {
  return "\0MRM"s + be32(static_cast<std::uint32_t>(blocks.size())) + blocks + "image data";
}

// In the "past the blocks' end" case, the declared length 8 is shorter than the 32-byte PRD block,
// so the TTW block lies outside the counted area and gives "absent". In "cut off", 60 bytes keep
// the 8-byte header, the 32-byte PRD block and the 8-byte TTW head, but only 12 bytes of the TIFF.
TEST(MrwDate, TiffOfItsTtwBlock) {
  const std::string prd = mrw_block("\0PRD"s, std::string(24, '\x01'));
  struct Case {
    const char* name;
    std::string bytes;
    const char* expected;
  } cases[] = {
      {"TTW after PRD", mrw(prd + mrw_block("\0TTW"s, EXIF_2019)), "2019-07-14 10:22:33"},
      {"no TTW", mrw(prd + mrw_block("\0WBG"s, EXIF_2019)), "absent"},
      {"TTW past the blocks' end", "\0MRM"s + be32(8) + prd + mrw_block("\0TTW"s, EXIF_2019),
       "absent"},
      {"TTW cut off", mrw(prd + mrw_block("\0TTW"s, EXIF_2019)).substr(0, 60), "error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(date_or_error(mrw_date, c.bytes), c.expected);
  }
}

// X3F: header, the given image sections, the directory, and its offset in the last 4 bytes.
std::string x3f(const std::vector<std::pair<std::uint32_t, std::string>>& images,
                std::optional<std::uint32_t> directory_at = std::nullopt) {
  // The header is 32 bytes and each section head is 28 bytes before its data. The cases use format
  // 18 for a JPEG preview and 6 otherwise. The reader goes by this field, not by the content,
  // since JPEG bytes under format 6 give "absent".
  std::string out = "FOVb"s + le32(0x00020003) + std::string(24, '\0');
  std::string entries;
  for (const auto& [format, data] : images) {
    std::string section = "SECi"s + le32(0x00020000) + le32(2) + le32(format) + le32(640) +
                          le32(480) + le32(0) + data;
    // The directory entry is taken before the section is appended, so its offset is the section's
    // start.
    entries += le32(static_cast<std::uint32_t>(out.size())) +
               le32(static_cast<std::uint32_t>(section.size())) + "IMA2";
    out += section;
  }
  // Offset 8 falls inside the header's zero bytes, where no directory is found ("absent").
  // 1'000'000 lies past the file ("error").
  std::uint32_t directory = directory_at.value_or(static_cast<std::uint32_t>(out.size()));
  out += "SECd"s + le32(0x00020000) + le32(static_cast<std::uint32_t>(images.size())) + entries;
  // The file's last 4 bytes hold the directory offset, little-endian.
  return out + le32(directory);
}

TEST(X3fDate, ExifOfTheJpegPreview) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* expected;
  } cases[] = {
      {"JPEG preview", x3f({{18, JPEG_2019}}), "2019-07-14 10:22:33"},
      {"after a raw image", x3f({{6, std::string(50, '\x05')}, {18, JPEG_2019}}),
       "2019-07-14 10:22:33"},
      {"broken preview, then a good one", x3f({{18, "\xFF\xD8\xFF"s}, {18, JPEG_2019}}),
       "2019-07-14 10:22:33"},
      {"no JPEG preview", x3f({{6, JPEG_2019}}), "absent"},
      {"no directory where the end says", x3f({{18, JPEG_2019}}, 8), "absent"},
      {"directory past the end", x3f({{18, JPEG_2019}}, 1'000'000), "error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(date_or_error(x3f_date, c.bytes), c.expected);
  }
}

// CIFF, little- or big-endian: a heap is its values, then its table (a count and entries of
// tag, size and offset), then the table's offset.
struct Ciff {
  bool little = true;
  std::string u16(std::uint32_t v) const { return little ? le16(v) : be16(v); }
  std::string u32(std::uint32_t v) const { return little ? le32(v) : be32(v); }

  struct Entry {
    std::uint16_t tag;
    std::string value;           // stored in the heap
    std::uint32_t in_entry = 0;  // for tags that keep their value in the entry
  };
  std::string heap(const std::vector<Entry>& entries) const {
    std::string values, table = u16(static_cast<std::uint32_t>(entries.size()));
    for (const Entry& e : entries) {
      // Tags whose top two bits are 01 keep their value in the entry's 8 bytes; 0x580E qualifies,
      // while 0x180E (0x180E & 0xC000 is 0) goes to the heap. Each entry is 10 bytes: tag, then
      // two u32.
      if ((e.tag & 0xC000) == 0x4000) {
        table += u16(e.tag) + u32(e.in_entry) + u32(0);
      } else {
        table += u16(e.tag) + u32(static_cast<std::uint32_t>(e.value.size())) +
                 u32(static_cast<std::uint32_t>(values.size()));
        values += e.value;
      }
    }
    // The table comes after the values, and its offset, counted from the heap's start, equals the
    // values' size.
    return values + table + u32(static_cast<std::uint32_t>(values.size()));
  }
  std::string file(const std::string& root) const {
    // The header is 2 + 4 + 8 + 4 + 8 = 26 bytes, the length written at offset 2, so the root heap
    // begins right after it.
    return (little ? "II"s : "MM"s) + u32(26) + "HEAPCCDR" + u32(0x00010002) +
           std::string(8, '\0') + root;
  }
  std::string captured(std::uint32_t seconds) const { return u32(seconds) + u32(0) + u32(0); }
};

TEST(CrwDate, CaptureTimeAnywhereInTheHeapTree) {
  Ciff ii, mm;
  mm.little = false;
  // This puts the capture time two heaps deep (root, then 0x300A, then 0x180E), behind a filler
  // entry, so the reader must recurse through sub-heaps.
  auto nested = [](const Ciff& c, std::uint32_t seconds) {
    std::string image_props = c.heap({{0x0805, "Canon\0"s}, {0x180E, c.captured(seconds)}});
    return c.file(c.heap({{0x2005, std::string(30, '\x01')}, {0x300A, image_props}}));
  };
  // A heap whose entry points at the heap itself, over and over.
  std::string looping = ii.file(ii.u16(1) + ii.u16(0x300A) + ii.u32(16) + ii.u32(0) + ii.u32(0));
  // 500'000'000 seconds lands in 1985 and is dropped as "absent". Table offset 1'000'000 on a
  // 4-byte root heap is an error.
  struct Case {
    const char* name;
    std::string bytes;
    const char* expected;
  } cases[] = {
      {"in a heap of the root", nested(ii, JULY_14_CLOCK), "2019-07-14 10:22:33"},
      {"big-endian", nested(mm, JULY_14_CLOCK), "2019-07-14 10:22:33"},
      {"in the root heap", ii.file(ii.heap({{0x180E, ii.captured(JULY_14_CLOCK)}})),
       "2019-07-14 10:22:33"},
      {"value in the entry", ii.file(ii.heap({{0x580E, "", JULY_14_CLOCK}})),
       "2019-07-14 10:22:33"},
      {"a clock before 1990", nested(ii, 600'000'000 - 100'000'000), "absent"},
      {"no capture time", ii.file(ii.heap({{0x0805, "Canon\0"s}})), "absent"},
      {"a heap that holds itself", looping, "absent"},
      {"table offset past the end", ii.file(ii.u32(1'000'000)), "error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(date_or_error(crw_date, c.bytes), c.expected);
  }
}

// The signature box and an ftyp box come first, then the given boxes.
std::string jxl(const std::string& boxes) {
  return "\0\0\0\x0CJXL \x0D\x0A\x87\x0A"s + box("ftyp", "jxl \0\0\0\0jxl "s) + boxes;
}

// An Exif box starts with a big-endian count of bytes to skip before the TIFF: 6 skips "Exif\0\0".
// A skip of 1000 runs past the box, and the reader then falls back to XMP, not "error". A
// date-only XMP value gets 00:00:00. brob boxes are not decompressed, and a bare code stream has
// no boxes to search.
TEST(JxlDate, ExifBoxThenXmp) {
  const std::string xmp = box("xml ", xmp_packet(R"(xmp:CreateDate="2001-02-03")"));
  struct Case {
    const char* name;
    std::string bytes;
    const char* expected;
  } cases[] = {
      {"Exif box", jxl(box("Exif", be32(0) + EXIF_2019) + box("jxlc", "\xFF\x0A")),
       "2019-07-14 10:22:33"},
      {"Exif box with a prefix the offset steps over",
       jxl(box("Exif", be32(6) + "Exif\0\0"s + EXIF_2019)), "2019-07-14 10:22:33"},
      {"Exif before XMP wherever it stands", jxl(xmp + box("Exif", be32(0) + EXIF_2019)),
       "2019-07-14 10:22:33"},
      {"XMP alone", jxl(xmp), "2001-02-03 00:00:00"},
      {"broken Exif, then XMP", jxl(box("Exif", be32(1000) + EXIF_2019) + xmp),
       "2001-02-03 00:00:00"},
      {"compressed metadata is not read", jxl(box("brob", "Exif" + EXIF_2019)), "absent"},
      {"a bare code stream", "\xFF\x0A\x00\x10\x10\x54"s, "absent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(date_or_error(jxl_date, c.bytes), c.expected);
  }
}

// What the copy run asks: the format by the file's first bytes, then its date.
TEST(RawFormats, SniffedAndDatedThroughTheFormatTable) {
  Ciff ii;
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"ORF", tiff({}, {ascii(DATE_TIME_ORIGINAL, "2019:07:14 10:22:33")}, Order::little)
                  .replace(0, 4, "IIRO")},
      {"RAF", raf(JPEG_2019)},
      {"MRW", mrw(mrw_block("\0TTW"s, EXIF_2019))},
      {"X3F", x3f({{18, JPEG_2019}})},
      {"CRW", ii.file(ii.heap({{0x180E, ii.captured(JULY_14_CLOCK)}}))},
      {"JPEG XL", jxl(box("Exif", be32(0) + EXIF_2019))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // sniff sees only the first HEAD_SIZE bytes plus the total size, so every head must identify
    // its format within that prefix.
    Sniffed sniffed = sniff(c.bytes.substr(0, HEAD_SIZE), c.bytes.size());
    EXPECT_EQ(sniffed.category, Category::photos);
    EXPECT_EQ(media_info(FileReader(c.bytes), sniffed.format).date,
              (Date{2019, 7, 14, 10, 22, 33}));
  }
}

}  // namespace
}  // namespace sortwell
