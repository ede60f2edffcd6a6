// Signs that sort media into special folders: screenshots and screen recordings, videos from
// editing apps, films and TV episodes, long videos worth a look; plus the dated folder of a
// date, a video length as report text, and Live Photo pairs by name. The copy run asks these
// for each file (and `live_photo_pairs` for each folder) on its worker thread. Each rule gives a
// reason text or the empty text, and never fails: a file that cannot be read is not recognised.
// The name patterns are compiled once, on first use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/names.h"
#include "media/date.h"
#include "media/file_reader.h"
#include "media/formats.h"

namespace sortwell {

// A paired clip up to this length is kept beside its photo as a Live Photo clip.
constexpr double LIVE_PHOTO_MAX_SECONDS = 5.0;

inline constexpr const char* UNDATED = "Undated";

// `path` is where the file lies (its folders count), `name` the name it is known by, `file` a
// reader over its contents (a PNG's size is read there). Names count in English and in the
// words other languages' systems give screenshots and screen recordings; a video in the
// Screenshots folder of a Clean folder ("Not from my camera/Screenshots") is one again.
std::string screenshot_reason(const std::filesystem::path& path, Category kind,
                              std::optional<FileFormat> fmt, const std::string& name,
                              const FileReader& file);
// "marked as a screenshot inside the file", "PNG exactly the size of a phone or tablet screen
// ({width} x {height})" or "", from the first 64 KiB of a PNG.
std::string png_screen(const FileReader& reader);  // errors of the reader pass through
// The editing app named in an MP4/QuickTime file's descriptive boxes ("iMovie", ...), or "".
// Only the `mp4` format is searched; never fails.
std::string editing_app(const FileReader& file, std::optional<FileFormat> fmt);
std::string editing_app(const FileReader& reader);  // errors of the reader pass through
// An S01E02 number or a release tag counts at any length; the loose signs (an "NxNN" number,
// season, series or episode and a number, a bare resolution such as 1080p) only for a video of
// at least 10 minutes or of unknown length.
std::string film_or_tv(const std::string& name, std::optional<double> length, std::uint64_t size);
std::string worth_checking(const std::string& name, std::optional<double> length,
                           std::uint64_t size);
std::string length_text(std::optional<double> seconds);

// Whether the whole text is a UUID in 8-4-4-4-12 hexadecimal form, letters in either case:
// the internal names under which a Photos library keeps its originals.
bool is_uuid_name(std::string_view text);

// "Undated", or two levels such as "2019/2019-07".
std::filesystem::path date_folder(const std::optional<Date>& date);

// Photo name to clip name, for the names of one folder in the order they will be handled.
std::map<std::string, std::string> live_photo_pairs(const std::vector<std::string>& names);

}  // namespace sortwell
