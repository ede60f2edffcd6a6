// Signs that a photo or video is obviously incomplete: cut off before its end, or missing the
// index without which it will not open or play. Called through `damage_check` (formats.h) by the
// copy run for every new file and by the health check for every intact kept file, on the job's
// worker thread. A reason only adds a note and a report row; the file is kept all the same.
// "Fine" (absent) proves nothing about the picture: it only shows that we failed to find a sign
// of a cut. The checks leave alone complete files that have something after their end (filler
// after a JPEG, a phone's motion-photo video, junk after a box or RIFF file).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "media/file_reader.h"

namespace sortwell {

inline constexpr std::string_view JPEG_CUT =
    "picture data ends early (no end marker) - it may be cut off";
inline constexpr std::string_view PICTURE_CUT = "picture data ends early - it may be cut off";
inline constexpr std::string_view FILE_CUT = "file is shorter than it says - it may be cut off";
inline constexpr std::string_view NO_VIDEO_INDEX =
    "video index missing - it may not play (often a recording or copy that never finished)";
inline constexpr std::string_view NO_VIDEO_DATA = "no video data inside";
inline constexpr std::string_view NO_PICTURE_INDEX = "picture index missing";

// The offset just after a JPEG's first start-of-scan header, or absent when the marker
// segments cannot be followed that far (JpegWalk). Errors of the reader pass through.
std::optional<std::int64_t> jpeg_scan_start(const FileReader& reader);

// Each gives a reason or absent (looks complete); errors of the reader pass through.
// A JPEG whose scan start cannot be reached has no picture data: JPEG_CUT, whatever end marker
// an EXIF thumbnail left and whatever marks a phone left.
std::optional<std::string> jpeg_damage(const FileReader& reader);
std::optional<std::string> png_damage(const FileReader& reader);
std::optional<std::string> gif_damage(const FileReader& reader);
std::optional<std::string> riff_damage(const FileReader& reader);  // WebP and AVI
// ISO-BMFF files: MP4/QuickTime movies, HEIF pictures, Canon CR3.
std::optional<std::string> movie_damage(const FileReader& reader);
std::optional<std::string> heif_damage(const FileReader& reader);
std::optional<std::string> cr3_damage(const FileReader& reader);

}  // namespace sortwell
