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
#if defined(_WIN32)
  // The long form is taken as it stands: nothing in it is resolved, so it must be a full path
  // with "\" alone and without "." or "..".
  if (path.native().starts_with(L"\\\\?\\")) return path;
  // Drive and share paths are full already (the library takes a share for a relative path);
  // the rest is made full from the current folder.
  fs::path full = path;
  if (!is_absolute_text(path_bytes(path), os)) {
    std::error_code error;
    full = fs::absolute(path, error);
    if (error) return path;
  }
  // "." and ".." resolved and every "/" made "\"; a share's leading "\\" is kept apart,
  // since the library's normal form would fold it into one.
  std::string text = path_bytes(full);
  const bool share = text.size() >= 2 && (text[0] == '\\' || text[0] == '/') &&
                     (text[1] == '\\' || text[1] == '/');
  std::string normal = path_bytes(path_of_bytes(share ? text.substr(2) : text).lexically_normal());
  return path_of_bytes(long_path_text(share ? "\\\\" + normal : normal, os));
#else
  return fs::path(long_path_text(path.string(), os));
#endif
}

bool is_absolute_text(const std::string& text, Os os) {
  if (os != Os::windows) return !text.empty() && text[0] == '/';
  if (text.size() >= 2 && (text[0] == '\\' || text[0] == '/') &&
      (text[1] == '\\' || text[1] == '/'))
    return true;
  return text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
         (text[2] == '\\' || text[2] == '/');
}

std::string windows_drive_root(std::string_view text) {
  std::string plain;
  if (text.starts_with("\\\\?\\UNC\\"))
    plain = "\\\\" + std::string(text.substr(8));
  else if (text.starts_with("\\\\?\\"))
    plain = std::string(text.substr(4));
  else
    plain = std::string(text);
  auto is_separator = [](char c) { return c == '\\' || c == '/'; };
  if (plain.size() >= 2 && std::isalpha(static_cast<unsigned char>(plain[0])) && plain[1] == ':')
    return plain.substr(0, 2) + "\\";
  if (plain.size() < 3 || !is_separator(plain[0]) || !is_separator(plain[1])) return "";
  // "\\server\share": the server's name, then the share's, each ended by a separator or the end.
  std::size_t server_end = 2;
  while (server_end < plain.size() && !is_separator(plain[server_end])) ++server_end;
  if (server_end == 2 || server_end + 1 >= plain.size()) return "";
  std::size_t share_end = server_end + 1;
  while (share_end < plain.size() && !is_separator(plain[share_end])) ++share_end;
  if (share_end == server_end + 1) return "";
  return "\\\\" + plain.substr(2, server_end - 2) + "\\" +
         plain.substr(server_end + 1, share_end - server_end - 1) + "\\";
}

}  // namespace sortwell
