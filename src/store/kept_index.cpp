#include "store/kept_index.h"

#include <algorithm>

#include "base/errors.h"
#include "base/names.h"
#include "base/text.h"
#include "platform/file.h"
#include "platform/fingerprint.h"
#include "platform/folder_scan.h"
#include "platform/platform.h"
#include "store/clean_walk.h"
#include "store/path_key.h"

namespace sortwell {

namespace fs = std::filesystem;

namespace {

constexpr const char* SCHEMA =
    "CREATE TABLE IF NOT EXISTS kept (sha256 TEXT PRIMARY KEY, size INTEGER NOT NULL, "
    "source TEXT NOT NULL, destination TEXT NOT NULL, checked_run TEXT, kept_size INTEGER, "
    "kept_mtime_ns INTEGER)";
constexpr const char* LOOK_SCHEMA =
    "CREATE TABLE IF NOT EXISTS look (sha256 TEXT PRIMARY KEY, dhash TEXT, width INTEGER, "
    "height INTEGER)";
// Where a real run is about to place a copy. The row stays after the copy takes its name and
// its `kept` row is written, until a flush of the drive has made the name durable: until then a
// power cut can take the name, or the bytes, while the `kept` row survives.
constexpr const char* PENDING_SCHEMA =
    "CREATE TABLE IF NOT EXISTS pending (sha256 TEXT PRIMARY KEY, size INTEGER NOT NULL, "
    "source TEXT NOT NULL, destination TEXT NOT NULL, run_id TEXT NOT NULL)";
// The copies of troubled files put into Review, by the source file's path: a later run does not
// copy the same file there again while its copy is still there.
constexpr const char* REVIEW_SCHEMA =
    "CREATE TABLE IF NOT EXISTS review (source PRIMARY KEY, size INTEGER NOT NULL, "
    "mtime_ns INTEGER NOT NULL, sha256 TEXT, place TEXT NOT NULL)";
// Finding a row by where its file lies: the hand-added check of the health check, the clean-up of
// leftovers, and the rows a new copy makes stale.
constexpr const char* DESTINATION_INDEX =
    "CREATE INDEX IF NOT EXISTS kept_by_destination ON kept (destination)";
constexpr const char* RESERVED_SCHEMA =
    "CREATE TABLE IF NOT EXISTS reserved (name TEXT PRIMARY KEY)";

struct AddedColumn {
  const char* name;
  const char* type;
};
constexpr AddedColumn ADDED_COLUMNS[] = {
    {"checked_run", "TEXT"}, {"kept_size", "INTEGER"}, {"kept_mtime_ns", "INTEGER"}};

// What SQLite says of a file that is damaged or not a database at all.
bool is_damage(const SqliteError& error) {
  return error.code == SQLITE_CORRUPT || error.code == SQLITE_NOTADB;
}

// `PRAGMA quick_check` (not the full integrity check: it skips only the cross-checks of indexes
// against their tables); a damaged file fails with SQLITE_CORRUPT.
void check_integrity(Database& db) {
  Statement check = db.prepare("PRAGMA quick_check");
  std::string first = check.step() ? check.column_text(0) : "";
  if (first != "ok") throw SqliteError(SQLITE_CORRUPT, "quick_check: " + first);
}

// The index's status when nothing beside it (a journal or log left by a run that was stopped
// hard) can change what it holds when it is opened; absent otherwise.
std::optional<FileStatus> settled_status(const fs::path& index) {
  std::error_code error;
  FileStatus status = link_status(index, error);
  if (error || !status.is_regular) return std::nullopt;
  for (const char* beside : {"-wal", "-journal"})
    if (exists_no_follow(fs::path(index) += beside)) return std::nullopt;
  return status;
}

// `check_integrity` of the index at `index`, unless `checks` found it sound unchanged.
void check_index_once(Database& db, const fs::path& index, const std::optional<FileStatus>& status,
                      IndexChecks& checks) {
  if (checks.known_sound(index, status)) return;
  check_integrity(db);
  checks.note_sound(index, status);
}

// Whether a category folder, or a folder below it, holds a file of any name. Stops at the
// folder of the first.
bool holds_a_file(const fs::path& destination_io, const char* category) {
  std::atomic<bool> found{false};
  CleanWalk walk;
  walk.stop = &found;
  walk.pass_over = [](const std::string&, const std::string&) { return false; };
  walk.file = [&](const CleanFile&) { found = true; };
  walk_clean(destination_io, category, walk);
  return found;
}

// A Clean folder that this program filled: report folders of its own in "Reports", and files
// in its category folders.
bool filled_by_us(const fs::path& destination_io) {
  FolderEntries reports;
  try {
    reports = list_folder(destination_io / "Reports");
  } catch (const fs::filesystem_error&) {
    return false;
  }
  bool ours = std::any_of(reports.folders.begin(), reports.folders.end(), is_report_folder_name);
  if (!ours) return false;
  for (const char* category : CATEGORY_FOLDERS)
    if (holds_a_file(destination_io, category)) return true;
  return false;
}

}  // namespace

std::unique_ptr<Database> connect(const fs::path& path) {
  return std::make_unique<Database>(path_bytes(path));
}

void prepare_schema(Database& db) {
  db.exec(SCHEMA);
  std::vector<std::string> have;
  Statement info = db.prepare("PRAGMA table_info(kept)");
  while (info.step()) have.push_back(info.column_text(1));
  for (const auto& column : ADDED_COLUMNS)
    if (std::find(have.begin(), have.end(), column.name) == have.end())
      db.exec(std::string("ALTER TABLE kept ADD COLUMN ") + column.name + " " + column.type);
  db.exec(LOOK_SCHEMA);
  db.exec(PENDING_SCHEMA);
  db.exec(DESTINATION_INDEX);
  db.exec(REVIEW_SCHEMA);
}

bool in_use_error(const SqliteError& error) {
  return error.code == SQLITE_BUSY || error.code == SQLITE_LOCKED;
}

std::unique_ptr<Database> open_real_index(const fs::path& index_path) {
  IndexChecks none;
  return open_real_index(index_path, none);
}

std::unique_ptr<Database> open_real_index(const fs::path& index_path, IndexChecks& checks) {
  std::unique_ptr<Database> db;
  fs::path destination = index_path.parent_path().parent_path();
  const std::optional<FileStatus> at_rest = settled_status(index_path);
  try {
    // Held in exclusive locking mode for the whole run (the lock that keeps a second run out),
    // so the log's index lives in this process and no "-shm" is made (held_vfs.h says which
    // drives need that, and what else it spares them).
    db = std::make_unique<Database>(path_bytes(index_path), Database::Mode::held);
    // Write-ahead logging: a commit per placed copy costs no sync of its own. A crash loses
    // nothing committed; a power cut may lose the last commits but never damages the file, and
    // a copy whose row was lost is found again where it lies.
    db->exec("PRAGMA journal_mode=WAL");
    db->exec("PRAGMA synchronous=NORMAL");
    // At rest the index keeps a rollback journal, so that reading it elsewhere (from a source,
    // from a backup drive, read-only) never makes files beside it.
    db->run_before_closing("PRAGMA journal_mode=DELETE");
    db->exec("BEGIN EXCLUSIVE");
    check_index_once(*db, index_path, at_rest, checks);
    prepare_schema(*db);
    db->exec("PRAGMA user_version=" + std::to_string(SCHEMA_VERSION));
    db->exec("COMMIT");
  } catch (const SqliteError& error) {
    db.reset();
    if (in_use_error(error)) throw RunAborted(IN_USE_MESSAGE);
    if (is_damage(error)) throw CannotStart(damaged_index_text(destination));
    throw;
  }
  settle_pending(*db, destination);
  return db;
}

std::unique_ptr<Database> open_dry_run_index(const fs::path& index_path,
                                             const fs::path& temp_folder) {
  auto copy = connect(temp_folder / "dry_run.sqlite");
  fs::path destination = index_path.parent_path().parent_path();
  if (exists_no_follow(index_path)) {
    try {
      // One read of the catalogue: it fails at once while a real run holds the index.
      auto connection = connect(index_path);
      Database& real = *connection;
      real.scalar("SELECT count(*) FROM sqlite_master");
      copy_database(real, *copy);
    } catch (const SqliteError& error) {
      copy.reset();
      if (in_use_error(error)) throw RunAborted(IN_USE_MESSAGE);
      if (is_damage(error)) throw CannotStart(damaged_index_text(destination));
      throw;
    }
  }
  // A private copy thrown away at the end of the run: it needs no journal and no syncs.
  copy->exec("PRAGMA locking_mode=EXCLUSIVE");
  copy->exec("PRAGMA journal_mode=MEMORY");
  copy->exec("PRAGMA synchronous=OFF");
  try {
    check_integrity(*copy);
  } catch (const SqliteError& error) {
    if (is_damage(error)) throw CannotStart(damaged_index_text(destination));
    throw;
  }
  prepare_schema(*copy);
  copy->exec(RESERVED_SCHEMA);
  settle_pending(*copy, destination);
  return copy;
}

fs::path set_aside_index(const fs::path& index_path, const std::string& tag) {
  {
    Database db(path_bytes(index_path));
    try {
      db.exec("PRAGMA locking_mode=EXCLUSIVE");
      db.exec("BEGIN EXCLUSIVE");
    } catch (const SqliteError& error) {
      if (in_use_error(error)) throw RunAborted(IN_USE_MESSAGE);
      // Damaged past opening: no run can be working on it either.
    }
    if (renames_open_files()) return set_aside(index_path, tag);  // under the lock
  }
  // Closed first where the system will not rename an open file: there the system itself keeps
  // a run that opened the index since from losing it, by refusing the rename.
  return set_aside(index_path, tag);
}

bool is_damaged_database(const fs::path& path) {
  try {
    Database db(sqlite_uri(path, "mode=ro"), Database::Mode::read_only_uri, 1000);
    check_integrity(db);
    return false;
  } catch (const SqliteError& error) {
    return is_damage(error);
  }
}

int settle_pending(Database& db, const fs::path& destination_io) {
  struct Pending {
    std::string sha256, source, destination, run_id;
    std::int64_t size;
  };
  std::vector<Pending> rows;
  {
    Statement select = db.prepare("SELECT sha256, size, source, destination, run_id FROM pending");
    while (select.step())
      rows.push_back({select.column_text(0), select.column_text(2), select.column_text(3),
                      select.column_text(4), select.column_int(1)});
  }
  if (rows.empty()) return 0;
  int settled = 0;
  db.exec("BEGIN");
  try {
    Statement keep = db.prepare(
        "INSERT OR REPLACE INTO kept (sha256, size, source, destination, checked_run, kept_size, "
        "kept_mtime_ns) VALUES (?, ?, ?, ?, ?, ?, ?)");
    Statement drop = db.prepare("DELETE FROM pending WHERE sha256 = ?");
    Statement unkeep = db.prepare("DELETE FROM kept WHERE sha256 = ? AND destination = ?");
    for (const Pending& row : rows) {
      fs::path placed = CleanPath(row.destination).on_drive(destination_io);
      // Only the file itself proves the copy finished: read it whole.
      std::error_code error;
      FileStatus status = link_status(placed, error);
      bool whole = false;
      if (!error && status.is_regular && status.size == static_cast<std::uint64_t>(row.size)) {
        try {
          whole = fingerprint(placed).sha256 == row.sha256;
        } catch (const std::exception&) {
          whole = false;
        }
      }
      if (!whole) {
        // The `kept` row this placing wrote, if it reached the index: its file did not stay.
        unkeep.bind(1, row.sha256).bind(2, row.destination);
        unkeep.run();
      } else {
        keep.bind(1, row.sha256)
            .bind(2, row.size)
            .bind(3, row.source)
            .bind(4, row.destination)
            .bind(5, row.run_id)
            .bind(6, static_cast<std::int64_t>(status.size))
            .bind(7, status.mtime_ns);
        keep.run();
        ++settled;
      }
      drop.bind(1, row.sha256);
      drop.run();
    }
    db.exec("COMMIT");
  } catch (...) {
    db.exec("ROLLBACK");
    throw;
  }
  return settled;
}

std::string damaged_index_text(const fs::path& destination) {
  return "The index of this Clean folder (" + shown(destination / "Reports" / INDEX_NAME) +
         ") is damaged, so nothing was copied or changed; rebuild it from the kept files with "
         "the command: sortwell reindex \"" +
         shown(destination) + "\"";
}

std::string lost_index_text(const fs::path& destination) {
  return "This Clean folder was filled by Sortwell, but its index (" +
         shown(destination / "Reports" / INDEX_NAME) +
         ") is missing or empty, so every file would be copied a second time; rebuild the index "
         "from the kept files first with the command: sortwell reindex \"" +
         shown(destination) + "\"";
}

std::optional<std::string> clean_folder_refusal(const fs::path& destination, IndexChecks& checks) {
  fs::path index = long_path(destination) / "Reports" / INDEX_NAME;
  std::optional<std::int64_t> rows;  // absent: no index, or one that holds no table of rows
  if (exists_no_follow(index)) {
    try {
      const std::optional<FileStatus> at_rest = settled_status(index);
      Database db(sqlite_uri(index, "mode=ro"), Database::Mode::read_only_uri, 1000);
      check_index_once(db, index, at_rest, checks);
      // Rows of copies placed by a run that never finished count too: they are settled first.
      for (const char* table : {"kept", "pending"})
        if (db.scalar(std::string("SELECT count(*) FROM sqlite_master WHERE name = '") + table +
                      "'") > 0)
          rows = rows.value_or(0) + db.scalar(std::string("SELECT count(*) FROM ") + table);
    } catch (const SqliteError& error) {
      if (is_damage(error)) return damaged_index_text(destination);
      // In use, or left mid-write by a run that was stopped hard (a read-only look cannot
      // roll that back): the run opens it for real, and settles it, or says it is in use.
      return std::nullopt;
    }
  }
  if ((!rows || *rows == 0) && filled_by_us(long_path(destination)))
    return lost_index_text(destination);
  return std::nullopt;
}

}  // namespace sortwell
