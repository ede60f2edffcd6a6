#include "run/walk.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <tuple>

#include "base/names.h"
#include "base/path_bytes.h"
#include "base/text.h"
#include "base/unicode.h"
#include "media/sorting.h"
#include "platform/folder_scan.h"
#include "platform/platform.h"
#include "store/kept_index.h"

namespace sortwell {

namespace fs = std::filesystem;

FolderFileSteps::FolderFileSteps(fs::path folder, std::vector<std::string> names,
                                 SpecialPlace where, std::vector<std::optional<FileStatus>> listed)
    : folder_(std::move(folder)),
      names_(std::move(names)),
      where_(std::move(where)),
      listed_(std::move(listed)),
      pairs_(live_photo_pairs(names_)),
      sidecars_(find_sidecars(names_, pairs_)) {
  for (const auto& [photo, clip] : pairs_) followers_[clip];
  for (const auto& [media, found] : sidecars_)
    for (const Sidecar& sidecar : found.travel) followers_[sidecar.name];
  if (listed_.empty()) return;
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (auto follower = followers_.find(names_[i]); follower != followers_.end())
      follower->second = listed_[i];
}

std::optional<FileStatus> FolderFileSteps::listed_status(std::size_t at) const {
  return at < listed_.size() ? listed_[at] : std::nullopt;
}

FileStep FolderFileSteps::media_step(const std::string& name, FileStep::Pairing pairing) const {
  FileStep file{child_path(folder_, name), name, where_, pairing, "", {}, {}, "", "", std::nullopt};
  if (auto found = sidecars_.find(name); found != sidecars_.end()) {
    file.sidecars = found->second;
    for (const Sidecar& sidecar : found->second.travel)
      file.sidecar_endings.push_back(sidecar.ending);
  }
  return file;
}

// The sidecars that travel with `media`, handed on after it.
void FolderFileSteps::add_sidecar_steps(const FileStep& media) {
  for (const Sidecar& sidecar : media.sidecars.travel)
    pending_.push_back(FileStep{child_path(folder_, sidecar.name), sidecar.name, where_,
                                FileStep::Pairing::sidecar, "", {}, {}, media.name,
                                sidecar.ending, followers_.at(sidecar.name)});
}

std::optional<FileStep> FolderFileSteps::next() {
  while (pending_.empty()) {
    if (at_ >= names_.size()) return std::nullopt;
    const std::size_t at = at_++;
    const std::string& name = names_[at];
    if (followers_.count(name)) continue;  // handed on after the file it follows
    auto pair = pairs_.find(name);
    if (pair == pairs_.end()) {
      FileStep media = media_step(name, FileStep::Pairing::none);
      media.listed = listed_status(at);
      pending_.push_back(std::move(media));
      add_sidecar_steps(pending_.back());
      continue;
    }
    FileStep photo = media_step(name, FileStep::Pairing::photo);
    photo.listed = listed_status(at);
    photo.clip_extension = extension_of(pair->second);
    FileStep clip = media_step(pair->second, FileStep::Pairing::clip);
    clip.listed = followers_.at(pair->second);
    photo.sidecar_endings.insert(photo.sidecar_endings.end(), clip.sidecar_endings.begin(),
                                 clip.sidecar_endings.end());
    pending_.push_back(std::move(photo));
    pending_.push_back(std::move(clip));
    add_sidecar_steps(pending_[0]);
    add_sidecar_steps(pending_[1]);
  }
  FileStep step = std::move(pending_.front());
  pending_.pop_front();
  return step;
}

std::vector<FileStep> folder_file_steps(const fs::path& folder,
                                        const std::vector<std::string>& names,
                                        const SpecialPlace& where) {
  std::vector<FileStep> steps;
  FolderFileSteps files(folder, names, where);
  while (std::optional<FileStep> step = files.next()) steps.push_back(std::move(*step));
  return steps;
}

SourceWalk::SourceWalk(const fs::path& source_io, bool look_for_earlier_cleans)
    : source_io_(source_io),
      look_for_earlier_cleans_(look_for_earlier_cleans),
      root_(source_io) {}

std::optional<WalkStep> SourceWalk::next() {
  for (;;) {
    if (!ready_.empty()) {
      WalkStep step = std::move(ready_.back());
      ready_.pop_back();
      return step;
    }
    if (files_) {
      if (std::optional<FileStep> file = files_->next()) return WalkStep(std::move(*file));
      files_.reset();
    }
    if (root_) {
      fs::path root = std::move(*root_);
      root_.reset();
      list(root);
      continue;
    }
    while (!pending_.empty() && pending_.back().next >= pending_.back().subfolders.size())
      pending_.pop_back();
    if (pending_.empty()) return std::nullopt;
    Below& below = pending_.back();
    list(child_path(below.folder, below.subfolders[below.next++]));
  }
}

void SourceWalk::list(const fs::path& folder) {
  std::vector<WalkStep> steps;
  // A source that is one file (an archive, read as a folder): its folder's step, then the file.
  if (folder == source_io_) {
    std::error_code error;
    FileStatus status = link_status(folder, error);
    if (!error && status.is_regular) {
      ready_.push_back(FolderStep{folder.parent_path(), {}, std::nullopt});
      files_.emplace(folder.parent_path(), std::vector<std::string>{path_bytes(folder.filename())},
                     SpecialPlace{}, std::vector<std::optional<FileStatus>>{status});
      return;
    }
  }
  FolderStep& here = std::get<FolderStep>(steps.emplace_back(FolderStep{folder, {}, std::nullopt}));
  auto note = [&](FolderNote::Type type, const fs::path& path, std::string text) {
    here.notes.push_back(FolderNote{type, path, std::move(text), {}, 0});
  };

  FolderEntries entries;
  // The folder's files in the order they are handled, with their statuses as listed; only
  // names and statuses are held for the folder, its steps are made as they are given.
  struct Listed {
    std::string folded;
    std::string name;
    std::optional<FileStatus> status;
  };
  std::vector<Listed> files;
  try {
    std::vector<ScannedEntry> scanned = scan_folder(folder, ScanSizes::yes);
    // Room for the files alone: a top folder of fifty thousand subfolders needs none.
    files.reserve(std::count_if(scanned.begin(), scanned.end(),
                                [](const ScannedEntry& entry) { return !entry.is_folder; }));
    for (ScannedEntry& entry : scanned) {
      if (entry.is_folder) {
        entries.folders.push_back(std::move(entry.name));
        continue;
      }
      files.push_back({fold_case(entry.name), std::move(entry.name), entry.status});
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
  if (!subfolders.empty()) pending_.push_back(Below{folder, std::move(subfolders), 0});

  if (!allowed && look_for_earlier_cleans_ && link_status(folder / "Reports" / INDEX_NAME).exists) {
    CleanRecords records = earlier_clean_records(folder);
    std::uint64_t count = records.size();
    here.earlier_clean = EarlierClean{earlier_clean_prefix(folder), folder, std::move(records)};
    here.notes.push_back(FolderNote{FolderNote::Type::earlier_clean, folder, "", {}, count});
  }

  // As sort_folded orders names: by folded name, then by the raw name.
  std::sort(files.begin(), files.end(), [](const Listed& a, const Listed& b) {
    return std::tie(a.folded, a.name) < std::tie(b.folded, b.name);
  });
  std::vector<std::string> names;
  std::vector<std::optional<FileStatus>> statuses;
  names.reserve(files.size());
  statuses.reserve(files.size());
  for (Listed& file : files) {
    names.push_back(std::move(file.name));
    statuses.push_back(file.status);
  }
  files = {};

  if (allowed) {
    if (where.kind == PlaceKind::photos_library && where.place && where.place->empty())
      note(FolderNote::Type::open_library, folder, "");
    for (const auto& name : names) note(FolderNote::Type::skip, child_path(folder, name), reason);
    ready_.assign(std::make_move_iterator(steps.rbegin()), std::make_move_iterator(steps.rend()));
    return;
  }

  ready_.assign(std::make_move_iterator(steps.rbegin()), std::make_move_iterator(steps.rend()));
  files_.emplace(folder, std::move(names), std::move(where), std::move(statuses));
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
  std::vector<WalkStep> folder;  // the next hand-over: at most HAND_OVER_STEPS steps
  try {
    for (;;) {
      std::optional<WalkStep> step = walk_.next();
      if (step) folder.push_back(std::move(*step));
      if (step && !walk_.folder_given() && folder.size() < HAND_OVER_STEPS) continue;
      std::unique_lock lock(mutex_);
      waiting_for_ = folder.size();
      changed_.wait(lock,
                    [&] { return stopping_ || steps_.size() + folder.size() <= WALK_AHEAD_STEPS; });
      waiting_for_ = 0;
      if (stopping_) return;
      for (WalkStep& given : folder) steps_.push_back(std::move(given));
      most_queued_ = std::max(most_queued_, steps_.size());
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
  bool room = waiting_for_ > 0 && steps_.size() + waiting_for_ <= WALK_AHEAD_STEPS;
  lock.unlock();
  if (room) changed_.notify_all();
  return step;
}

std::size_t WalkAhead::most_queued() {
  std::lock_guard lock(mutex_);
  return most_queued_;
}

}  // namespace sortwell
