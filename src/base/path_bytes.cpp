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

#else

std::string path_bytes(const std::filesystem::path& path) {
  return path.native();
}

std::filesystem::path path_of_bytes(std::string_view bytes) {
  return std::filesystem::path(std::string(bytes));
}

#endif

std::filesystem::path join_names(const std::filesystem::path& folder, std::string_view relative) {
  std::filesystem::path joined = folder;
  while (!relative.empty()) {
    std::size_t slash = relative.find('/');
    std::string_view name = relative.substr(0, slash);
    if (!name.empty()) joined /= path_of_bytes(name);
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
  }
  return joined;
}

}  // namespace sortwell
