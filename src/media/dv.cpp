// DV dates (IEC 61834-2 and SMPTE 314M): the recording date and time packs that a camcorder
// writes beside every frame, in the camera's own clock.
#include <algorithm>

#include "media/dates.h"
#include "media/video_info.h"

namespace sortwell {

namespace {

constexpr std::size_t DIF_BLOCK = 80;
// DIF block sections (top three bits of a block's first byte).
constexpr int SUBCODE = 1;
constexpr int VAUX = 2;
constexpr std::uint8_t RECORDING_DATE = 0x62;
constexpr std::uint8_t RECORDING_TIME = 0x63;

struct Packs {
  std::optional<Date> date;  // the day only
  std::optional<Date> time;  // the time only
};

// Pack 0x62, recording date: PC1 time zone, PC2 day (BCD, low 6 bits), PC3 month (BCD, low 5
// bits), PC4 year (BCD, two digits). Pack 0x63, recording time: PC1 frames, PC2 seconds (BCD,
// low 7 bits), PC3 minutes (BCD, low 7 bits), PC4 hours (BCD, low 6 bits). A camera that does
// not know writes FF bytes, which are no digits.
void read_pack(const std::uint8_t* pack, Packs& found) {
  if (pack[0] == RECORDING_DATE && !found.date) {
    int day = bcd_value(pack[2] & 0x3F), month = bcd_value(pack[3] & 0x1F),
        year = bcd_value(pack[4]);
    if (day >= 0 && month >= 0 && year >= 0)
      found.date = Date{year >= 90 ? 1900 + year : 2000 + year, month, day, 0, 0, 0};
  } else if (pack[0] == RECORDING_TIME && !found.time) {
    int second = bcd_value(pack[2] & 0x7F), minute = bcd_value(pack[3] & 0x7F);
    int hour = bcd_value(pack[4] & 0x3F);
    if (second >= 0 && minute >= 0 && hour >= 0) found.time = Date{0, 0, 0, hour, minute, second};
  }
}

}  // namespace

// DIF blocks of 80 bytes: 3 ID bytes, then 77 of data. A VAUX block holds 15 packs of 5 bytes
// from byte 3; a subcode block 6 sync blocks of 8 bytes from byte 3, each 3 ID bytes and a
// 5-byte pack. The packs of the video auxiliary data win over the subcode's.
std::optional<FoundDate> dv_date(const FileReader& reader) {
  Bytes head = reader.read(0, std::min(reader.size(), DV_HEAD));
  Packs vaux, subcode;
  for (std::size_t block = 0; head.size() - block >= DIF_BLOCK; block += DIF_BLOCK) {
    const std::uint8_t* bytes = head.data() + block;
    int section = bytes[0] >> 5;
    if (section == VAUX) {
      for (std::size_t pack = 3; pack + 5 <= DIF_BLOCK; pack += 5) read_pack(bytes + pack, vaux);
    } else if (section == SUBCODE) {
      for (std::size_t sync = 3; sync + 8 <= 51; sync += 8) read_pack(bytes + sync + 3, subcode);
    }
  }
  for (const Packs* packs : {&vaux, &subcode}) {
    if (!packs->date || !packs->time) continue;
    Date date = *packs->date;
    date.hour = packs->time->hour, date.minute = packs->time->minute,
    date.second = packs->time->second;
    if (!is_real_date(date)) continue;
    std::optional<Date> found = plausible(date);
    if (!found) return std::nullopt;
    return FoundDate{*found, packs == &vaux
                                 ? "the DV recording date and time packs (video auxiliary data)"
                                 : "the DV recording date and time packs (subcode)"};
  }
  return std::nullopt;
}

}  // namespace sortwell
