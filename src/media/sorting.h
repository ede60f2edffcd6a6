// Signs that sort media into special folders: screenshots and screen recordings, videos from
// editing apps, films and TV episodes, long videos worth a look; plus the dated folder of a
// date, a video length as report text, and Live Photo pairs by name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "media/date.h"

namespace sortwell {

// A paired clip up to this length is kept beside its photo as a Live Photo clip.
constexpr double LIVE_PHOTO_MAX_SECONDS = 5.0;

inline constexpr const char* UNDATED = "Undated";

std::string screenshot_reason(const std::filesystem::path& path, const std::string& kind,
                              const std::optional<std::string>& fmt,
                              const std::optional<std::string>& name = std::nullopt);
std::string png_screen(const std::filesystem::path& path);
std::string editing_app(const std::filesystem::path& path, const std::optional<std::string>& fmt);
std::string film_or_tv(const std::string& name, std::optional<double> length, std::uint64_t size);
std::string worth_checking(const std::string& name, std::optional<double> length,
                           std::uint64_t size);
std::string length_text(std::optional<double> seconds);

// "Undated", or two levels such as "2019/2019-07".
std::filesystem::path date_folder(const std::optional<Date>& date);

// Photo name to clip name, for the names of one folder in the order they will be handled.
std::map<std::string, std::string> live_photo_pairs(const std::vector<std::string>& names);

}  // namespace sortwell
