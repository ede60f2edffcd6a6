// Video dates and lengths from fixtures built byte by byte: MP4/QuickTime movie headers and Apple
// keys, AVI headers and IDIT texts, ASF File Properties, Matroska Info elements.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "media/date_text.h"
#include "media/file_reader.h"
#include "media/formats.h"
#include "media/video_info.h"
#include "media_bytes.h"
#include "media/sniffed_names.h"
#include "support/opened.h"
#include "support/temp_folder.h"
#include "support/time_zone.h"

namespace sortwell {
namespace {

using namespace sortwell::testing;

// Sets the process's time zone for one test and puts the old one back.
class ZoneTest : public ::testing::Test {
 protected:
  // Changes the zone for the rest of the test; the zone saved in SetUp is restored in TearDown
  // whatever use_zone set.
  void use_zone(const char* zone) { set_time_zone(zone); }
  // Remembers TZ only when it is set, so an unset TZ leaves saved_ empty and TearDown passes
  // nullptr to clear the zone again.
  void SetUp() override {
    if (const char* old = std::getenv("TZ")) saved_ = old;
  }
  void TearDown() override { set_time_zone(saved_ ? saved_->c_str() : nullptr); }

 private:
  // Empty when TZ was unset before the test; otherwise its old value, copied because the getenv
  // pointer may not outlive the next set_time_zone.
  std::optional<std::string> saved_;
};

// 2019-07-14 08:22:33 UTC.
constexpr std::int64_t JULY_14 = 1'563'092'553;

// MovieHeaderBox version 0, all four fields 32 bits; the rest of the body zeros.
std::string mvhd_v0(std::uint32_t created, std::uint32_t scale, std::uint32_t duration) {
  // Body layout: version and flags word 0, creation and modification times (both given the same
  // value), time scale, duration, then 80 zero bytes, for a 100-byte body.
  return box("mvhd", be32(0) + be32(created) + be32(created) + be32(scale) + be32(duration) +
                         std::string(80, '\0'));
}
// The leading word 0x01000000 puts 1 in the version byte with zero flags, which widens the two
// times and the duration to 64 bits while the scale stays 32 bits.
std::string mvhd_v1(std::uint64_t created, std::uint32_t scale, std::uint64_t duration) {
  return box("mvhd", be32(0x01000000) + be64(created) + be64(created) + be32(scale) +
                         be64(duration) + std::string(80, '\0'));
}

// A QuickTime "meta" box (no version and flags) with the given key names and one "ilst" item
// per (key number, value).
std::string apple_meta(const std::vector<std::string>& keys,
                       const std::vector<std::pair<std::uint32_t, std::string>>& items,
                       std::uint32_t declared_count = 0) {
  // Each "keys" entry is its own size (8 bytes of size and "mdta" plus the name), the "mdta"
  // namespace, then the key name; key numbers count from 1 in this order.
  std::string entries;
  for (const auto& key : keys) entries += be32(8 + key.size()) + "mdta" + key;
  std::string list;
  // An item's box type is the four bytes of its key number, and it holds a "data" box whose first
  // word is 1 and second 0, followed by the value text.
  for (const auto& [number, value] : items)
    list += box(be32(number), box("data", be32(1) + be32(0) + value));
  // The handler body is 24 zero bytes then "mdta"; the key count is declared_count when non-zero,
  // else the real number of keys, so a test can claim more keys than are written.
  return box("meta", box("hdlr", std::string(24, '\0') + "mdta") +
                         box("keys", be32(0) + be32(declared_count ? declared_count : keys.size()) +
                                         entries) +
                         box("ilst", list));
}

// A minimal QuickTime file: "ftyp", the given "moov", and a four-byte "mdat" after it so the movie
// is not the last box.
std::string mp4(const std::string& moov_body) {
  return box("ftyp", "qt  " + be32(0) + "qt  ") + box("moov", moov_body) + box("mdat", "xxxx");
}

// Runs the whole video reader over in-memory bytes, giving both the date and the length.
VideoInfo info_of(const std::string& bytes) {
  return video_info(FileReader(bytes));
}

// The creation time is JULY_14 in QuickTime seconds, i.e. 08:22:33 UTC; at +05:30 it reads
// 13:52:33. Lengths are duration over scale: 6000 / 600 = 10 s, and 90000 × 4000 / 90000 = 4000 s.
// A zero scale gives no length but keeps the date; creation times at or before 1970 give no date.
TEST_F(ZoneTest, MovieHeaderGivesLengthAndLocalDate) {
  use_zone("Asia/Kolkata");  // +05:30, no summer time
  std::uint64_t created = QUICKTIME_EPOCH + JULY_14;
  struct Case {
    const char* name;
    std::string moov;
    std::optional<double> length;
    bool dated;
  } cases[] = {
      {"version 0", mvhd_v0(created, 600, 6000), 10.0, true},
      {"time scale 0", mvhd_v0(created, 0, 6000), std::nullopt, true},
      {"duration 0", mvhd_v0(created, 600, 0), 0.0, true},
      {"version 1, 64-bit fields", mvhd_v1(created, 90000, 90000ull * 4000), 4000.0, true},
      {"creation time 0", mvhd_v0(0, 600, 6000), 10.0, false},
      {"creation time before 1970", mvhd_v0(QUICKTIME_EPOCH - 1, 600, 6000), 10.0, false},
      {"creation time at the 1970 epoch", mvhd_v0(QUICKTIME_EPOCH, 600, 6000), 10.0, false},
      {"header too short for its fields",
       box("mvhd", std::string(12, '\0')) + box("free", std::string(64, '\x01')), std::nullopt,
       false},
      {"no movie header", box("trak", ""), std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own file, so one case's movie box never leaks into the next.
    VideoInfo info = info_of(mp4(c.moov));
    EXPECT_EQ(info.length, c.length);
    // All dated cases share the same creation time, so one expected Date serves them.
    if (c.dated)
      EXPECT_EQ(info.date, (Date{2019, 7, 14, 13, 52, 33}));
    else
      EXPECT_EQ(info.date, std::nullopt);
  }
}

// The Apple value "10:22:33+0200" is kept as wall-clock 10:22:33 with its offset dropped, so the
// date is the same in every zone, while the length still comes from the movie header (6000 / 600 =
// 10 s).
TEST_F(ZoneTest, AppleCreationDateWinsOverMovieHeaderInAnyZone) {
  std::string moov = mvhd_v0(QUICKTIME_EPOCH + JULY_14, 600, 6000) +
                     apple_meta({"com.apple.quicktime.make", "com.apple.quicktime.creationdate"},
                                {{1, "Apple"}, {2, "2019-07-14T10:22:33+0200"}});
  // Three zones with different offsets: if the header's UTC time were used, at least two of them
  // would disagree with 10:22:33.
  for (const char* zone : {"UTC", "America/Los_Angeles", "Asia/Tokyo"}) {
    SCOPED_TRACE(zone);
    use_zone(zone);
    VideoInfo info = info_of(mp4(moov));
    EXPECT_EQ(info.date, (Date{2019, 7, 14, 10, 22, 33}));
    EXPECT_EQ(info.length, 10.0);
  }
}

// A maker's box directly in "udta" or "moov", or a track handler whose manufacturer is "pana",
// makes the header time the camera's own clock, 08:22:33 as written; otherwise the header is UTC
// and shows as 13:52:33 at +05:30. An Apple creation date beats both.
TEST_F(ZoneTest, CameraMakersBoxesMakeTheHeaderTheCamerasOwnClock) {
  use_zone("Asia/Kolkata");
  std::string header = mvhd_v0(QUICKTIME_EPOCH + JULY_14, 600, 6000);
  // Handler body: version and flags word, component type "mhlr", subtype "vide", the four-byte
  // manufacturer, then 12 zero bytes.
  auto track = [](const std::string& manufacturer) {
    return box("trak", box("mdia", box("hdlr", be32(0) + "mhlr" + "vide" + manufacturer +
                                                   std::string(12, '\0'))));
  };
  // CLOCK is the header's value taken unchanged; UTC_IN_INDIA is the same instant moved 5 h 30 min
  // on.
  const Date CLOCK{2019, 7, 14, 8, 22, 33}, UTC_IN_INDIA{2019, 7, 14, 13, 52, 33};
  struct Case {
    const char* name;
    std::string moov;
    Date expected;
  } cases[] = {
      {"Panasonic PANA in user data", header + box("udta", box("PANA", "data")), CLOCK},
      {"GoPro GPMF in user data", header + box("udta", box("FIRM", "HD9") + box("GPMF", "")),
       CLOCK},
      {"Canon CNTH in the movie", header + box("CNTH", "thumbnail"), CLOCK},
      {"Nikon NCDT after the tracks", header + track("appl") + box("udta", box("NCDT", "")), CLOCK},
      {"a track handler made by Panasonic", header + track("pana"), CLOCK},
      {"a handler made by Apple", header + track("appl"), UTC_IN_INDIA},
      {"phone's user data", header + box("udta", box("\xA9xyz", "+48.8-002.3/")), UTC_IN_INDIA},
      {"a maker's box deeper down is not looked for",
       header + box("udta", box("meta", box("PANA", ""))), UTC_IN_INDIA},
      {"an Apple creation date wins",
       header + box("udta", box("PANA", "")) +
           apple_meta({"com.apple.quicktime.creationdate"}, {{1, "2019-07-14T10:22:33+0200"}}),
       Date{2019, 7, 14, 10, 22, 33}},
      {"a maker's box that does not fit its user data", header + box("udta", be32(100) + "PANA"),
       UTC_IN_INDIA},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(info_of(mp4(c.moov)).date, c.expected);
  }
}

// In UTC the header gives 08:22:33 and the Apple value 10:22:33, so each case shows which source
// won. The Apple date is read only from a "meta" directly in "moov"; items map to keys by number;
// an item without "data" is skipped; a bad key entry, a missing "ilst" or a non-date value fall
// back to the header; a huge declared key count does not block a present key, but a key numbered
// past 1000 is not reached.
TEST_F(ZoneTest, AppleCreationDateRules) {
  use_zone("UTC");
  const std::string key = "com.apple.quicktime.creationdate";
  const std::string value = "2019-07-14T10:22:33+0200";
  Date apple{2019, 7, 14, 10, 22, 33};
  Date header{2019, 7, 14, 8, 22, 33};
  std::string mvhd = mvhd_v0(QUICKTIME_EPOCH + JULY_14, 600, 6000);
  struct Case {
    const char* name;
    std::string moov;
    Date expected;
  } cases[] = {
      {"meta only inside udta", mvhd + box("udta", apple_meta({key}, {{1, value}})), header},
      {"key matched by number, not by position",
       mvhd + apple_meta({"a.b", key}, {{1, "2001-01-01T00:00:00"}, {2, value}}), apple},
      {"item without a data box passed over",
       mvhd +
           box("meta", box("hdlr", std::string(24, '\0')) +
                           box("keys", be32(0) + be32(1) + be32(8 + key.size()) + "mdta" + key) +
                           box("ilst", box(be32(1), box("name", "x")) +
                                           box(be32(1), box("data", be32(1) + be32(0) + value)))),
       apple},
      {"key entry smaller than its header",
       mvhd + box("meta", box("hdlr", std::string(24, '\0')) +
                              box("keys", be32(0) + be32(2) + be32(4) + "mdta" +
                                              be32(8 + key.size()) + "mdta" + key) +
                              box("ilst", box(be32(2), box("data", be32(1) + be32(0) + value)))),
       header},
      {"no ilst", mvhd + box("meta", box("hdlr", "") + box("keys", be32(0) + be32(0))), header},
      {"value that is not a date", mvhd + apple_meta({key}, {{1, "yesterday"}}), header},
      {"four billion keys declared, one present",
       mvhd + apple_meta({key}, {{1, value}}, 4'000'000'000u), apple},
      {"the wanted key beyond the first 1000",
       mvhd +
           [&] {
             // 1000 filler keys push the wanted key to number 1001, just beyond the 1000 keys that
             // are read.
             std::vector<std::string> keys(1000, "x.y");
             keys.push_back(key);
             return apple_meta(keys, {{1001, value}});
           }(),
       header},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(info_of(mp4(c.moov)).date, c.expected);
  }
}

// The "keys" box stops after its version word, so the key count is missing; the Apple lookup gives
// up but the header's date and length survive.
TEST_F(ZoneTest, BrokenAppleMetadataLosesOnlyTheAppleDate) {
  use_zone("UTC");
  // "moov" is the last box, and its "keys" body ends before the key count.
  std::string moov = mvhd_v0(QUICKTIME_EPOCH + JULY_14, 600, 6000) +
                     box("meta", box("hdlr", "") + box("ilst", "") + box("keys", be32(0)));
  // No "mdat" follows, so "moov" ends the file and the broken "keys" reaches the end of the bytes.
  VideoInfo info = info_of(box("ftyp", "qt  ") + box("moov", moov));
  EXPECT_EQ(info.date, (Date{2019, 7, 14, 8, 22, 33}));
  EXPECT_EQ(info.length, 10.0);
}

// The file is 20 bytes of "ftyp" plus a 116-byte "moov"; cutting at 60 leaves "moov" claiming
// bytes that are not there, so neither date nor length is read.
TEST(VideoInfo, MovieCutByTheFileEndGivesNothing) {
  // "moov" claims more bytes than the file holds: it is not found at all.
  std::string cut = mp4(mvhd_v0(QUICKTIME_EPOCH + JULY_14, 600, 6000)).substr(0, 60);
  VideoInfo info = info_of(cut);
  EXPECT_EQ(info.date, std::nullopt);
  EXPECT_EQ(info.length, std::nullopt);
  // A 64-bit box size far beyond the file ends the walk quietly.
  std::string huge = box("ftyp", "isom") + be32(1) + "moov" + be64(~0ull) + mvhd_v0(0, 600, 600);
  // Size word 1 means a 64-bit size follows; an all-ones size cannot fit the file and the walk
  // ends without a length.
  EXPECT_EQ(info_of(huge).length, std::nullopt);
}

// from_timestamp drops the fraction (x.999 still reads :33) and applies the zone's offset for that
// instant: Berlin is +2 in July and +1 in January (180 days earlier is 15 January 08:22:33 UTC, so
// 09:22:33), and St. John's is -2:30 in July. NaN, infinities and values too large for the C
// library give no date.
TEST_F(ZoneTest, TimestampsBecomeLocalWallClockTime) {
  struct Case {
    const char* zone;
    double seconds;
    std::optional<Date> expected;
  } cases[] = {
      {"UTC", JULY_14, Date{2019, 7, 14, 8, 22, 33}},
      {"UTC", JULY_14 + 0.999, Date{2019, 7, 14, 8, 22, 33}},
      {"Europe/Berlin", JULY_14, Date{2019, 7, 14, 10, 22, 33}},  // summer time
      {"Europe/Berlin", JULY_14 - 180 * 86400.0, Date{2019, 1, 15, 9, 22, 33}},
      {"Asia/Kolkata", JULY_14, Date{2019, 7, 14, 13, 52, 33}},
      {"America/St_Johns", JULY_14, Date{2019, 7, 14, 5, 52, 33}},
      {"UTC", std::numeric_limits<double>::quiet_NaN(), std::nullopt},
      {"UTC", std::numeric_limits<double>::infinity(), std::nullopt},
      {"UTC", 1e300, std::nullopt},
      {"UTC", -1e300, std::nullopt},
      {"UTC", 9.3e18, std::nullopt},
      {"UTC", 1e17, std::nullopt},  // a year beyond what the C library can hold
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.seconds));
    // The zone is set for each case because cases in different zones are mixed in one table.
    use_zone(c.zone);
    EXPECT_EQ(from_timestamp(c.seconds), c.expected);
  }
}

// An AVI head: RIFF header, "hdrl" with "avih" (and optionally OpenDML "dmlh"), and an IDIT.
std::string avi(std::uint32_t per_frame, std::uint32_t frames, std::optional<std::uint32_t> grand,
                std::optional<std::string> idit) {
  // "avih" starts with microseconds per frame, then three zero words, then the total frame count
  // as its fifth word, padded to 56 bytes; 40000 µs × 250 frames = 10 s.
  std::string avih =
      le32(per_frame) + le32(0) + le32(0) + le32(0) + le32(frames) + std::string(36, '\0');
  std::string hdrl = "hdrl" + chunk("avih", avih);
  // The OpenDML "dmlh" header starts with its own total frame count, followed by 244 zero bytes.
  if (grand) hdrl += chunk("LIST", "odml" + chunk("dmlh", le32(*grand) + std::string(244, '\0')));
  if (idit) hdrl += chunk("IDIT", *idit);
  std::string body = "AVI " + chunk("LIST", hdrl) + chunk("LIST", "movi" + std::string(100, 'x'));
  // The RIFF size covers everything after the size word, starting at "AVI ".
  return "RIFF" + le32(body.size()) + body;
}

// The frame count is the larger of the "avih" and "dmlh" totals: 500 frames × 40 ms = 20 s, while
// 100 leaves the 250 from "avih". A zero count or zero frame time gives no length, and an "avih"
// not found within the first 64 KiB is not read.
TEST(AviLength, FramesTimesFrameTime) {
  struct Case {
    const char* name;
    std::string file;
    std::optional<double> expected;
  } cases[] = {
      {"40 ms x 250 frames", avi(40000, 250, std::nullopt, std::nullopt), 10.0},
      {"OpenDML total frames larger", avi(40000, 250, 500, std::nullopt), 20.0},
      {"OpenDML total frames smaller", avi(40000, 250, 100, std::nullopt), 10.0},
      {"no frames", avi(40000, 0, std::nullopt, std::nullopt), std::nullopt},
      {"no frame time", avi(0, 250, std::nullopt, std::nullopt), std::nullopt},
      {"avih cut short", avi(40000, 250, std::nullopt, std::nullopt).substr(0, 40), std::nullopt},
      {"avih beyond the first 64 KiB",
       "RIFF" + le32(0) + "AVI " + chunk("JUNK", std::string(65536, '\0')) +
           chunk("avih", le32(40000) + std::string(12, '\0') + le32(250) + std::string(36, '\0')),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(avi_length(FileReader(c.file)), c.expected);
  }
}

// IDIT in the C-library text form: case and spacing are folded, the weekday is not checked, a NUL
// ends the text, and "Jul  4" reads as day 4. Trailing words, impossible dates or hours, a long
// weekday, a two-digit year, non-ASCII month text and empty text give no date.
TEST(AviDate, IditTextInEitherForm) {
  Date july{2019, 7, 14, 10, 22, 33};
  struct Case {
    std::string idit;
    std::optional<Date> expected;
  } cases[] = {
      {std::string("SUN JUL 14 10:22:33 2019\n\0\0", 27), july},
      {"Sun Jul 14 10:22:33 2019", july},
      {"  mon   jul 14\t10:22:33  2019 ", july},  // weekday not compared, space folded
      {"Sun Jul  4 10:22:33 2019", Date{2019, 7, 4, 10, 22, 33}},
      {std::string("Sun Jul 14 10:22:33 2019\0junk", 29), july},
      {"Sun Jul 14 10:22:33 2019 extra", std::nullopt},
      {"Sun Feb 30 10:22:33 2019", std::nullopt},
      {"Sun Jul 14 24:22:33 2019", std::nullopt},
      {"Sunday Jul 14 10:22:33 2019", std::nullopt},
      {"Sun Jul 14 10:22:33 19", std::nullopt},
      {"Sun J\xc3\xbcl 14 10:22:33 2019", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.idit);
    // Each IDIT text goes into the same minimal AVI with one frame, so only the IDIT differs
    // between cases.
    EXPECT_EQ(date_only(avi_date(FileReader(avi(40000, 1, std::nullopt, c.idit)))), c.expected);
  }
}

// An IDIT in the EXIF "YYYY:MM:DD HH:MM:SS" form, with a trailing NUL, is read as well.
TEST(AviDate, IditTextThroughTheDateTextParser) {
  EXPECT_EQ(date_only(avi_date(
                FileReader(avi(1, 1, std::nullopt, std::string("2019:07:14 10:22:33\0", 20))))),
            (Date{2019, 7, 14, 10, 22, 33}));
}

// The IDIT claims 0xFFFFFFFF bytes, yet the text is read up to 64 bytes or the end of the file,
// whichever is first.
TEST(AviDate, IditLengthBeyondTheBlockIsCut) {
  // A length of four billion is bounded by 64 bytes and by the end of the block.
  std::string file = "RIFF" + le32(0) + "AVI IDIT" + le32(0xFFFFFFFF) + "Sun Jul 14 10:22:33 2019";
  EXPECT_EQ(date_only(avi_date(FileReader(file))), (Date{2019, 7, 14, 10, 22, 33}));
  // Fifteen bytes end before "IDIT" has its size word, so there is no date.
  EXPECT_EQ(date_only(avi_date(FileReader(std::string("RIFFxxxxIDIT123")))), std::nullopt);
}

// An ASF head: Header Object, then the File Properties Object.
std::string asf(std::uint64_t created, std::uint64_t play, std::uint64_t preroll,
                std::uint32_t header_objects = 1) {
  // File Properties layout: 16-byte object id, size 104, 16-byte file id, file size, creation
  // time, packet count, play duration, send duration, preroll in ms, flags, minimum and maximum
  // packet size, bitrate; these add up to the 104 declared.
  const std::string file_properties(
      "\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65", 16);
  std::string object = file_properties + le64(104) + std::string(16, '\x11') + le64(5000) +
                       le64(created) + le64(1) + le64(play) + le64(play) + le64(preroll) + le32(2) +
                       le32(3200) + le32(3200) + le32(0);
  // The Header Object is its id, a size covering its own 30 bytes plus the child, the child count,
  // and two reserved bytes; the only child is File Properties.
  return std::string("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16) +
         le64(30 + object.size()) + le32(header_objects) + "\x01\x02" + object;
}

// Creation time is 100 ns units since 1601: in Berlin in July JULY_14 reads 10:22:33. Length is
// play duration minus preroll: 10 s - 3 s = 7 s; a preroll of 10 s or more leaves nothing
// positive, so no length. A zero or far-future creation time gives no date.
TEST_F(ZoneTest, AsfFileProperties) {
  use_zone("Europe/Berlin");
  // 100 ns units since 1601.
  std::uint64_t created = (JULY_14 + WINDOWS_EPOCH) * 10'000'000ull;
  EXPECT_EQ(date_only(asf_date(FileReader(asf(created, 100'000'000, 3000)))),
            (Date{2019, 7, 14, 10, 22, 33}));
  EXPECT_EQ(date_only(asf_date(FileReader(asf(0, 100'000'000, 3000)))), std::nullopt);
  EXPECT_EQ(date_only(asf_date(FileReader(asf(~0ull, 1, 1)))),
            std::nullopt);  // year 58000: not plausible
  struct Case {
    std::uint64_t play, preroll;
    std::optional<double> expected;
  } lengths[] = {{100'000'000, 3000, 7.0},
                 {100'000'000, 0, 10.0},
                 {100'000'000, 10'000, std::nullopt},
                 {100'000'000, 12'000, std::nullopt},
                 {0, 0, std::nullopt}};
  for (const auto& c : lengths) {
    SCOPED_TRACE(std::to_string(c.play) + " " + std::to_string(c.preroll));
    EXPECT_EQ(asf_length(FileReader(asf(created, c.play, c.preroll))), c.expected);
  }
  // The Header Object's count of four billion objects is never walked.
  EXPECT_EQ(asf_length(FileReader(asf(created, 100'000'000, 3000, 0xFFFFFFFF))), 7.0);
  // The object cut before the preroll: no length, but the date is still there.
  std::string cut = asf(created, 100'000'000, 3000).substr(0, 30 + 80);
  EXPECT_EQ(asf_length(FileReader(cut)), std::nullopt);
  EXPECT_EQ(date_only(asf_date(FileReader(cut))), (Date{2019, 7, 14, 10, 22, 33}));
  EXPECT_EQ(date_only(asf_date(FileReader(cut.substr(0, 30 + 50)))), std::nullopt);
}

// Element ids used by the Matroska fixtures: Info, its TimecodeScale and Duration children, and an
// EBML header whose DocType is "matroska".
const std::string INFO("\x15\x49\xA9\x66", 4);
const std::string SCALE("\x2A\xD7\xB1", 3);
const std::string DURATION("\x44\x89", 2);
const std::string EBML_HEAD = element("\x1A\x45\xDF\xA3", element("\x42\x82", "matroska"));

// EBML header, Segment with a SeekHead that points at Info, then the given elements.
std::string matroska(const std::string& after_seek_head) {
  // One Seek entry whose id field (size byte 0x84, four bytes) names Info and whose position is
  // 64.
  std::string seek = element("\x4D\xBB", "\x53\xAB\x84" + INFO + element("\x53\xAC", be32(64)));
  return EBML_HEAD +
         element("\x18\x53\x80\x67", element("\x11\x4D\x9B\x74", seek) + after_seek_head);
}

// Length is Duration × TimecodeScale in ns, with a default scale of 1,000,000: 12000 × 1 ms = 12
// s, and float 3 × 1 s = 3 s. Durations that are not 4 or 8 bytes, negative, NaN or zero are not
// used, though a zero lets a later Info count; a 9-byte scale is ignored in favour of the default;
// Info past the first MiB is not found.
TEST(MatroskaLength, InfoDurationTimesScale) {
  // A MuxingApp child placed before Duration, so Duration is not the Info's first child.
  std::string muxer = element("\x4D\x80", "Lavf59");
  struct Case {
    const char* name;
    std::string file;
    std::optional<double> expected;
  } cases[] = {
      {"double, default scale",
       matroska(element(INFO, muxer + element(DURATION, float64_be(12000)))), 12.0},
      {"scale written out",
       matroska(
           element(INFO, element(SCALE, be(1'000'000, 3)) + element(DURATION, float64_be(12000)))),
       12.0},
      {"float, scale in whole seconds",
       matroska(
           element(INFO, element(SCALE, be(1'000'000'000, 4)) + element(DURATION, float32_be(3)))),
       3.0},
      {"duration of 6 bytes ignored",
       matroska(element(INFO, element(DURATION, std::string(6, '\x40')))), std::nullopt},
      {"zero duration, then a later Info",
       matroska(element(INFO, element(DURATION, float64_be(0))) +
                element(INFO, element(DURATION, float64_be(5000)))),
       5.0},
      {"size byte 0 passed over",
       matroska(INFO + std::string("\x00", 1) + element(INFO, element(DURATION, float64_be(7000)))),
       7.0},
      {"Info size all ones runs to the end of the block",
       matroska(INFO + std::string("\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8) +
                element(DURATION, float64_be(9000))),
       9.0},
      {"child with an all-ones size ends the walk",
       matroska(element(INFO, muxer.substr(0, 2) +
                                  std::string("\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8) +
                                  element(DURATION, float64_be(9000)))),
       std::nullopt},
      {"duration cut by the end of the file",
       matroska(element(INFO, element(DURATION, float64_be(9000)))).substr(0, 100), std::nullopt},
      {"negative duration", matroska(element(INFO, element(DURATION, float64_be(-5000)))),
       std::nullopt},
      {"NaN duration",
       matroska(
           element(INFO, element(DURATION, float64_be(std::numeric_limits<double>::quiet_NaN())))),
       std::nullopt},
      {"scale of 9 bytes ignored",
       matroska(element(INFO, element(SCALE, std::string(8, '\0') + "\x01") +
                                  element(DURATION, float64_be(4000)))),
       4.0},
      {"Info beyond the first MiB",
       matroska(element("\xEC", std::string(1'048'576, '\0')) +
                element(INFO, element(DURATION, float64_be(4000)))),
       std::nullopt},
      {"only the SeekHead's pointer", matroska(""), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mkv_length(FileReader(c.file)), c.expected);
  }
}

// An input built so that every Info hit would scan to the end of the 1 MiB block; it must give no
// length within 5 s of CPU time.
TEST(MatroskaLength, BlockPackedWithInfoIdsEndsQuickly) {
  // Each 14-byte unit is an empty Void child (EC, size 12) to the Info hits before it, and holds
  // an Info hit of its own whose size runs to the end of the block: without a bound on the
  // children of one Info, every hit would walk the rest of the block.
  const std::string unit = "\xEC\x8C" + INFO + std::string("\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8);
  std::string block;
  while (block.size() < 1'048'576) block += unit;
  std::clock_t start = std::clock();
  EXPECT_EQ(mkv_length(FileReader(block)), std::nullopt);
  // std::clock measures processor time, so a loaded machine does not fail the bound.
  EXPECT_LT(double(std::clock() - start) / CLOCKS_PER_SEC, 5.0);
}

// media_info and video_length choose the reader by the format given, not by the bytes. The MP4
// gives both date and length; the Matroska file gives a length only through video_length. An
// unreadable format, no format, a folder or a reader of the wrong format gives nothing.
TEST(MediaEntryPoints, FormatChoosesTheReader) {
  TempFolder folder;
  std::string movie = mp4(mvhd_v0(QUICKTIME_EPOCH + JULY_14, 600, 6000));
  write_file(folder / "clip.mp4", movie);
  write_file(folder / "clip.mkv", matroska(element(INFO, element(DURATION, float64_be(12000)))));
  write_file(folder / "clip.gif", "GIF89a;");

  // Each Opened gives a reader over the file written above; both readers are used again at the
  // end.
  Opened mp4_file(folder / "clip.mp4"), mkv_file(folder / "clip.mkv");
  MediaInfo both = media_info(mp4_file.reader, FileFormat::mp4);
  EXPECT_TRUE(both.date.has_value());
  EXPECT_EQ(both.length, 10.0);
  EXPECT_EQ(video_length(mp4_file.reader, FileFormat::mp4), 10.0);
  EXPECT_EQ(video_length(mkv_file.reader, FileFormat::mkv), 12.0);

  struct Case {
    const char* name;
    std::filesystem::path path;
    std::optional<std::string> format;
  } nothing[] = {
      {"gif has no date reader", folder / "clip.gif", "gif"},
      {"mkv has no date reader", folder / "clip.mkv", "mkv"},
      {"absent format", folder / "clip.mp4", std::nullopt},
      {"a folder", folder.path(), "mp4"},
      {"mp4 reader on Matroska bytes", folder / "clip.mkv", "mp4"},
  };
  for (const auto& c : nothing) {
    SCOPED_TRACE(c.name);
    Opened opened(c.path);
    // format_of turns the text name into the FileFormat argument, and an absent name into no
    // format.
    MediaInfo info = media_info(opened.reader, testing::format_of(c.format));
    EXPECT_EQ(info.date, std::nullopt);
    EXPECT_EQ(info.length, std::nullopt);
  }
  // video_length gives nothing for a format with no video length reader, for no format, and for
  // Matroska parsing of MP4 bytes.
  EXPECT_EQ(video_length(mp4_file.reader, FileFormat::jpeg), std::nullopt);
  EXPECT_EQ(video_length(mp4_file.reader, std::nullopt), std::nullopt);
  EXPECT_EQ(video_length(mp4_file.reader, FileFormat::mkv), std::nullopt);
}

}  // namespace
}  // namespace sortwell
