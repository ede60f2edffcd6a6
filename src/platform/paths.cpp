// The path rules that are pure logic, the same on every system and tested on Linux for all
// three: Windows long paths and absolute path texts.
#include <cctype>

#include "platform/platform.h"

namespace sortwell {

std::string long_path_text(std::string_view text, Os os) {
  if (os != Os::windows) return std::string(text);
  if (text.starts_with("\\\\?\\")) return std::string(text);
  if (text.starts_with("\\\\")) return "\\\\?\\UNC\\" + std::string(text.substr(2));
  return "\\\\?\\" + std::string(text);
}

fs::path long_path(const fs::path& path, Os os) {
  if (os != Os::windows) return path;
  return fs::path(long_path_text(path.string(), os));
}

bool is_absolute_text(const std::string& text, Os os) {
  if (os != Os::windows) return !text.empty() && text[0] == '/';
  if (text.size() >= 2 && (text[0] == '\\' || text[0] == '/') &&
      (text[1] == '\\' || text[1] == '/'))
    return true;
  return text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
         (text[2] == '\\' || text[2] == '/');
}

}  // namespace sortwell
