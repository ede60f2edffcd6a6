// The names kept files take in a Clean folder: free file names in the order every run and dry
// run takes them, the name key with which a dry run reserves names in its private copy of the
// index, and the names a Clean folder's drive holds as its names compare (`DriveNames`).
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/os.h"
#include "platform/fingerprint.h"
#include "platform/platform.h"

namespace sortwell {

// How the names of one Clean folder compare: as they are, or case-folded where its drive takes
// two names that differ only in letter case for one (`names_fold_case`, asked once a job).
enum class NameCase { kept, folded };
NameCase name_case_of(const std::filesystem::path& clean_folder);

// The text by which names are compared: as shown, case-folded under NameCase::folded; with "\"
// on Windows.
std::string name_key(const std::filesystem::path& path, NameCase names, Os os = CURRENT_OS);

using IsTaken = std::function<bool(const std::filesystem::path&)>;
// Existence without following links.
bool exists_no_follow(const std::filesystem::path& path);

// The names a Clean folder's drive holds, as its names compare: under NameCase::folded a name
// is taken when any entry of its folder folds to the same, for a driver that folds case finds
// only the name it is asked for where it would store a second spelling beside it (ntfs-3g).
// Each folder is listed when first asked of, then held, up to MOST_HELD_NAMES names (the
// folders listed first are let go first, and listed again when asked of again); a name placed
// since is told with `placed`. Under NameCase::kept only the drive is asked. Used on one thread.
class DriveNames {
 public:
  static constexpr std::size_t MOST_HELD_NAMES = 100'000;

  explicit DriveNames(NameCase names) : names_(names) {}
  NameCase names() const { return names_; }
  std::string key(const std::filesystem::path& path) const { return name_key(path, names_); }

  // Whether a file or folder of this name, or under NameCase::folded of one that folds the
  // same, is on the drive.
  bool on_drive(const std::filesystem::path& path);
  void placed(const std::filesystem::path& path);

 private:
  NameCase names_;
  // Each folder held, by its key: the folded names of its entries.
  std::unordered_map<std::string, std::unordered_set<std::string>> listed_;
  std::deque<std::string> order_;  // the folders held, first listed first
  std::size_t held_ = 0;           // names held, each folder counted as one more
};

// The first free of name, name_2 ... name_100, then name_<uuid>. Throws "No free filename
// found" when all are taken.
std::filesystem::path available_name(const std::filesystem::path& folder,
                                     const std::string& filename,
                                     const IsTaken& is_taken = exists_no_follow);
// A copy of exactly these contents kept in `folder` under `filename` or one of its numbered
// forms, found by walking the candidates in the free-name order up to the first free one: a
// kept file whose index row was lost or damaged. A candidate is free where `on_drive` finds
// nothing of its name. Only candidates of the same size are read (from the drive).
std::optional<std::filesystem::path> copy_already_here(const std::filesystem::path& folder,
                                                       const std::string& filename,
                                                       const Fingerprint& found,
                                                       const IsTaken& on_drive = exists_no_follow);

// The same, for a candidate whose stem with `partner_suffix` must be free too.
std::filesystem::path available_pair(const std::filesystem::path& folder,
                                     const std::string& filename, const std::string& partner_suffix,
                                     const IsTaken& is_taken = exists_no_follow);
// The same, for a candidate whose stem with each of `partner_endings` must be free too: a photo,
// its Live Photo clip and its sidecars take one "_N" for all.
std::filesystem::path available_group(const std::filesystem::path& folder,
                                      const std::string& filename,
                                      const std::vector<std::string>& partner_endings,
                                      const IsTaken& is_taken = exists_no_follow);

}  // namespace sortwell
