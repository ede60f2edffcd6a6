/*
 * Converts between std::filesystem paths and the byte strings stored for them: on Windows through
 * UTF-16 and WTF-8, elsewhere the native bytes unchanged. Child and joined paths are built one
 * name at a time from those bytes.
 */
#include "base/path_bytes.h"

#include "base/windows_text.h"

namespace sortwell {

#if defined(_WIN32)

std::string path_bytes(const std::filesystem::path& path) {
  const std::wstring& text = path.native();
  return wtf8_of_utf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

std::filesystem::path path_of_bytes(std::string_view bytes) {
  std::u16string text = utf16_of_wtf8(bytes);
  return std::filesystem::path(std::wstring(text.begin(), text.end()));
}

std::filesystem::path child_path(const std::filesystem::path& folder, std::string_view name) {
  std::wstring text = folder.native();
  // A backslash is added only when the folder does not already end in a separator, so "C:\" gets
  // no second one; the name's own text is then appended, never parsed as a path.
  if (!text.empty() && text.back() != L'\\' && text.back() != L'/') text += L'\\';
  text += path_of_bytes(name).native();
  return std::filesystem::path(std::move(text));
}

#else

std::string path_bytes(const std::filesystem::path& path) {
  return path.native();
}

std::filesystem::path path_of_bytes(std::string_view bytes) {
  return std::filesystem::path(std::string(bytes));
}

std::filesystem::path child_path(const std::filesystem::path& folder, std::string_view name) {
  return folder / path_of_bytes(name);
}

#endif

std::filesystem::path join_names(const std::filesystem::path& folder, std::string_view relative) {
  std::filesystem::path joined = folder;
  while (!relative.empty()) {
    std::size_t slash = relative.find('/');
    std::string_view name = relative.substr(0, slash);
    // Empty pieces from "//" or a leading or trailing "/" add nothing; "Photos/2019/a.jpg" takes
    // three child_path calls.
    if (!name.empty()) joined = child_path(joined, name);
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
  }
  return joined;
}

}  // namespace sortwell
