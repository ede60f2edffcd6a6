// Video dates and lengths, one reader per container family: MP4/QuickTime (mp4.cpp), AVI
// (riff.cpp), ASF/WMV (asf.cpp), Matroska/WebM (matroska.cpp), DV (dv.cpp) and AVCHD transport
// streams (mpeg_ts.cpp). The copy run reaches them
// through `media_info` and `video_length` (formats.h), which turn the readers' errors into
// "absent". Each reader reads a few small, bounded blocks and never
// touches sample data. Stateless; runs on the job's worker thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "media/date.h"
#include "media/file_reader.h"

namespace sortwell {

// Seconds from 1904-01-01 00:00 UTC (MP4 and QuickTime times) to 1970-01-01 00:00 UTC.
constexpr std::uint64_t QUICKTIME_EPOCH = 2'082'844'800;
// Seconds from 1601-01-01 00:00 UTC (ASF file times, in 100 ns units) to 1970-01-01 00:00 UTC.
constexpr std::uint64_t WINDOWS_EPOCH = 11'644'473'600;

// Boxes that camera makers put into "moov" or its "udta": Panasonic, Pentax, Canon, Nikon,
// GoPro, Olympus, Casio, Minolta, Fujifilm, Leica. Cameras keep no time zone and write their own
// wall clock into the movie header, where phones write UTC.
inline constexpr std::array<std::string_view, 21> CAMERA_MAKER_BOXES = {
    "PANA", "TAGS", "PENT", "PXTH", "PXMN", "CNTH", "CNCV", "CNMN", "CNDA", "NCDT", "NCTH",
    "NCVW", "GPMF", "FIRM", "OLYM", "QVMI", "MMA0", "MMA1", "FFMV", "MVTG", "LEIC"};
// Component manufacturers in QuickTime handler boxes ("hdlr") that only cameras write.
inline constexpr std::array<std::string_view, 1> CAMERA_HANDLER_MAKERS = {"pana"};

// The key under which Apple devices write the wall-clock recording time.
inline constexpr std::string_view APPLE_CREATION_KEY = "com.apple.quicktime.creationdate";

// AVI and ASF look only at this many bytes from the start of the file.
constexpr std::int64_t VIDEO_HEAD = 65'536;
// Matroska looks only at this many bytes (1 MiB) from the start of the file.
constexpr std::int64_t MATROSKA_HEAD = 1'048'576;
// DV looks at its first frame: 12 DIF sequences of 150 blocks of 80 bytes (625/50 systems; a
// 525/60 frame is 10 sequences).
constexpr std::int64_t DV_HEAD = 144'000;
// AVCHD looks for its first frame's metadata in this many bytes from the start of the file.
constexpr std::int64_t AVCHD_HEAD = 2 * 1'048'576;

struct VideoInfo {
  std::optional<Date> date;
  std::optional<double> length;  // seconds; 0 is a length, not absent
  std::string date_place;        // where `date` was found, as FoundDate's `place` says it
};

// MP4/QuickTime: the Apple creation date if there is one, else the "mvhd" creation time: as the
// camera's wall clock when the movie carries a camera maker's boxes (`camera_clock`), else as
// UTC shown in local time. The length from "mvhd". Errors reading "moov" or "mvhd" pass
// through; a failure while reading the Apple date or the camera's boxes only loses that sign.
VideoInfo video_info(const FileReader& reader);

// Whether the body of "moov" holds one of CAMERA_MAKER_BOXES (directly or in its "udta") or a
// track handler made by one of CAMERA_HANDLER_MAKERS. Errors of the reader pass through.
bool camera_clock(const FileReader& moov);

// The "com.apple.quicktime.creationdate" value in the "meta" box directly inside the body of
// "moov", as written (its offset ignored). Errors of the reader pass through.
std::optional<Date> apple_creation_date(const FileReader& moov);

// Seconds since 1970-01-01 00:00 UTC (with fraction) as this computer's local wall-clock time,
// through the C library's time-zone rules; absent when the platform cannot convert the instant
// or `plausible` turns it down.
std::optional<Date> from_timestamp(double seconds);

// The "avi" and "asf" entries of DATE_READERS.
std::optional<FoundDate> avi_date(const FileReader& reader);
std::optional<FoundDate> asf_date(const FileReader& reader);
// Camcorders: DV's recording date and time packs (dv.cpp) and AVCHD's "MDPM" metadata in an
// MPEG-2 transport stream (mpeg_ts.cpp), both the camera's own clock.
std::optional<FoundDate> dv_date(const FileReader& reader);
std::optional<FoundDate> mts_date(const FileReader& reader);

// The "avi", "asf" and "mkv" entries of LENGTH_READERS, in seconds.
std::optional<double> avi_length(const FileReader& reader);
std::optional<double> asf_length(const FileReader& reader);
std::optional<double> mkv_length(const FileReader& reader);

}  // namespace sortwell
