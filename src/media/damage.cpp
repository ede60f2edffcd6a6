#include "media/damage.h"

namespace sortwell {

std::optional<std::int64_t> jpeg_scan_start(const FileReader& reader) { return std::nullopt; }
std::optional<std::string> jpeg_damage(const FileReader& reader) { return std::nullopt; }
std::optional<std::string> png_damage(const FileReader& reader) { return std::nullopt; }
std::optional<std::string> gif_damage(const FileReader& reader) { return std::nullopt; }
std::optional<std::string> riff_damage(const FileReader& reader) { return std::nullopt; }
std::optional<std::string> box_damage(const FileReader& reader, std::string_view kind) {
  return std::nullopt;
}

}  // namespace sortwell
