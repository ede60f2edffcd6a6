// The Clean folder's index file ("Reports/sortwell_index.sqlite"): its schema, its opening
// (locked, checked, pending rows settled), its setting aside, and the refusals that come from
// its state. A real run and the Clean-folder tools hold it locked (exclusive locking mode) for
// their whole run; that lock is what keeps two windows off one Clean folder. The statements on
// its rows are KeptTable's (kept_table.h). Where a kept file lies is a `CleanPath` (clean_path.h). Also here: free file names, the name key with
// which a dry run reserves names in its private copy of the index, and the names a Clean
// folder's drive holds as its names compare (`DriveNames`).
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/os.h"
#include "platform/fingerprint.h"
#include "platform/platform.h"
#include "store/clean_path.h"
#include "store/index_checks.h"
#include "store/sqlite.h"

namespace sortwell {

inline constexpr const char* INDEX_NAME = "sortwell_index.sqlite";
inline constexpr const char* IN_USE_MESSAGE =
    "This destination is already being used by another Sortwell window. Let that run finish, "
    "then try again.";
constexpr int SCHEMA_VERSION = 5;

std::unique_ptr<Database> connect(const std::filesystem::path& path);
void prepare_schema(Database& db);
// A lock held by another connection (SQLITE_BUSY, SQLITE_LOCKED).
bool in_use_error(const SqliteError& error);

// The real index, locked until closed, checked (`PRAGMA quick_check`) and with every pending row
// settled from the disk. RunAborted(IN_USE_MESSAGE) when another run holds it; CannotStart with
// `damaged_index_text` when it is damaged. With `checks`, the check is left out when they found
// the file sound as it is, and noted there when it passes.
std::unique_ptr<Database> open_real_index(const std::filesystem::path& index_path);
std::unique_ptr<Database> open_real_index(const std::filesystem::path& index_path,
                                          IndexChecks& checks);
// A private copy in `temp_folder` with a `reserved` table, checked and settled like the real
// one; the real file is read once at most.
std::unique_ptr<Database> open_dry_run_index(const std::filesystem::path& index_path,
                                             const std::filesystem::path& temp_folder);

// Moves the index aside (as `set_aside` does) while holding its lock, so no run is using it
// when it goes; RunAborted(IN_USE_MESSAGE) when one is. A damaged file is moved all the same.
// Gives its new name.
std::filesystem::path set_aside_index(const std::filesystem::path& index_path,
                                      const std::string& tag);

// Whether a database file fails `PRAGMA quick_check` or is no database at all (read only, one
// second's wait for a lock; a file in use counts as whole).
bool is_damaged_database(const std::filesystem::path& path);

// Rows written before a copy took its place (`KeptTable::will_place`) and never confirmed after
// a flush of the drive (`KeptTable::confirm_placed`): each becomes a kept row when its file is
// there with the right size and SHA-256; otherwise it is dropped with the kept row it may have
// made, and the source is copied again. Gives how many became kept rows.
int settle_pending(Database& db, const std::filesystem::path& destination_io);

// The sentence that refuses a Clean folder whose index is damaged, or that was filled by this
// program and has lost its index; both name the command that rebuilds it.
std::string damaged_index_text(const std::filesystem::path& destination);
std::string lost_index_text(const std::filesystem::path& destination);

// Why no copy run may start on this Clean folder: its index is damaged, or it is missing (or
// holds no rows) while the folder shows it was filled by this program. Absent when a run may
// start; an index in use by another run is for the run itself to report. The index's check goes
// through `checks`, as `open_real_index`'s does.
std::optional<std::string> clean_folder_refusal(const std::filesystem::path& destination,
                                                IndexChecks& checks);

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
