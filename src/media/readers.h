// The tables that map a format name (from `sniff`) to its date reader, length reader and damage
// check, and the three entry points the copy run and the health check call. Adding a format is
// adding a row here. Each entry point opens the file itself, makes one FileReader, calls one
// reader and closes the file, also when the reader fails.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "media/date.h"
#include "media/file_reader.h"

namespace sortwell {

using DateReader = std::optional<Date> (*)(const FileReader&);
using LengthReader = std::optional<double> (*)(const FileReader&);
using DamageCheck = std::optional<std::string> (*)(const FileReader&);

const std::map<std::string, DateReader>& DATE_READERS();
const std::map<std::string, LengthReader>& LENGTH_READERS();
const std::map<std::string, DamageCheck>& DAMAGE_CHECKS();

struct MediaInfo {
  std::optional<Date> date;
  std::optional<double> length;  // seconds
};

// (date, length) for "mp4"; (date, absent) for other formats with a date reader; (absent,
// absent) when there is no reader or anything fails.
MediaInfo media_info(const std::filesystem::path& path, const std::optional<std::string>& fmt);

// A video's length in seconds, or absent. Never fails.
std::optional<double> video_length(const std::filesystem::path& path,
                                   const std::optional<std::string>& fmt);

// A damage reason, or absent when the file looks whole, has no check or cannot be read.
// Never fails.
std::optional<std::string> damage_check(const std::filesystem::path& path,
                                        const std::optional<std::string>& fmt);

}  // namespace sortwell
