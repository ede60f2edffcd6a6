// Camcorder dates: DV's recording date and time packs and AVCHD's "MDPM" metadata in an MPEG-2
// transport stream, from fixtures built byte by byte, and files made by ffmpeg in the test.
#include <gtest/gtest.h>

#include <string>

#include "media/date_text.h"
#include "media/file_reader.h"
#include "media/formats.h"
#include "media/video_info.h"
#include "media_bytes.h"
#include "support/exiftool.h"
#include "support/opened.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

using namespace std::string_literals;
using namespace sortwell::testing;

// A DIF block of 80 bytes: section in the top three bits of its first byte, then the data.
std::string dif(int section, const std::string& data) {
  std::string block = std::string(1, static_cast<char>(section << 5 | 0x16)) + "\x07\x00"s + data;
  block.resize(80, '\xFF');
  return block;
}
std::string pack(std::uint8_t id, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return std::string{static_cast<char>(id), static_cast<char>(a), static_cast<char>(b),
                     static_cast<char>(c), static_cast<char>(d)};
}
// Recording date 16 February 2010 and time 21:36:28 as a camera writes them (with the flag
// bits above the digits set).
const std::string DATE_2010 = pack(0x62, 0xFF, 0xD6, 0xE2, 0x10);
const std::string TIME_2010 = pack(0x63, 0xFF, 0xA8, 0xB6, 0xE1);
const std::string HEADER_BLOCK = "\x1F\x07\x00\xBF"s + std::string(76, '\xFF');
std::string vaux(const std::string& packs) {
  return dif(2, pack(0x60, 0xFF, 0xFF, 0x20, 0xFF) + packs);
}
std::string subcode(const std::string& date, const std::string& time) {
  // Six sync blocks: three ID bytes and a pack each.
  return dif(1, "\x80\x00\xFF"s + date + "\x80\x01\xFF"s + time);
}

TEST(DvDate, RecordingDatePacks) {
  const std::string unknown = pack(0x62, 0xFF, 0xFF, 0xFF, 0xFF);
  struct Case {
    const char* name;
    std::string bytes;
    const char* expected;
  } cases[] = {
      {"VAUX date and time", HEADER_BLOCK + vaux(DATE_2010 + TIME_2010), "2010-02-16 21:36:28"},
      {"subcode when VAUX does not know",
       HEADER_BLOCK + vaux(unknown + TIME_2010) + subcode(DATE_2010, TIME_2010),
       "2010-02-16 21:36:28"},
      {"VAUX before subcode",
       HEADER_BLOCK + subcode(pack(0x62, 0xFF, 0x01, 0x01, 0x99), TIME_2010) +
           vaux(DATE_2010 + TIME_2010),
       "2010-02-16 21:36:28"},
      {"a year of the 1990s", HEADER_BLOCK + vaux(pack(0x62, 0xFF, 0x16, 0x02, 0x97) + TIME_2010),
       "1997-02-16 21:36:28"},
      {"a date without a time", HEADER_BLOCK + vaux(DATE_2010), "absent"},
      {"31 February", HEADER_BLOCK + vaux(pack(0x62, 0xFF, 0x31, 0x02, 0x10) + TIME_2010),
       "absent"},
      {"packs in audio blocks", HEADER_BLOCK + dif(3, DATE_2010 + TIME_2010), "absent"},
      {"a block cut short", HEADER_BLOCK + vaux(DATE_2010 + TIME_2010).substr(0, 60), "absent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(date_of(dv_date, c.bytes), c.expected);
  }
}

// The SEI NAL unit of the first frame: start code, NAL type 6, payload type 5 and size, the
// MDPM UUID, "MDPM" and the entries (H.264 emulation prevention bytes as given).
std::string sei(const std::string& entries) {
  std::string payload =
      "\x17\xEE\x8C\x60\xF8\x4D\x11\xD9\x8C\xD6\x08\x00\x20\x0C\x9A\x66"s + "MDPM" + entries;
  return "\x00\x00\x00\x01\x06\x05"s + static_cast<char>(payload.size()) + payload + "\x80"s;
}
// 24 April 2019 22:24:00, time zone +02:00 with summer time, as a Sony camera writes them.
const std::string ENTRIES_2019 =
    "\x04\x13\x13\x10\x00\x00\x14\x00\x00\x03\x00\x00"
    "\x18\x44\x20\x19\x04\x19\x24\x22\x24\x00"s;

// Transport-stream packets of one PID carrying `stream`, 184 payload bytes each; with `prefix`,
// M2TS's 4-byte time code before each. `other_between` puts a packet of another PID after each.
std::string packets(const std::string& stream, bool prefix, bool other_between = false) {
  std::string out;
  auto packet = [&](std::uint16_t pid, std::string payload) {
    payload.resize(184, '\xFF');
    if (prefix) out += "\x00\x00\x00\x00"s;
    out += "\x47"s + static_cast<char>(0x40 | (pid >> 8)) + static_cast<char>(pid & 0xFF) +
           "\x10"s + payload;
  };
  for (std::size_t at = 0; at < stream.size(); at += 184) {
    packet(0x1011, stream.substr(at, 184));
    if (other_between) packet(0x1100, "audio");
  }
  for (int i = 0; i < 3; ++i) packet(0x0000, "");
  return out;
}

TEST(MtsDate, MdpmOfTheFirstFrame) {
  // The MDPM entries placed to straddle the end of the first packet's payload.
  std::string split = std::string(184 - 30, '\xFF') + sei(ENTRIES_2019);
  struct Case {
    const char* name;
    std::string bytes;
    const char* expected;
  } cases[] = {
      {"M2TS", packets(sei(ENTRIES_2019), true), "2019-04-24 22:24:00"},
      {"TS", packets(sei(ENTRIES_2019), false), "2019-04-24 22:24:00"},
      {"split between packets", packets(split, true), "2019-04-24 22:24:00"},
      {"split, another stream's packet between", packets(split, true, true), "2019-04-24 22:24:00"},
      {"time entry before the date entry",
       packets(sei("\x02\x19\x24\x22\x24\x00\x18\x44\x20\x19\x04"s), true), "2019-04-24 22:24:00"},
      {"only the date entry", packets(sei("\x01\x18\x44\x20\x19\x04"s), true), "absent"},
      {"a digit that is no digit",
       packets(sei("\x02\x18\x44\x20\x1A\x04\x19\x24\x22\x24\x00"s), true), "absent"},
      {"entries cut by the count",
       packets(sei("\x01\x19\x24\x22\x24\x00\x18\x44\x20\x19\x04"s), true), "absent"},
      {"no MDPM", packets("\x00\x00\x00\x01\x09\x10"s, true), "absent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(date_of(mts_date, c.bytes), c.expected);
  }
}

// DV that ffmpeg writes, dated by exiftool as a camcorder's clock would date it.
TEST(Camcorders, DvMadeByFfmpegAgreesWithExiftool) {
  if (!have_program("ffmpeg") || !have_program("exiftool"))
    GTEST_SKIP() << "ffmpeg or exiftool is missing";
  TempFolder folder;
  fs::path dv = folder / "tape.dv";
  std::string command =
      "ffmpeg -v error -y -f lavfi -i testsrc=duration=1:size=720x576:rate=25 "
      "-target pal-dv -metadata creation_time=2010-02-16T21:36:28 " +
      shell_quote(dv.string());
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  auto theirs = exiftool_values({dv}, {"DV:DateTimeOriginal"});
  ASSERT_TRUE(theirs.count(dv));
  Opened opened(dv);
  Sniffed sniffed = sniff(read_head(opened.reader), opened.file.status().size);
  EXPECT_EQ(sniffed.format, FileFormat::dv);
  std::optional<Date> ours = media_info(opened.reader, sniffed.format).date;
  EXPECT_EQ(shown(ours), "2010-02-16 21:36:28");
  EXPECT_EQ(theirs.at(dv)[0].substr(0, 19), "2010:02:16 21:36:28");
}

}  // namespace
}  // namespace sortwell
