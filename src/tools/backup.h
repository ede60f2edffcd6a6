// The backup of a Clean folder into a folder on another drive: the kept files, Review, and
// Reports with the index and the fingerprint memory, laid out like a Clean folder so that the
// health check can verify it. Each copy is written under a temporary name, forced to the drive,
// read back from the drive and compared before it takes its place; a file the backup already
// holds with the same size and a time within two seconds is skipped. A room check comes before
// the first copy. Nothing is ever deleted from either folder.
//
// `backup_target` runs on the front end's thread; `run_backup` is a job on a worker thread of its
// own that shares only the event queue and the stop flag, and ends with one "done" event. The
// other functions run on the job's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "job/events.h"
#include "store/sqlite.h"

namespace sortwell {

// The folder inside the backup folder that holds copies in progress.
inline constexpr const char* BACKUP_TEMP = ".sortwell-backup-unfinished";
// SQLite's side files, passed over unless the index lists one as a kept file.
inline constexpr const char* DATABASE_EXTRAS[] = {"-wal", "-shm", "-journal"};
inline constexpr const char* BACKUP_REPORT = "backup.csv";
inline constexpr const char* OVERLAP_MESSAGE =
    "The backup can't go inside the Clean folder, or the Clean folder inside the backup. Choose a "
    "folder on another drive.";

// One file left out of this backup, with the reason written for the user; the run goes on.
class BackupProblem : public std::runtime_error {
 public:
  explicit BackupProblem(const std::string& reason) : std::runtime_error(reason) {}
};

// The folder that will hold the backup, from the folder the user chose: the chosen folder itself
// when it is named like the Clean folder, already holds an index, is empty (but for clutter) or
// cannot be listed; else a folder named like the Clean folder inside it.
std::filesystem::path backup_target(const std::filesystem::path& chosen,
                                    const std::filesystem::path& clean);

// Why a backup of `clean` into `backup` cannot start (the folders overlap), or absent.
std::optional<std::string> backup_refusal(const std::filesystem::path& clean,
                                          const std::filesystem::path& backup);

// Copies one file into the backup as a verified copy of a group of one (store/placement.h):
// read once, the digest taken from the blocks as they are copied, given the source's times,
// forced to the drive, read back from the drive and compared, then renamed onto `target`
// (replacing an earlier copy in one step). `expected_sha`, when given, is the SHA-256 the index
// records. BackupProblem when a check fails; the file system's error otherwise. No temporary file
// is left behind, and an earlier copy at `target` is touched only by the final rename.
void backup_copy(const std::filesystem::path& source, const std::filesystem::path& temp_folder,
                 const std::filesystem::path& target,
                 const std::optional<std::string>& expected_sha);

// Copies one SQLite database with SQLite's online backup (a consistent copy even while the source
// is open) into a file in the system's temporary folder, checks that copy with "PRAGMA
// integrity_check", then places it onto `target` as `backup_copy` does (read back from the
// backup drive and compared before it takes the name). `connection` is the run's own connection to
// the index, which holds its lock; without it the source is opened here with a busy timeout of 5
// seconds. BackupProblem when the check fails; the database's or file system's error otherwise. No
// temporary file is left.
void backup_database(const std::filesystem::path& source, const std::filesystem::path& temp_folder,
                     const std::filesystem::path& target, Database* connection);

void run_backup(const std::filesystem::path& destination, const std::filesystem::path& backup,
                EventQueue& events, const StopFlag& stop);

}  // namespace sortwell
