// Damage checks: fixtures cut or padded at named places, and real files of the corpus cut short.
#include "media/damage.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstring>
#include <fstream>
#include <functional>

#include "media/boxes.h"
#include "media/formats.h"
#include "media_bytes.h"
#include "support/corpus.h"
#include "media/sniffed_names.h"
#include "support/opened.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using namespace sortwell::testing;

// An empty optional is the no-damage answer; every other answer is a reason text.
const std::optional<std::string> FINE;
// The reason when the structure cannot be walked, as opposed to the cut and missing-part reasons.
const std::string BROKEN = "file structure looks broken";

// damage_check as the copy run calls it: over the file, opened once.
std::optional<std::string> check_file(const fs::path& path,
                                      const std::optional<std::string>& format) {
  Opened opened(path);
  return damage_check(opened.reader, testing::format_of(format));
}

// Goes through a real temporary file, so the check reads the bytes the way a copied file is read.
std::optional<std::string> check(const std::string& bytes, const std::string& format) {
  TempFolder folder;
  write_file(folder / "file", bytes);
  return check_file(folder / "file", format);
}

// A marker segment is FF, the code, a two-byte length that counts itself plus the payload, then
// the payload; segment('\xE0', "JFIF") is 8 bytes.
std::string segment(char code, const std::string& payload) {
  return std::string("\xFF", 1) + code + be(payload.size() + 2, 2) + payload;
}

// A JPEG: start of image, EXIF with a thumbnail that ends in its own FF D9, a quantisation
// table, a frame header, the scan header, `scan` bytes of picture data, and the end marker.
struct Jpeg {
  // jpeg_scan_start is expected to land exactly at the end of head.
  std::string head;  // up to and including the scan header
  std::string data;
  std::string tail = "\xFF\xD9";
  std::string bytes() const { return head + data + tail; }
};
// The thumbnail's own FF D8 and FF D9 sit inside the EXIF payload, so an end marker found there
// must not pass for the picture's. In the scan loop, every index divisible by 7 adds a stuffed FF
// 00 and every other index a 55. For the default 20,000 steps that is 2,858 pairs, or 22,858 bytes
// of data.
Jpeg jpeg(std::size_t scan = 20'000) {
  Jpeg j;
  std::string thumbnail = std::string("\xFF\xD8", 2) + std::string(200, '\x11') + "\xFF\xD9";
  j.head = std::string("\xFF\xD8", 2) + segment('\xE1', std::string("Exif\0\0", 6) + thumbnail) +
           segment('\xDB', std::string(65, '\x01')) +
           segment('\xC0', std::string("\x08\x00\x10\x00\x10\x01\x01\x11\x00", 9)) +
           segment('\xDA', std::string("\x01\x01\x00\x00\x3F\x00", 6));
  // Entropy-coded data: every FF is followed by a stuffed 00 (ITU-T T.81, F.1.2.3).
  for (std::size_t i = 0; i < scan; ++i)
    j.data += i % 7 ? std::string("\x55") : std::string("\xFF\x00", 2);
  return j;
}

// The expected offset is just past the scan header's segment: with fill bytes, RST0 and TEM it is
// 2 + 6 + 6 = 14. The walk gives up on a segment length below 2, on end of image before a scan and
// on more than 4 KiB of fill. It also gives up on too many steps: 999 comment segments and then
// the scan header pass, but the same with one restart marker added fails.
TEST(JpegScanStart, FollowsMarkerSegmentsAsDecodersDo) {
  Jpeg j = jpeg(10);
  EXPECT_EQ(jpeg_scan_start(FileReader(j.bytes())), static_cast<std::int64_t>(j.head.size()));
  const std::string SOI("\xFF\xD8", 2), SOS = segment('\xDA', "\x01\x02");
  std::string comments;
  // 998 empty comment segments of 4 bytes each; the cases add one more.
  for (int i = 0; i < 998; ++i) comments += segment('\xFE', "");
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::int64_t> expected;
  } cases[] = {
      // Fill bytes, restart and TEM markers have no length.
      {"fill, restart and TEM", SOI + std::string("\xFF\xFF\xFF\xD0\xFF\x01", 6) + SOS + "data",
       14},
      {"stray bytes between segments", SOI + segment('\xE0', "JFIF") + "16 stray bytes!!" + SOS,
       2 + 8 + 16 + 6},
      {"a stuffed FF 00 is no marker", SOI + std::string("\xFF\x00", 2) + SOS, 2 + 2 + 6},
      {"999 segments and the scan", SOI + comments + segment('\xFE', "") + SOS, 2 + 999 * 4 + 6},
      {"no marker after the start", std::string("\xFF\xD8\x00\x00\x00\x00", 6), std::nullopt},
      {"headers cut off", j.head.substr(0, 40), std::nullopt},
      {"end of image before a scan", SOI + segment('\xE0', "JFIF") + "\xFF\xD9" + SOS,
       std::nullopt},
      {"a length below 2", SOI + std::string("\xFF\xE0\x00\x01", 4) + SOS, std::nullopt},
      {"more than 4 KiB of fill",
       SOI + std::string(5000, '\xFF') + std::string("\xDA\x00\x02", 3) + "data", std::nullopt},
      {"more than 1000 steps", SOI + comments + segment('\xFE', "") + "\xFF\xD0" + SOS,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(jpeg_scan_start(FileReader(c.bytes)), c.expected);
  }
}

// A whole JPEG passes when FF D9 follows the scan, and 10 KiB of zero padding after it does not
// hide it. A cut scan passes only with a phone's mark in its last 4 KiB or a motion-photo mark in
// front. No mark excuses a cut in the headers. A scan header longer than the file gives BROKEN,
// not the cut reason.
TEST(JpegDamage, EndMarkerAfterTheScanOrPhoneMarks) {
  const std::string JPEG_REASON = std::string(JPEG_CUT);
  Jpeg whole = jpeg();
  Jpeg cut = whole;
  // Half of the picture data is kept, and there is no end marker.
  cut.data.resize(cut.data.size() / 2), cut.tail = "";
  Jpeg padded = whole;
  padded.tail += std::string(10 * 1024, '\0');
  // The data is padded with 55 to 4 MiB - 1 bytes. Counted from the scan's start, FF is then the
  // last byte of the first 4 MiB and D9 the first byte of the next.
  Jpeg split = whole;  // FF D9 split by the first 4 MiB block's end
  split.data.resize(4 * 1024 * 1024 - 1, '\x55');
  split.tail += std::string(10 * 1024, '\0');
  std::string short_cut = whole.head + "\x55\x55";  // only the thumbnail's FF D9, in the EXIF
  // The cut JPEG with a mark and 100 more bytes after it, so the mark lies within the last 4 KiB;
  // appending 5000 more bytes pushes it out.
  auto marked_at_end = [&](const std::string& mark) {
    return cut.bytes() + mark + std::string(100, '\x77');
  };
  // Inserts an XMP APP1 segment right after SOI, at offset 2, holding the mark as an attribute.
  auto marked_in_front = [&](const std::string& mark) {
    Jpeg j = cut;
    j.head.insert(2, segment('\xE1', std::string("http://ns.adobe.com/xap/1.0/\0", 29) + "<x " +
                                         mark + "=\"1\"/>"));
    return j.bytes();
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> expected;
  } cases[] = {
      {"ends with FF D9", whole.bytes(), FINE},
      {"10 KiB of zeros after FF D9", padded.bytes(), FINE},
      {"FF D9 split across the scan blocks", split.bytes(), FINE},
      {"cut in its picture data", cut.bytes(), JPEG_REASON},
      {"cut in its headers", whole.head.substr(0, 150), JPEG_REASON},
      {"cut in its headers after the thumbnail's FF D9", whole.head.substr(0, 230), JPEG_REASON},
      {"cut in its headers, though a motion photo",
       marked_in_front("GCamera:MotionPhoto").substr(0, 300), JPEG_REASON},
      {"cut in its headers, though with a phone's mark at the end",
       whole.head.substr(0, 230) + "MotionPhoto_Data", JPEG_REASON},
      {"cut right after the scan header, thumbnail's FF D9 only", short_cut, JPEG_REASON},
      {"MotionPhoto_Data at the end", marked_at_end("MotionPhoto_Data"), FINE},
      {"SEFT at the end", marked_at_end("SEFT"), FINE},
      {"mdat at the end", marked_at_end("mdat"), FINE},
      {"moov at the end", marked_at_end("moov"), FINE},
      {"mark further than 4 KiB from the end", marked_at_end("SEFT") + std::string(5000, '\x77'),
       JPEG_REASON},
      {"MotionPhoto in front", marked_in_front("GCamera:MotionPhoto"), FINE},
      {"MicroVideo in front", marked_in_front("GCamera:MicroVideo"), FINE},
      {"scan header claims more than the file", whole.head.substr(0, whole.head.size() - 3),
       BROKEN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check(c.bytes, "jpeg"), c.expected);
  }
}

// A PNG must end with its IEND chunk (length 0, "IEND", CRC); 40 trailing bytes are tolerated, 100
// are not, and dropping 12 bytes removes exactly that chunk. A GIF must end with its 3B trailer,
// though a 3B anywhere in the last 16 bytes is accepted.
TEST(PictureEnds, PngAndGif) {
  std::string png = "\x89PNG\r\n\x1a\n" + be32(13) + "IHDR" + std::string(17, '\x01') + be32(3) +
                    "IDAT" + "abc" + be32(7) + be32(0) + "IEND" + be32(0xAE426082);
  std::string gif = "GIF89a" + std::string(300, '\x22') + std::string("\x00;", 2);
  const std::string PICTURE = std::string(PICTURE_CUT);
  struct Case {
    const char* name;
    std::string bytes, format;
    std::optional<std::string> expected;
  } cases[] = {
      {"PNG ending with IEND", png, "png", FINE},
      {"PNG with 40 bytes after IEND", png + std::string(40, '\0'), "png", FINE},
      {"PNG with 100 bytes after IEND", png + std::string(100, '\0'), "png", PICTURE},
      {"PNG cut before IEND", png.substr(0, png.size() - 12), "png", PICTURE},
      {"PNG of 3 bytes", "\x89PN", "png", PICTURE},
      {"GIF ending with its trailer", gif, "gif", FINE},
      {"GIF cut in its image data", gif.substr(0, 200), "gif", PICTURE},
      {"GIF with a 3B byte among its last 16", gif.substr(0, 200) + ";" + std::string(15, '\x22'),
       "gif", FINE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check(c.bytes, c.format), c.expected);
  }
}

// The RIFF size at offset 4 counts from offset 8: "WEBP" 4 + chunk header 8 + 10 data = 22, so the
// whole file is 30 bytes. Fewer bytes than declared is a cut and more is fine. A declared
// 0xFFFFFFFF is just a cut, while a file too short to hold the size field is BROKEN.
TEST(RiffDamage, DeclaredSizeAgainstFileSize) {
  std::string webp = "RIFF" + le32(4 + 8 + 10) + "WEBP" + chunk("VP8 ", std::string(10, '\x01'));
  const std::string CUT = std::string(FILE_CUT);
  struct Case {
    const char* name;
    std::string bytes, format;
    std::optional<std::string> expected;
  } cases[] = {
      {"WebP of its declared size", webp, "webp", FINE},
      {"WebP with junk after it", webp + "junk", "webp", FINE},
      {"WebP one byte short", webp.substr(0, webp.size() - 1), "webp", CUT},
      {"AVI declaring 4 GiB", "RIFF" + le32(0xFFFFFFFF) + "AVI " + std::string(100, '\0'), "avi",
       CUT},
      {"too short for its size field", "RIFF\x01", "avi", BROKEN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check(c.bytes, c.format), c.expected);
  }
}

// Video needs both moov and mdat, in either order, and HEIF needs meta and mdat; each missing box
// gives its own reason. Once both boxes are whole, a later bad header or 7 leftover bytes are
// ignored. CR3 likewise passes a bad box after meta and mdat, but not after moov alone. A 64-bit
// size of 16 + 4 = 20 covers its 16-byte header and "data". A size field that is cut off is
// BROKEN, and a size past the end is a cut.
TEST(BoxDamage, IndexDataAndCutBoxes) {
  std::string ftyp = box("ftyp", "isom" + be32(0) + "isom");
  std::string moov = box("moov", box("mvhd", std::string(100, '\0')));
  std::string mdat = box("mdat", std::string(1000, '\x42'));
  // A full box: four zero bytes of version and flags come before hdlr.
  std::string meta = box("meta", be32(0) + box("hdlr", std::string(24, '\0')));
  std::string cmov = box("uuid", std::string(16, '\x85'));
  const std::string CUT = std::string(FILE_CUT);
  const std::string NO_INDEX = std::string(NO_VIDEO_INDEX);
  const std::string NO_DATA = std::string(NO_VIDEO_DATA);
  const std::string NO_PICTURE = std::string(NO_PICTURE_INDEX);
  struct Case {
    const char* name;
    std::string bytes, kind;
    std::optional<std::string> expected;
  } cases[] = {
      {"ftyp moov mdat", ftyp + moov + mdat, "mp4", FINE},
      {"ftyp mdat moov", ftyp + mdat + moov, "mp4", FINE},
      {"ftyp mdat", ftyp + mdat, "mp4", NO_INDEX},
      {"ftyp moov", ftyp + moov, "mp4", NO_DATA},
      {"complete, then a header claiming too much", ftyp + moov + mdat + be32(5000) + "free", "mp4",
       FINE},
      {"mdat running past the end", ftyp + moov + mdat.substr(0, 500), "mp4", CUT},
      {"moov running past the end", ftyp + mdat + moov.substr(0, 50), "mp4", CUT},
      {"box smaller than its header", ftyp + be32(4) + "moov" + mdat, "mp4", CUT},
      {"size 0 runs to the end", ftyp + moov + be32(0) + "mdat" + "data", "mp4", FINE},
      {"7 bytes left over", ftyp + moov + mdat + "1234567", "mp4", FINE},
      {"64-bit size", ftyp + moov + be32(1) + "mdat" + be64(16 + 4) + "data", "mp4", FINE},
      {"64-bit size larger than what remains", ftyp + moov + be32(1) + "mdat" + be64(~0ull) + "d",
       "mp4", CUT},
      {"64-bit size field cut off", ftyp + moov + be32(1) + "mdat" + "\x00\x00", "mp4", BROKEN},
      {"HEIC ftyp meta mdat", ftyp + meta + mdat, "heif", FINE},
      {"HEIC without meta", ftyp + mdat, "heif", NO_PICTURE},
      {"HEIC cut in mdat", ftyp + meta + mdat.substr(0, 100), "heif", CUT},
      {"CR3 walking to its end", ftyp + moov + cmov, "cr3", FINE},
      {"CR3 with a box past the end", ftyp + moov + cmov.substr(0, 20), "cr3", CUT},
      {"CR3 with meta and mdat before the bad box", ftyp + meta + mdat + cmov.substr(0, 20), "cr3",
       FINE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check(c.bytes, c.kind), c.expected);
  }
}

// Formats without a check, and no format at all, answer with no damage even for these cut JPEG
// bytes, which as jpeg give JPEG_CUT. A read that fails also answers with no damage.
TEST(DamageCheck, FormatsWithoutCheckAndUnreadableFiles) {
  TempFolder folder;
  write_file(folder / "cut.jpg", "\xFF\xD8\xFF\xE1");
  for (std::optional<std::string> format :
       {std::optional<std::string>("tiff"), std::optional<std::string>("asf"),
        std::optional<std::string>("mkv"), std::optional<std::string>()}) {
    SCOPED_TRACE(format.value_or("absent"));
    EXPECT_EQ(check_file(folder / "cut.jpg", format), std::nullopt);
  }
  EXPECT_EQ(check_file(folder / "cut.jpg", "jpeg"), std::string(JPEG_CUT));
  // A folder cannot be read: the read fails. (On Windows a folder's size is 0: nothing is read.)
#if !defined(_WIN32)
  EXPECT_EQ(check_file(folder.path(), "jpeg"), std::nullopt);
#endif
}

// Real files whole and cut short: (corpus file, format, where it is cut, expected reason).
TEST(DamageCheck, CorpusFilesWholeAndCut) {
  SORTWELL_NEED_CORPUS();
  const fs::path corpus = testing::corpus() / "files";
  // Gives the start of the first top-level box of that type, taking its header as 8 bytes. It
  // gives -1 when the box is absent, which the keep checks below reject.
  auto offset_of = [](const std::string& bytes, const std::string& type) -> std::int64_t {
    BoxWalk walk{FileReader(bytes)};
    while (auto b = walk.next())
      if (b->type == type) return b->body.origin() - 8;
    return -1;
  };
  // Dereferences at once, so each file cut this way must have a scan.
  auto scan_start = [](const std::string& bytes) { return *jpeg_scan_start(FileReader(bytes)); };
  struct Cut {
    const char* where;
    std::function<std::int64_t(const std::string&)> at;  // bytes kept
    std::optional<std::string> expected;
  };
  // fraction(0.5) keeps 5,000 bytes of a 10,000-byte file, rounding toward zero.
  auto fraction = [](double f) {
    return [f](const std::string& b) { return static_cast<std::int64_t>(b.size() * f); };
  };
  auto short_by = [](std::int64_t n) {
    return [n](const std::string& b) { return static_cast<std::int64_t>(b.size()) - n; };
  };
  const std::string JPEG_REASON(JPEG_CUT), PICTURE(PICTURE_CUT), CUT(FILE_CUT);
  const std::string NO_INDEX(NO_VIDEO_INDEX), NO_DATA(NO_VIDEO_DATA), NO_PICTURE(NO_PICTURE_INDEX);
  struct Case {
    const char* file;
    const char* format;
    std::vector<Cut> cuts;
  } cases[] = {
      {"jpeg/digicam_corpus__DCP_4385.JPG",
       "jpeg",
       {{"at half", fraction(0.5), JPEG_REASON},
        {"2 bytes short", short_by(2), JPEG_REASON},
        {"10 bytes into the picture data", [&](auto& b) { return scan_start(b) + 10; },
         JPEG_REASON},
        {"inside the scan header", [&](auto& b) { return scan_start(b) - 3; }, BROKEN}}},
      {"jpeg/digicam_corpus__DCP_4385.JPG",
       "jpeg",
       {{"before its picture data, the thumbnail's FF D9 in its last 4 KiB",
         [](auto&) { return 7000; }, JPEG_REASON}}},
      // Stray bytes between segments, which decoders pass over.
      {"jpeg/Pillow__photoshop-200dpi-broken.jpg", "jpeg", {}},
      {"jpeg/metadata-extractor-images__Issue 308.jpg", "jpeg", {}},
      {"jpeg/media__tokyo.jpg",
       "jpeg",
       {{"at a third", fraction(0.33), JPEG_REASON}, {"1 byte short", short_by(1), JPEG_REASON}}},
      {"jpeg/media__pixel-motion-photo-shortened.jpg",
       "jpeg",
       {{"in the appended video", fraction(0.9), FINE}}},
      {"png/exiv2__imagemagick.png",
       "png",
       {{"at half", fraction(0.5), PICTURE}, {"without IEND", short_by(12), PICTURE}}},
      {"gif/Pillow__hopper.gif",
       "gif",
       {{"at half", fraction(0.5), PICTURE}, {"without its trailer", short_by(1), PICTURE}}},
      {"webp/Pillow__flower.webp",
       "webp",
       {{"at half", fraction(0.5), CUT},
        {"1 byte short", short_by(1), CUT},
        {"inside the RIFF size", [](auto&) { return 6; }, BROKEN}}},
      {"avi/digicam_corpus__MVI_0121.AVI",
       "avi",
       {{"at half", fraction(0.5), CUT}, {"1 byte short", short_by(1), CUT}}},
      {"mp4-mov/media__sample.mp4",
       "mp4",
       {{"in mdat", fraction(0.5), CUT},
        {"in moov", [&](auto& b) { return offset_of(b, "moov") + 100; }, CUT},
        {"before moov", [&](auto& b) { return offset_of(b, "moov"); }, NO_INDEX},
        {"before mdat", [&](auto& b) { return offset_of(b, "mdat"); }, NO_DATA}}},
      {"mp4-mov/metadata-extractor-images__with-gps.mov",
       "mp4",
       {{"in mdat", fraction(0.5), CUT},
        {"before moov", [&](auto& b) { return offset_of(b, "moov"); }, NO_INDEX},
        {"in moov", short_by(10), CUT}}},
      {"heif/digicam_corpus__IMG_3578.HEIC",
       "heif",
       {{"in mdat", fraction(0.5), CUT},
        {"before meta", [&](auto& b) { return offset_of(b, "meta"); }, NO_PICTURE},
        {"in meta", [&](auto& b) { return offset_of(b, "meta") + 50; }, CUT}}},
  };
  TempFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::ifstream in(corpus / c.file, std::ios::binary);
    ASSERT_TRUE(in) << "missing from the corpus";
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    write_file(folder / "whole", bytes);
    // Each whole file must pass before its cuts are checked.
    EXPECT_EQ(check_file(folder / "whole", c.format), FINE);
    for (const auto& cut : c.cuts) {
      SCOPED_TRACE(cut.where);
      std::int64_t keep = cut.at(bytes);
      // Every cut must keep at least one byte and drop at least one; otherwise it would test the
      // whole file or nothing.
      ASSERT_GT(keep, 0);
      ASSERT_LT(keep, static_cast<std::int64_t>(bytes.size()));
      write_file(folder / "cut", bytes.substr(0, static_cast<std::size_t>(keep)));
      EXPECT_EQ(check_file(folder / "cut", c.format), cut.expected);
    }
  }
}

#if !defined(_WIN32)
// A whole JPEG is judged from its marker segments and its last 4 KiB: the pages in between are
// made unreadable, so any read of the picture data would end the test with a fault. (Which bytes
// the reader touches is the same on every system: the POSIX build checks it.)
TEST(JpegDamage, WholeCorpusJpegReadsOnlyItsHeadersAndLast4KiB) {
  // Copies the file into anonymous pages and makes the pages strictly between the scan start and
  // the last 4096 bytes unreadable. mapped rounds up past the size: 10,000 bytes with 4096-byte
  // pages map 3 pages, 12,288 bytes. first rounds the scan start up and last rounds size - 4096
  // down, so no header or tail byte is protected; a scan start of 5,000 gives first 8,192.
  SORTWELL_NEED_CORPUS();
  const fs::path corpus = testing::corpus() / "files" / "jpeg";
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  for (const char* name :
       {"media__tokyo.jpg", "media__ultraHDR.jpg", "digicam_corpus__DCP_4385.JPG"}) {
    SCOPED_TRACE(name);
    std::ifstream in(corpus / name, std::ios::binary);
    ASSERT_TRUE(in);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t mapped = (bytes.size() / page + 1) * page;
    void* memory =
        ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto* base = static_cast<char*>(memory);
    std::memcpy(base, bytes.data(), bytes.size());
    std::string_view view(base, bytes.size());
    // Found before protecting, while every page is still readable.
    std::size_t headers = static_cast<std::size_t>(*jpeg_scan_start(FileReader(view)));
    std::size_t first = (headers + page - 1) / page * page;
    std::size_t last = (bytes.size() - 4096) / page * page;
    ASSERT_LT(first, last) << "too small to show anything";
    ASSERT_EQ(::mprotect(base + first, last - first, PROT_NONE), 0);
    EXPECT_EQ(jpeg_damage(FileReader(view)), FINE);
    ::munmap(memory, mapped);
  }
}
#endif

}  // namespace
}  // namespace sortwell
