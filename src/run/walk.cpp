#include "run/walk.h"

#include <algorithm>
#include <map>
#include <set>

#include "base/names.h"
#include "base/text.h"
#include "media/sorting.h"
#include "platform/folder_scan.h"
#include "platform/platform.h"
#include "store/kept_index.h"

namespace sortwell {

namespace fs = std::filesystem;

SourceWalk::SourceWalk(const fs::path& source_io, bool look_for_earlier_cleans,
                       LibraryMemory& known_libraries, std::vector<EarlierClean>& earlier_cleans)
    : source_io_(source_io),
      look_for_earlier_cleans_(look_for_earlier_cleans),
      known_libraries_(known_libraries),
      earlier_cleans_(earlier_cleans),
      pending_{source_io} {}

std::optional<WalkStep> SourceWalk::next() {
  while (ready_.empty()) {
    if (pending_.empty()) return std::nullopt;
    fs::path folder = std::move(pending_.back());
    pending_.pop_back();
    list(folder);
  }
  WalkStep step = std::move(ready_.back());
  ready_.pop_back();
  return step;
}

void SourceWalk::list(const fs::path& folder) {
  std::vector<WalkStep> steps;
  FolderStep& here = std::get<FolderStep>(steps.emplace_back(FolderStep{folder, {}}));
  auto note = [&](FolderNote::Type type, const fs::path& path, std::string text) {
    here.notes.push_back(FolderNote{type, path, std::move(text), {}, 0});
  };

  FolderEntries entries;
  try {
    entries = list_folder(folder);
  } catch (const fs::filesystem_error& error) {
    FolderNote failed{FolderNote::Type::cannot_list,
                      error.path1().empty() ? source_io_ : error.path1(),
                      explain(error, error.path1()), error.code(), 0};
    here.notes.push_back(std::move(failed));
    ready_.assign(steps.rbegin(), steps.rend());
    return;
  }

  SpecialPlace where = special_place(source_io_, folder, &known_libraries_);
  std::optional<std::set<std::string>> allowed = allowed_subfolders(where.kind, where.place);
  std::string reason =
      where.kind == PlaceKind::photos_library ? LIBRARY_SKIPPED : SYSTEM_LIBRARY_SKIPPED;

  std::vector<std::string> subfolders = usable_folders(
      folder, entries.folders,
      [&](const fs::path& p, const std::string& r) { note(FolderNote::Type::skip, p, r); },
      [&](const fs::path& p, const std::string& r) { note(FolderNote::Type::problem, p, r); },
      allowed, reason);
  for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it)
    pending_.push_back(folder / *it);

  if (!allowed && look_for_earlier_cleans_ && link_status(folder / "Reports" / INDEX_NAME).exists) {
    CleanRecords records = earlier_clean_records(folder);
    std::uint64_t count = records.size();
    earlier_cleans_.push_back(
        EarlierClean{earlier_clean_prefix(folder), folder, std::move(records)});
    here.notes.push_back(FolderNote{FolderNote::Type::earlier_clean, folder, "", {}, count});
  }

  std::vector<std::string> names = std::move(entries.files);
  std::stable_sort(names.begin(), names.end(), folded_less);

  if (allowed) {
    if (where.kind == PlaceKind::photos_library && where.place && where.place->empty())
      note(FolderNote::Type::open_library, folder, "");
    for (const auto& name : names) note(FolderNote::Type::skip, folder / name, reason);
    ready_.assign(steps.rbegin(), steps.rend());
    return;
  }

  std::map<std::string, std::string> pairs = live_photo_pairs(names);
  std::set<std::string> clips;
  for (const auto& [photo, clip] : pairs) clips.insert(clip);
  for (const auto& name : names) {
    if (clips.count(name)) continue;
    auto pair = pairs.find(name);
    FileStep file{folder / name, folder, name, where, FileStep::Pairing::none, ""};
    if (pair == pairs.end()) {
      steps.emplace_back(std::move(file));
      continue;
    }
    file.pairing = FileStep::Pairing::photo;
    file.clip_extension = extension_of(pair->second);
    steps.emplace_back(std::move(file));
    steps.emplace_back(
        FileStep{folder / pair->second, folder, pair->second, where, FileStep::Pairing::clip, ""});
  }
  ready_.assign(steps.rbegin(), steps.rend());
}

}  // namespace sortwell
