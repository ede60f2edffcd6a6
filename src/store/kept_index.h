// The Clean folder's index file ("Reports/sortwell_index.sqlite"): its schema, its opening
// (locked, checked, pending rows settled), its setting aside, and the refusals that come from
// its state. A real run and the Clean-folder tools hold it locked (exclusive locking mode) for
// their whole run; that lock is what keeps two windows off one Clean folder. The statements on
// its rows are KeptTable's (kept_table.h). Where a kept file lies is a `CleanPath`
// (clean_path.h); the names kept files take are kept_names.h's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/os.h"
#include "platform/fingerprint.h"
#include "platform/platform.h"
#include "store/clean_path.h"
#include "store/index_checks.h"
#include "store/kept_names.h"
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

// Moves the index aside (as `set_aside` does) once its lock shows that no run is using it, and
// while holding the lock where the system renames open files; RunAborted(IN_USE_MESSAGE) when a
// run is using it. A damaged file is moved all the same.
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

}  // namespace sortwell
