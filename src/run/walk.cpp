#include "run/walk.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <unordered_map>

#include "base/names.h"
#include "base/text.h"
#include "media/sorting.h"
#include "platform/folder_scan.h"
#include "platform/platform.h"
#include "store/kept_index.h"

namespace sortwell {

namespace fs = std::filesystem;

std::vector<FileStep> folder_file_steps(const fs::path& folder,
                                        const std::vector<std::string>& names,
                                        const SpecialPlace& where) {
  std::vector<FileStep> steps;
  std::map<std::string, std::string> pairs = live_photo_pairs(names);
  std::map<std::string, MediaSidecars> sidecars = find_sidecars(names, pairs);
  std::set<std::string> followers;  // clips and travelling sidecars: handed on after their file
  for (const auto& [photo, clip] : pairs) followers.insert(clip);
  for (const auto& [media, found] : sidecars)
    for (const Sidecar& sidecar : found.travel) followers.insert(sidecar.name);
  auto media_step = [&](const std::string& name, FileStep::Pairing pairing) {
    FileStep file{folder / name, name, where, pairing, "", {}, {}, "", "", std::nullopt};
    if (auto found = sidecars.find(name); found != sidecars.end()) {
      file.sidecars = found->second;
      for (const Sidecar& sidecar : found->second.travel)
        file.sidecar_endings.push_back(sidecar.ending);
    }
    return file;
  };
  // The sidecars that travel with the step at `at`, handed on after it.
  auto sidecar_steps = [&](std::size_t at) {
    const std::string media = steps[at].name;
    const std::vector<Sidecar> travel = steps[at].sidecars.travel;
    for (const Sidecar& sidecar : travel)
      steps.push_back(FileStep{folder / sidecar.name,
                               sidecar.name,
                               where,
                               FileStep::Pairing::sidecar,
                               "",
                               {},
                               {},
                               media,
                               sidecar.ending,
                               std::nullopt});
  };
  for (const auto& name : names) {
    if (followers.count(name)) continue;  // handed on after the file it follows
    auto pair = pairs.find(name);
    if (pair == pairs.end()) {
      steps.push_back(media_step(name, FileStep::Pairing::none));
      sidecar_steps(steps.size() - 1);
      continue;
    }
    FileStep photo = media_step(name, FileStep::Pairing::photo);
    photo.clip_extension = extension_of(pair->second);
    FileStep clip = media_step(pair->second, FileStep::Pairing::clip);
    photo.sidecar_endings.insert(photo.sidecar_endings.end(), clip.sidecar_endings.begin(),
                                 clip.sidecar_endings.end());
    steps.push_back(std::move(photo));
    steps.push_back(std::move(clip));
    const std::size_t clip_at = steps.size() - 1;
    sidecar_steps(clip_at - 1);
    sidecar_steps(clip_at);
  }
  return steps;
}

SourceWalk::SourceWalk(const fs::path& source_io, bool look_for_earlier_cleans)
    : source_io_(source_io),
      look_for_earlier_cleans_(look_for_earlier_cleans),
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
  FolderStep& here = std::get<FolderStep>(steps.emplace_back(FolderStep{folder, {}, std::nullopt}));
  auto note = [&](FolderNote::Type type, const fs::path& path, std::string text) {
    here.notes.push_back(FolderNote{type, path, std::move(text), {}, 0});
  };

  FolderEntries entries;
  std::unordered_map<std::string, FileStatus> listed;
  try {
    for (ScannedEntry& entry : scan_folder(folder, ScanSizes::yes)) {
      if (entry.is_folder) {
        entries.folders.push_back(std::move(entry.name));
        continue;
      }
      if (entry.status) listed.emplace(entry.name, *entry.status);
      entries.files.push_back(std::move(entry.name));
    }
  } catch (const fs::filesystem_error& error) {
    FolderNote failed{FolderNote::Type::cannot_list,
                      error.path1().empty() ? source_io_ : error.path1(),
                      explain(error, error.path1()), error.code(), 0};
    here.notes.push_back(std::move(failed));
    ready_.assign(std::make_move_iterator(steps.rbegin()), std::make_move_iterator(steps.rend()));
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
    here.earlier_clean = EarlierClean{earlier_clean_prefix(folder), folder, std::move(records)};
    here.notes.push_back(FolderNote{FolderNote::Type::earlier_clean, folder, "", {}, count});
  }

  std::vector<std::string> names = std::move(entries.files);
  sort_folded(names);

  if (allowed) {
    if (where.kind == PlaceKind::photos_library && where.place && where.place->empty())
      note(FolderNote::Type::open_library, folder, "");
    for (const auto& name : names) note(FolderNote::Type::skip, folder / name, reason);
    ready_.assign(std::make_move_iterator(steps.rbegin()), std::make_move_iterator(steps.rend()));
    return;
  }

  for (FileStep& file : folder_file_steps(folder, names, where)) {
    if (auto status = listed.find(file.name); status != listed.end()) file.listed = status->second;
    steps.emplace_back(std::move(file));
  }
  ready_.assign(std::make_move_iterator(steps.rbegin()), std::make_move_iterator(steps.rend()));
}

WalkAhead::WalkAhead(const fs::path& source_io, bool look_for_earlier_cleans, WalkThread thread)
    : walk_(source_io, look_for_earlier_cleans) {
  if (thread == WalkThread::own) thread_ = std::thread([this] { work(); });
}

WalkAhead::~WalkAhead() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void WalkAhead::work() {
  std::vector<WalkStep> folder;  // handed over a folder at a time, so the lock is rarely taken
  try {
    for (;;) {
      std::optional<WalkStep> step = walk_.next();
      if (step) folder.push_back(std::move(*step));
      if (step && !walk_.folder_given()) continue;
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || steps_.size() < WALK_AHEAD_STEPS; });
      if (stopping_) return;
      for (WalkStep& given : folder) steps_.push_back(std::move(given));
      folder.clear();
      if (!step) ended_ = true;
      lock.unlock();
      changed_.notify_all();
      if (!step) return;
    }
  } catch (...) {
    {
      std::lock_guard lock(mutex_);
      error_ = std::current_exception();
    }
    changed_.notify_all();
  }
}

std::optional<WalkStep> WalkAhead::next() {
  if (!thread_.joinable()) return walk_.next();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !steps_.empty() || ended_ || error_; });
  if (steps_.empty()) {
    if (error_) std::rethrow_exception(error_);
    return std::nullopt;
  }
  WalkStep step = std::move(steps_.front());
  steps_.pop_front();
  bool room = steps_.size() == WALK_AHEAD_STEPS - 1;  // the walk may be waiting for room
  lock.unlock();
  if (room) changed_.notify_all();
  return step;
}

}  // namespace sortwell
