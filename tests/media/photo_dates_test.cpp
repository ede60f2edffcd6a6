/*
 * Checks the photo date readers on files built in memory with the fixtures builders: the TIFF
 * reader, the XMP packet reader, and the JPEG, PNG, WebP, HEIF and image-sequence readers that
 * find those blocks inside their containers. Most tests are tables of cases, each pairing built
 * bytes with the expected shown date or "absent", compared through date_of. The cases pin which
 * source wins when several give a date, which damaged blocks are passed over so the walk goes on,
 * and which cut files end a reader with ReadOutsideFile. DatePlaceTest checks the text that names
 * where a found date came from.
 */
#include "media/photo_dates.h"
#include "media/date_text.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <string>

#include "media/file_reader.h"
#include "media/fixtures.h"
#include "support/time_zone.h"

namespace sortwell {
namespace {

using namespace std::string_literals;
using namespace sortwell::testing;

// Two different dates, so each case's result shows which tag gave it; ORIGINAL shows as 2019-07-14
// 10:22:33.
const std::string ORIGINAL = "2019:07:14 10:22:33";
const std::string OTHER = "2001:02:03 04:05:06";

TEST(TiffDateTest, ReadsOriginalThenDigitizedFromExifIfdThenIfd0) {
  std::string little = tiff({}, {ascii(DATE_TIME_ORIGINAL, ORIGINAL)}, Order::little);
  std::string bad_order = tiff({ascii(DATE_TIME_ORIGINAL, ORIGINAL)});
  // Bytes 0 and 1 hold the byte order, which tiff() writes as MM; XX is neither MM nor II.
  bad_order.replace(0, 2, "XX");
  std::string bad_magic = tiff({ascii(DATE_TIME_ORIGINAL, ORIGINAL)});
  // Bytes 2 and 3 hold the magic 42 in big-endian order; 43 there is expected to be refused.
  bad_magic.replace(2, 2, be16(43));
  // 1001 entries make the IFD count as empty: not read at all, so the short file is no error.
  std::string huge_ifd = tiff({ascii(DATE_TIME_ORIGINAL, ORIGINAL)});
  // tiff() always puts IFD0 right after the 8-byte header, so IFD0's entry count sits at byte 8.
  huge_ifd.replace(8, 2, be16(1001));
  struct Case {
    const char* name;
    std::string bytes;
    const char* expected;
  };
  // The Exif IFD is searched in full before IFD0, so its DateTimeDigitized beats IFD0's
  // DateTimeOriginal; of two equal tags the later counts. The 65-byte value is ORIGINAL's 19
  // characters, 45 spaces and the zero byte, one more than the 64 that are still read. A zero byte
  // inside the text cuts off the time, leaving midnight.
  const Case cases[] = {
      {"Exif IFD original", tiff({}, {ascii(DATE_TIME_ORIGINAL, ORIGINAL)}), "2019-07-14 10:22:33"},
      {"little-endian", little, "2019-07-14 10:22:33"},
      {"zero original, valid digitized",
       tiff({}, {ascii(DATE_TIME_ORIGINAL, "0000:00:00 00:00:00"),
                 ascii(DATE_TIME_DIGITIZED, ORIGINAL)}),
       "2019-07-14 10:22:33"},
      {"Exif IFD before IFD0",
       tiff({ascii(DATE_TIME_ORIGINAL, OTHER)}, {ascii(DATE_TIME_DIGITIZED, ORIGINAL)}),
       "2019-07-14 10:22:33"},
      {"IFD0 when the Exif IFD has none",
       tiff({ascii(DATE_TIME_ORIGINAL, ORIGINAL)}, {ascii(DATE_TIME_ORIGINAL, "nothing")}),
       "2019-07-14 10:22:33"},
      {"IFD0 original without Exif IFD", tiff({ascii(DATE_TIME_ORIGINAL, ORIGINAL)}),
       "2019-07-14 10:22:33"},
      {"modification date alone", tiff({ascii(DATE_TIME, ORIGINAL)}), "absent"},
      {"later of a repeated tag",
       tiff({}, {ascii(DATE_TIME_ORIGINAL, OTHER), ascii(DATE_TIME_ORIGINAL, ORIGINAL)}),
       "2019-07-14 10:22:33"},
      {"bytes outside ASCII dropped",
       tiff({}, {ascii(DATE_TIME_ORIGINAL, "\xE2\x80\x8F" + ORIGINAL)}), "2019-07-14 10:22:33"},
      {"text ends at its first zero byte",
       tiff({}, {ascii(DATE_TIME_ORIGINAL, "2019:07:14\0 10:22:33"s)}), "2019-07-14 00:00:00"},
      {"type UNDEFINED is no text", tiff({}, {Tag{DATE_TIME_ORIGINAL, 7, ORIGINAL + '\0'}}),
       "absent"},
      {"value of 65 bytes", tiff({}, {ascii(DATE_TIME_ORIGINAL, ORIGINAL + std::string(45, ' '))}),
       "absent"},
      {"value of 64 bytes", tiff({}, {ascii(DATE_TIME_ORIGINAL, ORIGINAL + std::string(44, ' '))}),
       "2019-07-14 10:22:33"},
      {"byte order XX", bad_order, "absent"},
      {"magic 43", bad_magic, "absent"},
      {"IFD of 1001 entries", huge_ifd, "absent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(date_of(tiff_file_date, c.bytes), c.expected);
  }
}

// Tag 700 of IFD0 holds an XMP packet, read only when no EXIF tag gave a date and only as type
// BYTE or UNDEFINED. The packet's +01:00 offset is dropped, so 04:04:26 stays as written.
TEST(TiffDateTest, XmpPacketOfIfd0WhenNoExifDate) {
  const std::string packet = xmp_packet(R"(xmp:CreateDate="2014-01-19T04:04:26+01:00")");
  struct Case {
    const char* name;
    std::string bytes;
    const char* expected;
  };
  const Case cases[] = {
      {"XMP as UNDEFINED", tiff({Tag{700, 7, packet}}), "2014-01-19 04:04:26"},
      {"XMP as BYTE, little-endian", tiff({Tag{700, 1, packet}}, {}, Order::little),
       "2014-01-19 04:04:26"},
      {"EXIF date first", tiff({Tag{700, 7, packet}}, {ascii(DATE_TIME_ORIGINAL, ORIGINAL)}),
       "2019-07-14 10:22:33"},
      {"XMP of another type", tiff({Tag{700, 2, packet}}), "absent"},
      {"XMP only in the Exif IFD", tiff({}, {Tag{700, 7, packet}}), "absent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(date_of(tiff_file_date, c.bytes), c.expected);
  }
}

TEST(TiffDateTest, ReadErrorsPassThrough) {
  // tiff() puts values longer than four bytes at the end, and the only one here is the 20-byte
  // date text, so cutting the last 10 bytes leaves its entry pointing past the end.
  std::string cut = tiff({}, {ascii(DATE_TIME_ORIGINAL, ORIGINAL)});
  cut.resize(cut.size() - 10);  // the date text runs past the end
  FileReader reader(cut);
  EXPECT_THROW(tiff_date(reader, 0), ReadOutsideFile);
  // As the "tiff" reader of media_info, the same error is just no date.
}

// These cases pin the order: exif:DateTimeOriginal before photoshop:DateCreated and
// xmp:CreateDate, xap:DateTimeOriginal before photoshop:DateCreated, and photoshop:DateCreated
// before xmp:CreateDate. Only the first place of each property is tried: a date refused there
// moves on to the next property, never to a later place of the same one. The prefix xap: counts as
// xmp:, but xapMM: and upper-case XMP: do not.
TEST(XmpDateTest, TakesPropertiesInOrderAndOnlyTheirFirstPlace) {
  struct Case {
    const char* name;
    std::string packet;
    const char* expected;
  };
  const Case cases[] = {
      {"attribute", xmp_packet(R"(exif:DateTimeOriginal="2019-07-14T10:22:33")"),
       "2019-07-14 10:22:33"},
      {"single quotes and spaces", xmp_packet("xmp:CreateDate = '  2019-07-14T10:22'"),
       "2019-07-14 10:22:00"},
      {"element", "<photoshop:DateCreated>\n 2019-07-14</photoshop:DateCreated>",
       "2019-07-14 00:00:00"},
      {"offset and fraction ignored",
       xmp_packet(R"(xmp:CreateDate="2019-07-14T10:22:33.25+02:00")"), "2019-07-14 10:22:33"},
      {"exif:DateTimeOriginal before the others, wherever it stands",
       xmp_packet(R"(xmp:CreateDate="2001-02-03" photoshop:DateCreated="2002-02-03" )"
                  R"(exif:DateTimeOriginal="2019-07-14T10:22:33")"),
       "2019-07-14 10:22:33"},
      {"photoshop:DateCreated before xmp:CreateDate",
       xmp_packet(R"(xmp:CreateDate="2001-02-03" photoshop:DateCreated="2019-07-14")"),
       "2019-07-14 00:00:00"},
      {"an implausible first place moves on to the next property",
       xmp_packet(R"(photoshop:DateCreated="1985-11-25" xmp:CreateDate="2019-07-14")"),
       "2019-07-14 00:00:00"},
      {"a later place of the same property is not tried",
       xmp_packet(R"(xmp:CreateDate="0000-00-00" xmp:CreateDate="2019-07-14")"), "absent"},
      {"EXIF's own form with colons", xmp_packet(R"(exif:DateTimeOriginal="2019:07:14 10:22:33")"),
       "2019-07-14 10:22:33"},
      {"element with colons", "<xmp:CreateDate>2019:07:14</xmp:CreateDate>", "2019-07-14 00:00:00"},
      {"the old prefix xap: is xmp:", xmp_packet(R"(xap:CreateDate="2019-07-14T10:22:33-07:00")"),
       "2019-07-14 10:22:33"},
      {"xap:DateTimeOriginal before photoshop:DateCreated",
       xmp_packet(R"(photoshop:DateCreated="2001-02-03" xap:DateTimeOriginal="2019-07-14")"),
       "2019-07-14 00:00:00"},
      {"other prefixes are not xmp:", xmp_packet(R"(xapMM:CreateDate="2019-07-14")"), "absent"},
      {"case matters", xmp_packet(R"(XMP:CreateDate="2019-07-14")"), "absent"},
      {"no date", xmp_packet(R"(xmp:Rating="5")"), "absent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(xmp_date(Bytes(c.packet.begin(), c.packet.end()))), c.expected);
  }
  // A missing packet and an empty one both give no date.
  EXPECT_EQ(xmp_date(std::nullopt), std::nullopt);
  EXPECT_EQ(xmp_date(Bytes{}), std::nullopt);
}

// Shared blocks with different dates, so each case shows whether the EXIF or the XMP was taken.
const std::string XMP_2001 = xmp_packet(R"(exif:DateTimeOriginal="2001-02-03T04:05:06")");
const std::string EXIF_2019 = tiff({}, {ascii(DATE_TIME_ORIGINAL, ORIGINAL)});
// An EXIF block whose IFD0 lies outside the file: reading it fails.
const std::string EXIF_BROKEN = "MM\x00\x2A\x7F\x00\x00\x00"s;

// In JPEG, a date from EXIF in any APP1 segment before the scan beats XMP wherever the XMP stands,
// and among XMP segments only the last one's date counts. An EXIF block that has no date or fails
// to read lets the walk go on to later segments.
TEST(JpegDateTest, ExifInAnyApp1BeforeTheScanWinsOverTheLastXmp) {
  // A JFIF APP0 segment, so the walk passes a segment that is not APP1 before the ones under test.
  const std::string app0 = segment(0xE0, "JFIF\0\x01\x01\0\0\x01\0\x01\0\0"s);
  const std::string xmp_2002 = xmp_app1(xmp_packet(R"(xmp:CreateDate="2002-02-03")"));
  struct Case {
    const char* name;
    std::string bytes;
    const char* expected;
  };
  // The scan case is built without jpeg(), which would put the EXIF before its SOS. FF fill bytes
  // before a marker are skipped, and stray bytes between segments are skipped only up to 4 KiB, so
  // 5000 of them end the walk before the EXIF is reached.
  const Case cases[] = {
      {"XMP before EXIF", jpeg({app0, xmp_app1(XMP_2001), exif_app1(EXIF_2019)}),
       "2019-07-14 10:22:33"},
      {"XMP alone", jpeg({app0, xmp_app1(XMP_2001)}), "2001-02-03 04:05:06"},
      {"the last XMP packet", jpeg({xmp_app1(XMP_2001), xmp_app1(xmp_2002)}),
       "2002-02-03 00:00:00"},
      {"EXIF without a date, then one with",
       jpeg({exif_app1(tiff({ascii(DATE_TIME, OTHER)})), exif_app1(EXIF_2019)}),
       "2019-07-14 10:22:33"},
      {"damaged EXIF leaves the walk going", jpeg({exif_app1(EXIF_BROKEN), xmp_app1(XMP_2001)}),
       "2001-02-03 04:05:06"},
      {"extended XMP is not read",
       jpeg({segment(0xE1, "http://ns.adobe.com/xmp/extension/\0"s + XMP_2001)}), "absent"},
      {"EXIF after the scan is not read",
       "\xFF\xD8"s + segment(0xDA, "\x01\x01\x00\x00\x3F\x00"s) + exif_app1(EXIF_2019), "absent"},
      {"fill bytes before a marker", "\xFF\xD8\xFF\xFF\xFF"s + exif_app1(EXIF_2019),
       "2019-07-14 10:22:33"},
      {"stray bytes between segments are passed over",
       jpeg({app0 + "\x00\x00 stray"s, exif_app1(EXIF_2019)}), "2019-07-14 10:22:33"},
      {"more than 4 KiB of stray bytes end the walk",
       jpeg({app0 + std::string(5000, 'x'), exif_app1(EXIF_2019)}), "absent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(date_of(jpeg_date, c.bytes), c.expected);
  }
}

// PNG works like JPEG: EXIF in an eXIf chunk, with or without its Exif prefix, beats XMP in an
// iTXt chunk keyed XML:com.adobe.xmp, and nothing after IEND is read, so there the earlier XMP
// wins.
TEST(PngDateTest, ExifBeforeIendWinsOverTheLastXmp) {
  // png() adds no IEND, so each case places one where the walk must stop.
  const std::string iend = png_chunk("IEND", "");
  struct Case {
    const char* name;
    std::string bytes;
    const char* expected;
  };
  const Case cases[] = {
      {"eXIf with Exif prefix", png({png_chunk("eXIf", "Exif\0\0"s + EXIF_2019), iend}),
       "2019-07-14 10:22:33"},
      {"eXIf without prefix", png({png_chunk("eXIf", EXIF_2019), iend}), "2019-07-14 10:22:33"},
      {"eXIf after XMP", png({xmp_itxt(XMP_2001), png_chunk("eXIf", EXIF_2019), iend}),
       "2019-07-14 10:22:33"},
      {"eXIf after IEND", png({xmp_itxt(XMP_2001), iend, png_chunk("eXIf", EXIF_2019)}),
       "2001-02-03 04:05:06"},
      {"damaged eXIf, then XMP", png({png_chunk("eXIf", EXIF_BROKEN), xmp_itxt(XMP_2001), iend}),
       "2001-02-03 04:05:06"},
      {"iTXt of another keyword", png({png_chunk("iTXt", "Comment\0\0\0\0\0"s + XMP_2001), iend}),
       "absent"},
      {"tEXt is not XMP", png({png_chunk("tEXt", "XML:com.adobe.xmp\0"s + XMP_2001), iend}),
       "absent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(date_of(png_date, c.bytes), c.expected);
  }
}

// ImageMagick's "Raw profile": name, length and hex digits in lines of 72.
std::string raw_profile(const std::string& name, const std::string& bytes) {
  // Gives a newline, the name, the byte count right-aligned in eight columns, then two lower-case
  // hex digits per byte, with a newline after every 36 bytes (72 digits) and one at the end. For
  // 40 bytes that is a line of 72 digits, then a line of 8.
  static const char* HEX = "0123456789abcdef";
  char length[16];
  std::snprintf(length, sizeof length, "%8zu", bytes.size());
  std::string text = "\n" + name + "\n" + length + "\n";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    text += HEX[static_cast<unsigned char>(bytes[i]) >> 4];
    text += HEX[static_cast<unsigned char>(bytes[i]) & 15];
    if (i % 36 == 35) text += '\n';
  }
  return text + "\n";
}

std::string zlib_compressed(const std::string& text) {
  // compressBound gives the largest size compress can need; compress sets size to the bytes it
  // wrote, and the string is cut to that. A failure marks the test as failed without stopping it.
  uLongf size = compressBound(text.size());
  std::string out(size, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &size,
                     reinterpret_cast<const Bytef*>(text.data()), text.size()),
            Z_OK);
  out.resize(size);
  return out;
}

// A raw profile in a tEXt or zTXt chunk keyed Raw profile type exif holds an EXIF block as hex
// text. The cases pin that it is read with or without the Exif prefix, that it beats XMP wherever
// the XMP stands, and that a damaged profile lets the walk go on to later chunks.
TEST(PngDateTest, ExifInARawProfileTextChunk) {
  const std::string iend = png_chunk("IEND", "");
  const std::string profile = raw_profile("exif", "Exif\0\0"s + EXIF_2019);
  auto text = [](const std::string& keyword, const std::string& value) {
    return png_chunk("tEXt", keyword + '\0' + value);
  };
  auto ztxt = [](const std::string& keyword, const std::string& compressed) {
    // zTXt holds the keyword, its zero byte, a compression-method byte (0 here) and the zlib
    // stream.
    return png_chunk("zTXt", keyword + '\0' + '\0' + compressed);
  };
  // Half the profile text: the hex digits stop well short of the declared length.
  std::string cut = profile.substr(0, profile.size() / 2);
  struct Case {
    const char* name;
    std::string bytes;
    const char* expected;
  };
  // A cut profile or a broken stream is passed over, so a later XMP chunk is read. No more than
  // two profiles are decoded, though: after two cut ones, the whole third is not tried, and the
  // result is absent.
  const Case cases[] = {
      {"tEXt", png({text("Raw profile type exif", profile), iend}), "2019-07-14 10:22:33"},
      {"zTXt", png({ztxt("Raw profile type exif", zlib_compressed(profile)), iend}),
       "2019-07-14 10:22:33"},
      {"without the Exif prefix",
       png({text("Raw profile type exif", raw_profile("exif", EXIF_2019)), iend}),
       "2019-07-14 10:22:33"},
      {"upper-case hex digits and CR LF lines",
       png({text(
                "Raw profile type exif", "\r\nexif\r\n" + std::to_string(EXIF_2019.size()) +
                                             "\r\n" +
                                             [&] {
                                               // Upper-case hex without line breaks, after a length
                                               // written in plain decimal with no padding.
                                               std::string hex;
                                               for (unsigned char c : EXIF_2019) {
                                                 char two[3];
                                                 std::snprintf(two, sizeof two, "%02X", c);
                                                 hex += two;
                                               }
                                               return hex;
                                             }()),
            iend}),
       "2019-07-14 10:22:33"},
      {"before XMP, wherever the XMP stands",
       png({xmp_itxt(XMP_2001), text("Raw profile type exif", profile), iend}),
       "2019-07-14 10:22:33"},
      {"another profile", png({text("Raw profile type iptc", profile), iend}), "absent"},
      {"another keyword", png({text("Comment", profile), iend}), "absent"},
      {"no length line", png({text("Raw profile type exif", "\nexif\n"), iend}), "absent"},
      {"a length that is no number",
       png({text("Raw profile type exif", "\nexif\n  12x\n4d4d"), iend}), "absent"},
      {"hex cut short, then XMP",
       png({text("Raw profile type exif", cut), xmp_itxt(XMP_2001), iend}), "2001-02-03 04:05:06"},
      {"zTXt stream broken, then XMP",
       png({ztxt("Raw profile type exif", "not zlib at all"), xmp_itxt(XMP_2001), iend}),
       "2001-02-03 04:05:06"},
      {"zTXt stream cut short",
       png({ztxt("Raw profile type exif", zlib_compressed(profile).substr(0, 40)), iend}),
       "absent"},
      {"only two profiles are decoded",
       png({text("Raw profile type exif", cut), text("Raw profile type exif", cut),
            text("Raw profile type exif", profile), iend}),
       "absent"},
      {"zTXt of another compression method",
       png({png_chunk("zTXt", "Raw profile type exif\0\x01"s + zlib_compressed(profile)), iend}),
       "absent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(date_of(png_date, c.bytes), c.expected);
  }
}

TEST(PngDateTest, LongITxtIsNotRead) {
  // An iTXt chunk of 2 MiB claims more than the file holds; it is stepped over unread, so the
  // walk just ends.
  std::string bytes = png({xmp_itxt(XMP_2001)});
  // Byte 33 is the length field of the first chunk after IHDR: 8 signature bytes plus IHDR's 4
  // length, 4 type, 13 data and 4 CRC bytes.
  bytes.replace(33, 4, be32(2 * 1024 * 1024));
  EXPECT_EQ(date_of(png_date, bytes), "absent");
  // One byte under 2 MiB, the chunk is read, runs past the end of the file and throws.
  bytes.replace(33, 4, be32(2 * 1024 * 1024 - 1));
  FileReader reader(bytes);
  EXPECT_THROW(png_date(reader), ReadOutsideFile);
}

// In WebP, the first chunk that gives a date wins, EXIF or XMP, unlike JPEG and PNG; an XMP
// without a date or a damaged EXIF lets the walk go on.
TEST(WebpDateTest, FirstChunkThatGivesADateWins) {
  const std::string xmp = webp_chunk("XMP ", XMP_2001);
  struct Case {
    const char* name;
    std::string bytes;
    const char* expected;
  };
  // webp_chunk pads the three-byte ICCP to four, so the EXIF is found only if the reader skips the
  // pad byte.
  const Case cases[] = {
      {"XMP before EXIF", webp({xmp, webp_chunk("EXIF", EXIF_2019)}), "2001-02-03 04:05:06"},
      {"EXIF before XMP", webp({webp_chunk("EXIF", "Exif\0\0"s + EXIF_2019), xmp}),
       "2019-07-14 10:22:33"},
      {"XMP without a date, then EXIF",
       webp({webp_chunk("XMP ", xmp_packet("")), webp_chunk("EXIF", EXIF_2019)}),
       "2019-07-14 10:22:33"},
      {"damaged EXIF, then XMP", webp({webp_chunk("EXIF", EXIF_BROKEN), xmp}),
       "2001-02-03 04:05:06"},
      {"after a chunk of odd size",
       webp({webp_chunk("ICCP", "abc"), webp_chunk("EXIF", EXIF_2019)}), "2019-07-14 10:22:33"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(date_of(webp_date, c.bytes), c.expected);
  }
}

// Where the date was found, as `inspect` shows it: the tag or property, and the block it is in.
TEST(DatePlaceTest, NamesTheTagAndTheBlockThatGaveTheDate) {
  using Reader = std::optional<FoundDate> (*)(const FileReader&);
  const std::string iend = png_chunk("IEND", "");
  const std::string packet = xmp_packet(R"(xmp:CreateDate="2014-01-19T04:04:26+01:00")");
  struct Case {
    const char* name;
    Reader reader;
    std::string bytes;
    const char* expected;
  };
  // Each place names the tag or property, the IFD for EXIF, and the block. In the IFD0 case, the
  // Exif IFD holds only text that makes no date, so IFD0's DateTimeDigitized is taken.
  const Case cases[] = {
      {"JPEG EXIF", jpeg_date, jpeg({xmp_app1(XMP_2001), exif_app1(EXIF_2019)}),
       "EXIF DateTimeOriginal in the Exif IFD, in an APP1 Exif segment"},
      {"JPEG XMP", jpeg_date, jpeg({xmp_app1(XMP_2001)}),
       "XMP exif:DateTimeOriginal, in the last APP1 XMP segment"},
      {"digitized in IFD0", tiff_file_date,
       tiff({ascii(DATE_TIME_DIGITIZED, ORIGINAL)}, {ascii(DATE_TIME_ORIGINAL, "nothing")}),
       "EXIF DateTimeDigitized in IFD0"},
      {"TIFF tag 700", tiff_file_date, tiff({Tag{700, 7, packet}}),
       "XMP xmp:CreateDate, in the XMP packet of TIFF tag 700"},
      {"PNG eXIf", png_date, png({png_chunk("eXIf", EXIF_2019), iend}),
       "EXIF DateTimeOriginal in the Exif IFD, in the eXIf chunk"},
      {"PNG XMP", png_date, png({xmp_itxt(XMP_2001), iend}),
       "XMP exif:DateTimeOriginal, in the last iTXt XMP chunk"},
      {"WebP XMP", webp_date, webp({webp_chunk("XMP ", XMP_2001)}),
       "XMP exif:DateTimeOriginal, in the XMP chunk"},
      {"no date", jpeg_date, jpeg({xmp_app1(xmp_packet(""))}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileReader reader(c.bytes);
    std::optional<FoundDate> found = c.reader(reader);
    // No FoundDate compares as an empty place.
    EXPECT_EQ(found ? found->place : "", c.expected);
  }
}

TEST(ContainerDateTest, CutHeadersAndPayloadsAreErrors) {
  // A label or payload that cannot be read in full ends the reader with an error, even after an
  // XMP packet was found; media_info turns that into no date.
  std::string jpeg_cut = jpeg({xmp_app1(XMP_2001), xmp_app1(XMP_2001)});
  // jpeg() ends with a 10-byte SOS segment and a 2-byte EOI, so cutting 40 bytes reaches 28 bytes
  // into the second XMP segment, whose length then claims more than is left.
  jpeg_cut.resize(jpeg_cut.size() - 40);
  std::string png_cut = png({xmp_itxt(XMP_2001), xmp_itxt(XMP_2001)});
  // png() adds no IEND; cutting 40 bytes takes the second iTXt chunk's 4-byte CRC and 36 bytes of
  // its data.
  png_cut.resize(png_cut.size() - 40);
  std::string webp_cut = webp({webp_chunk("XMP ", xmp_packet(""))});
  // The cut falls inside the only chunk's data, while the RIFF size still counts that chunk whole.
  webp_cut.resize(webp_cut.size() - 10);
  FileReader jpeg_reader(jpeg_cut), png_reader(png_cut), webp_reader(webp_cut);
  EXPECT_THROW(jpeg_date(jpeg_reader), ReadOutsideFile);
  EXPECT_THROW(png_date(png_reader), ReadOutsideFile);
  EXPECT_THROW(webp_date(webp_reader), ReadOutsideFile);
}

// A HEIF file whose "meta" holds an image item (id 1) and an Exif item (id 2). The Exif item is
// in "idat" (construction method 1) or after "meta" in the file (method 0).
struct Heif {
  // infe version: 3 writes the item id in 32 bits, the others in 16.
  int infe_version = 2;
  // iloc version: 2 and up write item ids and the item count in 32 bits; 1 and 2 add a
  // construction-method field.
  int iloc_version = 1;
  // Construction method written for the Exif item; bytes() sets the extent offset to match 0 or 1.
  int method = 1;
  // When false, meta has no idat box, even for method 1.
  bool idat = true;
  int image_extents = 1;            // of item 1, each 4 + 4 bytes, before the Exif item in "iloc"
  std::string sizes = "\x44\x00"s;  // offset and length 4 bytes, no base offset, no index
  // The Exif item as stored: a 4-byte header offset of 6, which skips the 6-byte Exif prefix that
  // follows, then the TIFF block.
  std::string exif = be32(6) + "Exif\0\0"s + EXIF_2019;

  // An infe box: item id, a zero protection index, the item type, and an empty name ended by its
  // zero byte.
  std::string infe(std::uint32_t id, std::string_view type) const {
    std::string body = infe_version == 3 ? be32(id) : be16(id);
    return full_box("infe", static_cast<std::uint8_t>(infe_version),
                    body + be16(0) + std::string(type) + '\0');
  }
  // The sizes, an item count of 2 in the id's width, item 1 with its zeroed extents, then item 2,
  // the Exif item, with one extent at exif_offset as long as exif. There is no base-offset field,
  // since its size is 0.
  std::string iloc(std::uint32_t exif_offset) const {
    bool wide = iloc_version >= 2;
    bool has_method = iloc_version == 1 || iloc_version == 2;
    auto id = [&](std::uint32_t v) { return wide ? be32(v) : be16(v); };
    std::string body = sizes + id(2);
    body += id(1) + (has_method ? be16(0) : "") + be16(0) + be16(image_extents);
    for (int i = 0; i < image_extents; ++i) body += be32(0) + be32(0);
    body += id(2) + (has_method ? be16(method) : "") + be16(0) + be16(1);
    body += be32(exif_offset) + be32(static_cast<std::uint32_t>(exif.size()));
    return full_box("iloc", static_cast<std::uint8_t>(iloc_version), body);
  }
  std::string bytes() const {
    // Major brand heic, minor version 0, compatible brands mif1 and heic.
    std::string ftyp = box("ftyp", "heic\0\0\0\0mif1heic"s);
    std::string hdlr = full_box("hdlr", 0, "\0\0\0\0pict"s + std::string(13, '\0'));
    std::string iinf = full_box("iinf", 0, be16(2) + infe(1, "hvc1") + infe(2, "Exif"));
    // For method 1, the Exif extent starts at 4 in idat's data, just past the four bytes pad!.
    std::string idat_box = idat ? box("idat", "pad!" + exif) : "";
    auto meta = [&](std::uint32_t offset) {
      return full_box("meta", 0, hdlr + iinf + iloc(offset) + idat_box);
    };
    // meta is built once with offset 0 only to learn its size, which the offset's value does not
    // change.
    std::string file_meta = meta(0);
    // For method 0, the offset is the start of mdat's payload: ftyp and meta plus mdat's 8-byte
    // header.
    std::uint32_t offset =
        method == 1 ? 4 : static_cast<std::uint32_t>(ftyp.size() + file_meta.size() + 8);
    // mdat always holds a copy of the Exif payload, so method 0 finds it there.
    return ftyp + meta(offset) + box("mdat", exif);
  }
};

TEST(HeifDateTest, ReadsTheFirstExifItemInIlocOrder) {
  struct Case {
    const char* name;
    Heif heif;
    const char* expected;
  };
  Heif in_idat;
  Heif in_file;
  in_file.method = 0;
  Heif infe3_iloc2;
  infe3_iloc2.infe_version = 3;
  infe3_iloc2.iloc_version = 2;
  Heif iloc0;
  iloc0.iloc_version = 0;
  iloc0.method = 0;
  Heif many_extents_first;
  many_extents_first.image_extents = 5;
  Heif method2;
  method2.method = 2;
  Heif no_idat;
  no_idat.idat = false;
  Heif infe1;
  infe1.infe_version = 1;
  Heif offset_of_9_bytes;
  // With offset size 9 and length size 4, the offset field is wider than 64 bits.
  offset_of_9_bytes.sizes = "\x94\x00"s;
  Heif header_at_offset;
  header_at_offset.exif = be32(0) + EXIF_2019;
  Heif exif_prefix_offset_zero;
  exif_prefix_offset_zero.exif = be32(0) + "Exif\0\0"s + EXIF_2019;
  // Offset 0 with the TIFF header right after it, and offset 0 followed by an Exif prefix, both
  // find the TIFF block. Method 2, method 1 without idat, infe version 1 and the 9-byte offset
  // give no date.
  const Case cases[] = {
      {"Exif item in idat", in_idat, "2019-07-14 10:22:33"},
      {"Exif item in the file", in_file, "2019-07-14 10:22:33"},
      {"infe version 3, iloc version 2", infe3_iloc2, "2019-07-14 10:22:33"},
      {"iloc version 0", iloc0, "2019-07-14 10:22:33"},
      {"after an item of five extents", many_extents_first, "2019-07-14 10:22:33"},
      {"TIFF header right after the offset field", header_at_offset, "2019-07-14 10:22:33"},
      {"offset 0 with an Exif prefix", exif_prefix_offset_zero, "2019-07-14 10:22:33"},
      {"construction method 2", method2, "absent"},
      {"method 1 without idat", no_idat, "absent"},
      {"infe version 1", infe1, "absent"},
      {"offset field wider than 64 bits", offset_of_9_bytes, "absent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(date_of(heif_date, c.heif.bytes()), c.expected);
  }
}

// An avis file is dated by its still's EXIF when it has one, else by the movie header's creation
// time.
TEST(HeifDateTest, ImageSequenceByItsStillThenItsMovieHeader) {
  // In UTC, the movie header's time shows unchanged. The mvhd, version 0, holds creation and
  // modification times, timescale 1000, duration 4000 and 80 zero bytes.
  testing::ZoneSet zone("UTC");
  // 2020-09-13 22:30:27 UTC, in seconds since 1904.
  const std::string moov = box("moov", full_box("mvhd", 0,
                                                be32(3682881027u) + be32(3682881027u) + be32(1000) +
                                                    be32(4000) + std::string(80, '\0')));
  Heif with_exif;
  std::string still = with_exif.bytes();
  // Bytes 8 to 11 are ftyp's major brand, after its 4-byte size and type; heic becomes avis.
  still.replace(8, 4, "avis");
  // meta holds only hdlr, so there is no still and the date must come from mvhd.
  std::string without_exif = box("ftyp", "avis\0\0\0\0avismif1"s) +
                             full_box("meta", 0, full_box("hdlr", 0, "\0\0\0\0pict"s)) + moov +
                             box("mdat", "frames");
  // The neither case cuts moov and the 14-byte mdat (8 header bytes and frames) off the end,
  // leaving ftyp and meta.
  struct Case {
    const char* name;
    std::string bytes;
    const char* expected;
  } cases[] = {
      {"the still's EXIF", still + moov, "2019-07-14 10:22:33"},
      {"the movie header", without_exif, "2020-09-13 22:30:27"},
      {"neither", without_exif.substr(0, without_exif.size() - moov.size() - 14), "absent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(date_of(avis_date, c.bytes), c.expected);
  }
}

TEST(HeifDateTest, ItemsOfEmptyExtentsPlaceNothing) {
  // 20,000 items of 65,535 extents whose fields all have size 0: walked one by one they would
  // take over a billion steps; they are stepped over in one move each (photo_dates_bench times
  // this file against one with a single extent per item).
  std::string body = "\x00\x00"s + be16(20000);
  // Each item has id 3, data reference 0 and 65,535 extents, which take no bytes since every field
  // size is 0. No item has id 2, the only Exif item, so the result is absent.
  for (int i = 0; i < 20000; ++i) body += be16(3) + be16(0) + be16(65535);
  std::string bytes =
      box("ftyp", "heic"s) +
      full_box("meta", 0,
               full_box("iinf", 0, be16(1) + full_box("infe", 2, be16(2) + be16(0) + "Exif\0"s)) +
                   full_box("iloc", 0, body));
  EXPECT_EQ(date_of(heif_date, bytes), "absent");
}

TEST(HeifDateTest, OffsetsThatOverflowAreOutsideTheFile) {
  // base_offset + extent_offset (8 bytes each) wraps around 2^64 onto the Exif payload in
  // "mdat"; that place is outside the file, not the payload.
  std::string exif = be32(6) + "Exif\0\0"s + EXIF_2019;
  auto head = [](std::uint32_t low_offset) {
    // iloc version 1 with offset, length and base offset each 8 bytes: one item, id 2, method 0, a
    // base offset of 2^64 minus 256, and one extent at 256 plus payload_at, of length 0. The sum
    // wraps to exactly payload_at.
    std::string iloc = full_box("iloc", 1,
                                "\x88\x80"s + be16(1) + be16(2) + be16(0) + be16(0) +
                                    "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00"s + be16(1) + be32(0) +
                                    be32(low_offset) + be32(0) + be32(0));
    std::string infe = full_box("infe", 2, be16(2) + be16(0) + "Exif\0"s);
    return box("ftyp", "heic"s) + full_box("meta", 0, full_box("iinf", 0, be16(1) + infe) + iloc);
  };
  // Every field has a fixed width, so head(0) is as long as any head; payload_at is where mdat's
  // payload starts, after its 8-byte header.
  auto payload_at = static_cast<std::uint32_t>(head(0).size() + 8);
  std::string bytes = head(0x100 + payload_at) + box("mdat", exif);
  FileReader reader(bytes);
  // The wrapped place must count as outside the file, so the read throws instead of finding the
  // payload.
  EXPECT_THROW(heif_date(reader), ReadOutsideFile);
}

}  // namespace
}  // namespace sortwell
