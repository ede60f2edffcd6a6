#include "store/kept_names.h"

#include <algorithm>

#include "base/names.h"
#include "base/path_bytes.h"
#include "base/text.h"
#include "base/unicode.h"
#include "platform/file.h"
#include "platform/folder_scan.h"

namespace sortwell {

namespace fs = std::filesystem;

namespace {

constexpr int MAX_NUMBERED_CANDIDATE = 100;
// The longest name the drives take, in bytes (ext4, NTFS and exFAT allow 255 characters or
// bytes; bytes are the stricter).
constexpr std::size_t MAX_NAME_BYTES = 255;
// An extension longer than this is taken as part of the stem when a name must be cut.
constexpr std::size_t MAX_KEPT_EXTENSION = 32;

// The stem cut (never inside a character) so that stem, suffix and extension fit the drive.
std::string fitted(const std::string& filename, const std::string& suffix) {
  std::string stem = stem_of(filename), extension = extension_of(filename);
  if (extension.size() > MAX_KEPT_EXTENSION) {
    stem = filename;
    extension.clear();
  }
  std::size_t room = MAX_NAME_BYTES - std::min(MAX_NAME_BYTES, suffix.size() + extension.size());
  return cut_to_bytes(stem, room) + suffix + extension;
}

// The entries of `folder` whose names fold to the same as `name`.
std::vector<fs::path> spellings_of(const fs::path& folder, const std::string& name) {
  std::vector<fs::path> spellings;
  std::vector<ScannedEntry> entries;
  try {
    entries = scan_folder(folder, ScanSizes::no);
  } catch (const fs::filesystem_error&) {
    return spellings;
  }
  const std::string folded = fold_case(name);
  for (const ScannedEntry& entry : entries)
    if (!entry.is_folder && fold_case(entry.name) == folded)
      spellings.push_back(child_path(folder, entry.name));
  return spellings;
}

// Candidate `n` (0-based) of the free-name order: name, name_2 ... name_100, name_<uuid>, each
// cut to what the drive takes; absent past the last.
std::optional<std::string> candidate(const std::string& filename, int n) {
  if (n > MAX_NUMBERED_CANDIDATE) return std::nullopt;
  if (n == 0) return fitted(filename, "");
  std::string suffix = n < MAX_NUMBERED_CANDIDATE ? std::to_string(n + 1) : uuid_hex();
  return fitted(filename, "_" + suffix);
}

}  // namespace

NameCase name_case_of(const fs::path& clean_folder) {
  return names_fold_case(clean_folder) ? NameCase::folded : NameCase::kept;
}

std::string name_key(const fs::path& path, NameCase names, Os os) {
  std::string text = shown(path, os);
  if (names == NameCase::folded) text = fold_case(text);
  if (os == Os::windows) std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

bool exists_no_follow(const fs::path& path) {
  std::error_code error;
  return link_status(path, error).exists;
}

bool DriveNames::on_drive(const fs::path& path) {
  if (exists_no_follow(path)) return true;
  if (names_ == NameCase::kept) return false;
  std::string folder = key(path.parent_path());
  auto held = listed_.find(folder);
  if (held == listed_.end()) {
    std::vector<ScannedEntry> entries;
    try {
      entries = scan_folder(path.parent_path(), ScanSizes::no);
    } catch (const fs::filesystem_error&) {
      return false;  // no folder yet: nothing in it; one that cannot be listed, placing finds out
    }
    std::unordered_set<std::string> names;
    for (const ScannedEntry& entry : entries) names.insert(fold_case(entry.name));
    held_ += names.size() + 1;
    while (!order_.empty() && held_ > MOST_HELD_NAMES) {
      held_ -= listed_.at(order_.front()).size() + 1;
      listed_.erase(order_.front());
      order_.pop_front();
    }
    order_.push_back(folder);
    held = listed_.emplace(std::move(folder), std::move(names)).first;
  }
  return held->second.count(fold_case(path_bytes(path.filename()))) > 0;
}

void DriveNames::placed(const fs::path& path) {
  if (names_ == NameCase::kept) return;
  // A folder not held is listed afresh when asked of, placed names and all.
  if (auto held = listed_.find(key(path.parent_path())); held != listed_.end())
    held_ += held->second.insert(fold_case(path_bytes(path.filename()))).second ? 1 : 0;
}

fs::path available_name(const fs::path& folder, const std::string& filename,
                        const IsTaken& is_taken) {
  for (int n = 0; auto name = candidate(filename, n); ++n) {
    fs::path path = child_path(folder, *name);
    if (!is_taken(path)) return path;
  }
  throw std::runtime_error("No free filename found");
}

std::optional<fs::path> copy_already_here(const fs::path& folder, const std::string& filename,
                                          const Fingerprint& found, const IsTaken& on_drive) {
  // Whether the file at `path`, of status `status`, holds exactly these contents.
  auto holds_it = [&](const fs::path& path, const FileStatus& status) {
    if (!status.is_regular || status.size != found.size) return false;
    try {
      File file = File::open(path);
      file.drop_cached();
      return fingerprint(file).sha256 == found.sha256;
    } catch (const std::exception&) {
      return false;  // unreadable: not the copy we look for
    }
  };
  for (int n = 0; auto name = candidate(filename, n); ++n) {
    fs::path path = child_path(folder, *name);
    if (!on_drive(path)) return std::nullopt;  // free: where a copy would be placed now
    std::error_code error;
    if (FileStatus status = link_status(path, error); !error) {
      if (holds_it(path, status)) return path;
      continue;
    }
    // Taken by another spelling of the name, on a drive that folds case whose Linux driver finds
    // only the spelling it is asked for (ntfs-3g): each spelling in the folder is looked at.
    for (const fs::path& spelling : spellings_of(folder, *name))
      if (FileStatus status = link_status(spelling, error); !error && holds_it(spelling, status))
        return spelling;
  }
  return std::nullopt;
}

fs::path available_pair(const fs::path& folder, const std::string& filename,
                        const std::string& partner_suffix, const IsTaken& is_taken) {
  return available_group(folder, filename, {partner_suffix}, is_taken);
}

fs::path available_group(const fs::path& folder, const std::string& filename,
                         const std::vector<std::string>& partner_endings, const IsTaken& is_taken) {
  for (int n = 0; auto name = candidate(filename, n); ++n) {
    fs::path path = child_path(folder, *name);
    if (is_taken(path)) continue;
    std::string stem = stem_of(*name);
    if (std::none_of(partner_endings.begin(), partner_endings.end(),
                     [&](const std::string& ending) {
                       return is_taken(child_path(folder, stem + ending));
                     }))
      return path;
  }
  throw std::runtime_error("No free filename found");
}

}  // namespace sortwell
