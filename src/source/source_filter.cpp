#include "source/source_filter.h"

#include <algorithm>

#include "platform/folder_list.h"
#include "platform/unicode.h"

namespace sortwell {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> components(const std::string& text, Os os) {
  std::vector<std::string> parts;
  std::string part;
  bool absolute_root = !text.empty() && (text[0] == '/' || (os == Os::windows && text[0] == '\\'));
  if (absolute_root && os != Os::windows) parts.push_back("/");
  for (char c : text) {
    if (c == '/' || (os == Os::windows && c == '\\')) {
      if (!part.empty() && part != ".") parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty() && part != ".") parts.push_back(part);
  if (os == Os::windows)
    for (auto& p : parts) p = fold_case(p);
  return parts;
}

bool is_prefix(const std::vector<std::string>& shorter, const std::vector<std::string>& longer) {
  return shorter.size() <= longer.size() &&
         std::equal(shorter.begin(), shorter.end(), longer.begin());
}

}  // namespace

bool folded_less(const std::string& a, const std::string& b) {
  std::string fa = fold_case(a), fb = fold_case(b);
  if (fa != fb) return fa < fb;
  return a < b;
}

std::set<std::string> subfolder_names(const fs::path& folder) { return {}; }

std::string system_folder_reason(const fs::path& folder, const std::string& name) { return ""; }

bool is_system_library(const fs::path& folder) { return false; }

SpecialPlace special_place(const fs::path& source, const fs::path& folder, LibraryMemory* memory) {
  return {};
}

std::optional<std::set<std::string>> allowed_subfolders(
    const std::optional<std::string>& kind, const std::optional<std::vector<std::string>>& place) {
  return std::nullopt;
}

std::vector<std::string> usable_folders(const fs::path& folder,
                                        const std::vector<std::string>& names,
                                        const Reporter& skip, const Reporter& problem,
                                        const std::optional<std::set<std::string>>& allowed,
                                        const std::string& reason) {
  std::vector<std::string> usable;
  for (const auto& name : names)
    if (!link_status(folder / name).is_link) usable.push_back(name);
  std::stable_sort(usable.begin(), usable.end(), folded_less);
  return usable;
}

std::pair<std::uint64_t, std::uint64_t> count_source(const fs::path& source,
                                                     const std::atomic<bool>& stop,
                                                     const Tick& tick) {
  std::uint64_t files = 0, bytes = 0;
  std::vector<fs::path> pending = {source};
  while (!pending.empty() && !stop) {
    fs::path folder = std::move(pending.back());
    pending.pop_back();
    FolderEntries entries;
    try {
      entries = list_folder(folder);
    } catch (const fs::filesystem_error&) {
      continue;
    }
    for (const auto& name : entries.files) {
      ++files;
      bytes += link_status(folder / name).size;
    }
    if (tick) tick(files, bytes);
    for (const auto& name : usable_folders(folder, entries.folders)) pending.push_back(folder / name);
  }
  return {files, bytes};
}

bool folders_overlap(const std::string& a, const std::string& b, Os os) {
  auto pa = components(a, os);
  auto pb = components(b, os);
  if (is_prefix(pb, pa)) return true;  // the same folder, or B holds A
  if (is_prefix(pa, pb)) {
    bool mac_volume = os == Os::macos && pa.size() == 1 && pa[0] == "/" && pb.size() >= 3 &&
                      pb[1] == "Volumes";
    return !mac_volume;
  }
  return false;
}

}  // namespace sortwell
