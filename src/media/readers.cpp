/*
 * Fills the three format tables declared in readers.h and runs the entry points that use them. A
 * file handle is a unique_ptr with fclose as its deleter, so no path through a reader leaves the
 * file open. media_info and video_length turn every exception into an absent result. damage_check
 * alone splits failures: errors of the file system mean "not judged", and any other exception
 * counts as damage.
 */
#include "media/readers.h"

#include <cstdio>
#include <memory>
#include <system_error>

#include "media/damage.h"
#include "media/photo_dates.h"
#include "media/video_info.h"

namespace sortwell {

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// A failed fopen throws filesystem_error with errno attached; that type derives from
// std::system_error, so damage_check reports an unopenable file as unreadable rather than damaged.
File open_file(const std::filesystem::path& path) {
  File file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file)
    throw std::filesystem::filesystem_error("Cannot open file", path,
                                            std::error_code(errno, std::generic_category()));
  return file;
}

// Keeps only the length of the full video_info parse; media_info calls video_info itself for "mp4"
// so that one parse gives both date and length.
std::optional<double> mp4_length(const FileReader& reader) { return video_info(reader).length; }

// These wrappers fit box_damage, which also takes a format name, to the one-argument DamageCheck
// signature that the table needs.
std::optional<std::string> heif_damage(const FileReader& r) { return box_damage(r, "heif"); }
std::optional<std::string> cr3_damage(const FileReader& r) { return box_damage(r, "cr3"); }
std::optional<std::string> mp4_damage(const FileReader& r) { return box_damage(r, "mp4"); }

}  // namespace

const std::map<std::string, DateReader>& DATE_READERS() {
  // A function-local static is built once on the first call, and C++11 makes that first build
  // thread-safe; "mp4" has no row here because media_info handles it before the lookup.
  static const std::map<std::string, DateReader> table = {
      {"jpeg", &jpeg_date}, {"png", &png_date},  {"tiff", &tiff_file_date},
      {"webp", &webp_date}, {"heif", &heif_date}, {"cr3", &cr3_date},
      {"avi", &avi_date},   {"asf", &asf_date},
  };
  return table;
}

const std::map<std::string, LengthReader>& LENGTH_READERS() {
  static const std::map<std::string, LengthReader> table = {
      {"mp4", &mp4_length},
      {"avi", &avi_length},
      {"asf", &asf_length},
      {"mkv", &mkv_length},
  };
  return table;
}

const std::map<std::string, DamageCheck>& DAMAGE_CHECKS() {
  static const std::map<std::string, DamageCheck> table = {
      {"jpeg", &jpeg_damage},  {"png", &png_damage},   {"gif", &gif_damage},
      {"webp", &riff_damage},  {"avi", &riff_damage},  {"heif", &heif_damage},
      {"cr3", &cr3_damage},    {"mp4", &mp4_damage},
  };
  return table;
}

MediaInfo media_info(const std::filesystem::path& path, const std::optional<std::string>& fmt) {
  if (!fmt) return {};
  try {
    File file = open_file(path);
    FileReader reader(file.get());
    // This test has to come before the table lookup: DATE_READERS has no "mp4" row, so an "mp4"
    // file would otherwise get no date at all.
    if (*fmt == "mp4") {
      VideoInfo info = video_info(reader);
      return {info.date, info.length};
    }
    auto entry = DATE_READERS().find(*fmt);
    if (entry == DATE_READERS().end()) return {};
    return {entry->second(reader), std::nullopt};
  } catch (...) {
    return {};
  }
}

std::optional<double> video_length(const std::filesystem::path& path,
                                   const std::optional<std::string>& fmt) {
  if (!fmt) return std::nullopt;
  // The lookup comes before the file is opened, so a format without a length reader never touches
  // the file system.
  auto entry = LENGTH_READERS().find(*fmt);
  if (entry == LENGTH_READERS().end()) return std::nullopt;
  try {
    File file = open_file(path);
    FileReader reader(file.get());
    return entry->second(reader);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::string> damage_check(const std::filesystem::path& path,
                                        const std::optional<std::string>& fmt) {
  if (!fmt) return std::nullopt;
  auto entry = DAMAGE_CHECKS().find(*fmt);
  if (entry == DAMAGE_CHECKS().end()) return std::nullopt;
  try {
    File file = open_file(path);
    FileReader reader(file.get());
    return entry->second(reader);
  } catch (const std::system_error&) {
    return std::nullopt;  // could not be read: not called damaged here
  } catch (...) {
    return "file structure looks broken";
  }
}

}  // namespace sortwell
