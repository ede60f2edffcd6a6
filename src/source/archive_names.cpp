/*
 * Recognises archive file names by their ending, groups the numbered parts of one export, and
 * turns an entry's stored name into a bounded relative one. ending_of serves both
 * archive_format_by_name and group_exports. safe_entry_name cuts each path part with cut_name.
 * EntryNames::add builds on safe_entry_name and, when a name is already taken, splits it with
 * entry_folder and entry_file_name to number it.
 */
#include "source/archive_names.h"

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>

#include "base/names.h"

namespace sortwell {

namespace {

struct Ending {
  std::string_view text;
  ArchiveFormat format;
};
// Longest first: ".tar.gz" before ".gz" would matter if ".gz" were here.
constexpr Ending ARCHIVE_ENDINGS[] = {{".tar.gz", ArchiveFormat::tar_gzip},
                                      {".tgz", ArchiveFormat::tar_gzip},
                                      {".tar", ArchiveFormat::tar},
                                      {".zip", ArchiveFormat::zip}};

// Compares in lower case, so "A.ZIP" is a zip. The name must be longer than the ending, so ".zip"
// alone is not an archive. The first ending in table order that matches wins.
std::optional<Ending> ending_of(std::string_view name) {
  std::string lower = lower_ascii(name);
  for (const Ending& ending : ARCHIVE_ENDINGS)
    if (lower.size() > ending.text.size() && lower.ends_with(ending.text)) return ending;
  return std::nullopt;
}

// "takeout-X-001" gives ("takeout-X", 1); absent when the stem has no part number.
std::optional<std::pair<std::string, unsigned long>> part_number(std::string_view stem) {
  std::size_t dash = stem.rfind('-');
  if (dash == std::string_view::npos || dash == 0) return std::nullopt;
  std::string_view digits = stem.substr(dash + 1);
  // Nine digits at most keeps every value within what stoul can return. "a-12" (two digits) and
  // "a-1x3" are not parts.
  if (digits.size() < PART_NUMBER_DIGITS || digits.size() > 9 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::pair{std::string(stem.substr(0, dash)), std::stoul(std::string(digits))};
}

// A file name cut to `bytes`, keeping its extension where that leaves a stem.
std::string cut_name(std::string_view name, std::size_t bytes) {
  if (name.size() <= bytes) return std::string(name);
  std::string extension = extension_of(name);
  // When the extension plus one stem byte would take more than half the budget, the whole name is
  // cut and the extension may be lost. With 255 bytes, an extension of up to 126 bytes is kept.
  if (extension.size() + 1 > bytes / 2) return cut_to_bytes(name, bytes);
  return cut_to_bytes(stem_of(name), bytes - extension.size()) + extension;
}

}  // namespace

std::optional<ArchiveFormat> archive_format_by_name(std::string_view name) {
  if (auto ending = ending_of(name)) return ending->format;
  return std::nullopt;
}

bool is_takeout_name(std::string_view name) {
  return archive_format_by_name(name) && lower_ascii(name).starts_with(TAKEOUT_PREFIX);
}

std::vector<ArchiveExport> group_exports(const std::vector<std::string>& names) {
  std::vector<ArchiveExport> exports;
  // (format, shared name) to the export's place in `exports`, with its parts' numbers.
  std::map<std::tuple<ArchiveFormat, std::string>, std::size_t> numbered;
  // Runs parallel to exports: numbers[i][j] is the part number of exports[i].parts[j]. It is 0 for
  // a one-part export.
  std::vector<std::vector<unsigned long>> numbers;
  for (const auto& name : names) {
    std::optional<Ending> ending = ending_of(name);
    if (!ending) continue;
    std::string_view stem = std::string_view(name).substr(0, name.size() - ending->text.size());
    auto part = part_number(stem);
    if (!part) {
      exports.push_back({std::string(stem), {name}});
      numbers.push_back({0});
      continue;
    }
    // The key includes the format, so "a-001.zip" and "a-001.tar" are two exports. ".tgz" and
    // ".tar.gz" are both tar_gzip, so "a-001.tgz" and "a-002.tar.gz" form one export. The shared
    // name keeps its letter case, so "A-001.zip" and "a-002.zip" stay apart.
    auto [at, added] = numbered.emplace(std::tuple{ending->format, part->first}, exports.size());
    if (added) {
      exports.push_back({part->first, {}});
      numbers.emplace_back();
    }
    exports[at->second].parts.push_back(name);
    numbers[at->second].push_back(part->second);
  }
  for (std::size_t i = 0; i < exports.size(); ++i) {
    std::vector<std::size_t> order(exports[i].parts.size());
    for (std::size_t j = 0; j < order.size(); ++j) order[j] = j;
    // Sorts indices rather than names, so each number stays matched to its part. The sort is
    // stable, so parts sharing a number keep their order from names.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return numbers[i][a] < numbers[i][b];
    });
    std::vector<std::string> sorted;
    for (std::size_t j : order) sorted.push_back(std::move(exports[i].parts[j]));
    exports[i].parts = std::move(sorted);
  }
  return exports;
}

std::string safe_entry_name(std::string_view stored) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The test uses <= so that a trailing separator, or an empty name, still yields a final empty
  // part, which is dropped. For example, "../a//./b.jpg" gives "a/b.jpg", and "/" gives "".
  while (start <= stored.size()) {
    std::size_t end = stored.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = stored.size();
    std::string part(stored.substr(start, end - start));
    std::replace(part.begin(), part.end(), '\0', '_');
    if (!part.empty() && part != "." && part != "..")
      parts.push_back(cut_name(part, ENTRY_PART_BYTES));
    start = end + 1;
  }
  if (parts.empty()) return "";
  // Too long as a whole: the file name stays, with as many of the first folders as fit.
  std::string name = parts.back();
  std::string folders;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // Stops at the first folder that does not fit, so the folders after it are dropped as well.
    if (folders.size() + parts[i].size() + 1 + name.size() > ENTRY_NAME_BYTES) break;
    folders += parts[i] + "/";
  }
  return folders + name;
}

std::string EntryNames::add(std::string_view stored) {
  std::string name = safe_entry_name(stored);
  if (name.empty()) name = UNNAMED_ENTRY;
  // A name not given before is used as it is. Otherwise numbers are tried from 2 upward: if
  // "a/b.jpg" is taken, the next is "a/b (2).jpg", then "a/b (3).jpg".
  if (take(name)) return name;
  std::string_view folder = entry_folder(name);
  std::string file(entry_file_name(name));
  std::string before = (folder.empty() ? "" : std::string(folder) + "/") + stem_of(file);
  std::string extension = extension_of(file);
  for (std::uint64_t number = 2;; ++number) {
    std::string numbered = before + " (" + std::to_string(number) + ")" + extension;
    if (take(numbered)) return numbered;
  }
}

bool EntryNames::take(std::string_view name) {
  return given_.insert(std::hash<std::string_view>{}(name)).second;
}

std::string_view entry_folder(std::string_view name) {
  std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : name.substr(0, slash);
}

std::string_view entry_file_name(std::string_view name) {
  std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

}  // namespace sortwell
