#include "base/names.h"

#include <openssl/rand.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "base/text.h"
#include "base/unicode.h"

namespace sortwell {

namespace {

// Camera raw formats, apart so that they can be left out of similar photos.
constexpr std::string_view RAW_PHOTOS[] = {".arw", ".cr2", ".cr3", ".crw", ".dcr", ".dng", ".erf",
                                           ".gpr", ".iiq", ".kdc", ".mef", ".mos", ".mrw", ".nef",
                                           ".nrw", ".orf", ".pef", ".raf", ".rw2", ".rwl", ".sr2",
                                           ".srf", ".srw", ".x3f", ".3fr"};
constexpr std::string_view PHOTOS[] = {".bmp",  ".gif",  ".hif",  ".jpe",  ".jpg",
                                       ".jxl",  ".mpo",  ".png",  ".tif",  ".avif",
                                       ".heic", ".heif", ".jpeg", ".tiff", ".webp"};
constexpr std::string_view VIDEOS[] = {".3g2", ".3gp", ".avi",  ".m2t",  ".m4v", ".mkv", ".mod",
                                       ".mov", ".mp4", ".mpg",  ".mts",  ".ogv", ".tod", ".vob",
                                       ".wmv", ".dv",  ".m2ts", ".mpeg", ".webm"};
constexpr std::string_view MUSIC[] = {".aac", ".aif", ".m4a",  ".mp3",  ".ogg",
                                      ".wav", ".wma", ".aiff", ".flac", ".opus"};
constexpr std::string_view DOCUMENTS[] = {".csv", ".doc", ".pdf",  ".ppt",  ".rtf",
                                          ".txt", ".xls", ".docx", ".pptx", ".xlsx"};
constexpr std::string_view HOUSEKEEPING[] = {".ds_store", "thumbs.db", "desktop.ini"};
// Windows' paging, hibernation and swap files: several gigabytes each at the top of a system
// drive, never a user's file.
constexpr std::string_view WINDOWS_SYSTEM_FILES[] = {"pagefile.sys", "hiberfil.sys",
                                                     "swapfile.sys"};

template <std::size_t N>
bool contains(const std::string_view (&set)[N], std::string_view value) {
  return std::find(std::begin(set), std::end(set), value) != std::end(set);
}

bool is_lower_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

std::string extension_of(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "";
  return std::string(name.substr(dot));
}

std::string stem_of(std::string_view name) {
  return std::string(name.substr(0, name.size() - extension_of(name).size()));
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

Category category_of(std::string_view file_name) {
  std::string ext = lower_ascii(extension_of(file_name));
  if (contains(PHOTOS, ext) || contains(RAW_PHOTOS, ext)) return Category::photos;
  if (contains(VIDEOS, ext)) return Category::videos;
  if (contains(MUSIC, ext)) return Category::music;
  if (contains(DOCUMENTS, ext)) return Category::documents;
  return Category::other;
}

const char* category_name(Category category) {
  switch (category) {
    case Category::photos:
      return "Photos";
    case Category::videos:
      return "Videos";
    case Category::music:
      return "Music";
    case Category::documents:
      return "Documents";
    case Category::other:
      return "Other";
  }
  return "Other";
}

bool is_housekeeping(std::string_view name) {
  if (contains(HOUSEKEEPING, fold_case(name))) return true;
  return name.starts_with("._") || name.starts_with(COPY_PREFIX) || name.starts_with(REVIEW_PREFIX);
}

std::string_view clutter_reason(std::string_view name) {
  std::string folded = fold_case(name);
  if (contains(WINDOWS_SYSTEM_FILES, folded)) return WINDOWS_SYSTEM_FILE;
  if (contains(HOUSEKEEPING, folded)) return FOLDER_SETTINGS_FILE;
  return {};
}

bool is_own_partial(std::string_view name, std::string_view prefix) {
  constexpr std::size_t HEX_DIGITS = 32;
  if (name.size() != prefix.size() + HEX_DIGITS + PARTIAL_SUFFIX.size() ||
      !name.starts_with(prefix) || !name.ends_with(PARTIAL_SUFFIX))
    return false;
  std::string_view digits = name.substr(prefix.size(), HEX_DIGITS);
  return std::all_of(digits.begin(), digits.end(), is_lower_hex);
}

bool is_own_partial(std::string_view name) {
  return is_own_partial(name, COPY_PREFIX) || is_own_partial(name, REVIEW_PREFIX);
}

bool is_reserved_device(std::string_view name) {
  auto reserved = [](std::string_view word) {
    while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
    std::string folded = fold_case(word);
    return std::find(std::begin(WINDOWS_RESERVED), std::end(WINDOWS_RESERVED), folded) !=
           std::end(WINDOWS_RESERVED);
  };
  std::string stem = stem_of(name);
  return reserved(stem) || reserved(name.substr(0, name.find('.')));
}

std::string portable_name(std::string_view name) {
  // Valid UTF-8 as it is; each byte that is not part of it as its Windows-1252 character.
  std::string text;
  const auto* s = reinterpret_cast<const uint8_t*>(name.data());
  int32_t length = static_cast<int32_t>(name.size());
  for (int32_t i = 0; i < length;) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c >= 0) {
      text.append(name.substr(start, i - start));
      continue;
    }
    i = start + 1;  // one byte at a time; the rest is looked at again
    char byte = name[start];
    icu::UnicodeString(&byte, 1, "windows-1252").toUTF8String(text);
  }
  // Characters the drives refuse, and control characters (C0, DEL and C1).
  std::string out;
  const auto* t = reinterpret_cast<const uint8_t*>(text.data());
  int32_t size = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < size;) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(t, i, size, c);
    bool refused =
        c < 0x20 || (c >= 0x7F && c <= 0x9F) ||
        (c < 0x80 && FORBIDDEN_IN_NAME.find(static_cast<char>(c)) != std::string_view::npos);
    if (refused)
      out += '_';
    else
      out.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
  }
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  if (out.empty() || out == "." || out == "..") out = "_";
  if (is_reserved_device(out)) out = "_" + out;
  return out;
}

std::string cut_to_bytes(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return std::string(text);
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t end = static_cast<int32_t>(bytes);
  // Back to the start of the character that the cut falls in, unless it falls between two.
  if (end < static_cast<int32_t>(text.size())) U8_SET_CP_START(s, 0, end);
  return std::string(text.substr(0, static_cast<std::size_t>(end)));
}

std::string uuid_hex() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("No random numbers available");
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return hex_text(bytes, sizeof bytes);
}

}  // namespace sortwell
