#include "media/sorting.h"

#include <cstdio>

namespace sortwell {

std::string screenshot_reason(const std::filesystem::path& path, const std::string& kind,
                              const std::optional<std::string>& fmt,
                              const std::optional<std::string>& name) {
  return "";
}
std::string png_screen(const std::filesystem::path& path) { return ""; }
std::string editing_app(const std::filesystem::path& path, const std::optional<std::string>& fmt) {
  return "";
}
std::string film_or_tv(const std::string& name, std::optional<double> length, std::uint64_t size) {
  return "";
}
std::string worth_checking(const std::string& name, std::optional<double> length,
                           std::uint64_t size) {
  return "";
}
std::string length_text(std::optional<double> seconds) { return ""; }

std::filesystem::path date_folder(const std::optional<Date>& date) {
  if (!date) return UNDATED;
  char year[8], month[16];
  std::snprintf(year, sizeof year, "%04d", date->year);
  std::snprintf(month, sizeof month, "%04d-%02d", date->year, date->month);
  return std::filesystem::path(year) / month;
}

std::map<std::string, std::string> live_photo_pairs(const std::vector<std::string>& names) {
  return {};
}

}  // namespace sortwell
