#include "base/names.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <type_traits>
#include <utility>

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

// Windows-1252 from 0x80 to 0x9F (above that it is Latin-1, the code point of the byte); the
// five bytes it leaves unassigned stand for the C1 control of the same number.
constexpr char16_t WINDOWS_1252_HIGH[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The byte read as Windows-1252, in UTF-8.
std::string windows_1252_character(unsigned char byte) {
  std::uint32_t c = byte < 0x80 ? byte : byte < 0xA0 ? WINDOWS_1252_HIGH[byte - 0x80] : byte;
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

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

std::string_view left_out_by_name(std::string_view name) {
  if (name == ".DS_Store") return MAC_FOLDER_SETTINGS;
  if (lower_ascii(extension_of(name)) == ".aae") return IPHONE_EDIT_RECORD;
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
  for (std::size_t i = 0; i < name.size();) {
    std::size_t start = i;
    if (next_code_point(name, i) >= 0) {
      text.append(name.substr(start, i - start));
      continue;
    }
    // One byte at a time; the rest is looked at again.
    text += windows_1252_character(static_cast<unsigned char>(name[start]));
  }
  // Characters the drives refuse, and control characters (C0, DEL and C1).
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    std::int32_t c = next_code_point(text, i);
    bool refused =
        c < 0x20 || (c >= 0x7F && c <= 0x9F) ||
        (c < 0x80 && FORBIDDEN_IN_NAME.find(static_cast<char>(c)) != std::string_view::npos);
    if (refused)
      out += '_';
    else
      out.append(text, start, i - start);
  }
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  if (out.empty() || out == "." || out == "..") out = "_";
  if (is_reserved_device(out)) out = "_" + out;
  return out;
}

std::string cut_to_bytes(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return std::string(text);
  // Back to the start of the character that the cut falls in, unless it falls between two.
  return std::string(text.substr(0, code_point_start(text, bytes)));
}

std::string uuid_hex() {
  // One generator per thread, seeded once from the system's own source of random numbers
  // (getrandom, rand_s): asking that source anew costs microseconds, once for every file copied.
  // The generator has no destructor, which mingw-w64's threads library would crash on as a
  // thread ends.
  static_assert(std::is_trivially_destructible_v<std::mt19937_64>);
  thread_local std::mt19937_64 generator = [] {
    std::random_device source;
    std::seed_seq seeds{source(), source(), source(), source()};
    return std::mt19937_64(seeds);
  }();
  unsigned char bytes[16];
  for (std::size_t i = 0; i < sizeof bytes; i += 4) {
    const auto word = static_cast<std::uint32_t>(generator() >> 32);
    for (std::size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<unsigned char>(word >> (8 * k));
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return hex_text(bytes, sizeof bytes);
}

bool folded_less(const std::string& a, const std::string& b) {
  std::string fa = fold_case(a), fb = fold_case(b);
  if (fa != fb) return fa < fb;
  return a < b;
}

void sort_folded(std::vector<std::string>& names) {
  std::vector<std::pair<std::string, std::string>> keyed;  // folded, raw
  keyed.reserve(names.size());
  for (std::string& name : names) keyed.emplace_back(fold_case(name), std::move(name));
  std::sort(keyed.begin(), keyed.end());
  for (std::size_t i = 0; i < keyed.size(); ++i) names[i] = std::move(keyed[i].second);
}

namespace {

constexpr std::pair<ReportKind, const char*> REPORT_SUFFIXES[] = {
    {ReportKind::copy, "_copy"},
    {ReportKind::dry_run, "_dry_run"},
    {ReportKind::health_check, "_health_check"},
    {ReportKind::backup, "_backup"},
    {ReportKind::similar_photos, "_similar_photos"},
    {ReportKind::reindex, "_reindex"},
};

}  // namespace

const char* report_suffix(ReportKind kind) {
  for (const auto& [known, suffix] : REPORT_SUFFIXES)
    if (known == kind) return suffix;
  return "";
}

bool is_report_folder_name(const std::string& name) {
  // "%Y%m%d_%H%M%S_" and six hex digits: 22 characters.
  if (name.size() < 23) return false;
  for (std::size_t i = 0; i < 22; ++i) {
    char c = name[i];
    bool ok = (i == 8 || i == 15) ? c == '_'
              : i < 15            ? std::isdigit(static_cast<unsigned char>(c)) != 0
                                  : std::isxdigit(static_cast<unsigned char>(c)) != 0;
    if (!ok) return false;
  }
  std::string_view suffix = std::string_view(name).substr(22);
  return std::any_of(std::begin(REPORT_SUFFIXES), std::end(REPORT_SUFFIXES),
                     [&](const auto& known) { return suffix == known.second; });
}

}  // namespace sortwell
