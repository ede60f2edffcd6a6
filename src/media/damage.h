// Signs that a photo or video is damaged (cut short, broken structure). Damaged files are still
// copied; these checks only add a note and a row to possibly_damaged.csv.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "media/file_reader.h"

namespace sortwell {

std::optional<std::int64_t> jpeg_scan_start(const FileReader& reader);
std::optional<std::string> jpeg_damage(const FileReader& reader);
std::optional<std::string> png_damage(const FileReader& reader);
std::optional<std::string> gif_damage(const FileReader& reader);
std::optional<std::string> riff_damage(const FileReader& reader);
std::optional<std::string> box_damage(const FileReader& reader, std::string_view kind);

}  // namespace sortwell
