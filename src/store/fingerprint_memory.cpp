#include "store/fingerprint_memory.h"

#include "base/errors.h"
#include "store/kept_index.h"
#include "store/placement.h"

namespace sortwell {

namespace fs = std::filesystem;

namespace {

constexpr const char* SEEN_SCHEMA =
    "CREATE TABLE IF NOT EXISTS seen (path TEXT PRIMARY KEY, size INTEGER, mtime_ns INTEGER, "
    "md5 TEXT, sha256 TEXT)";
constexpr int OPEN_ATTEMPTS = 2;

}  // namespace

std::unique_ptr<Database> open_memory(const fs::path& path) {
  std::string last_error;
  for (int attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt) {
    std::unique_ptr<Database> db;
    try {
      db = connect(path);
      db->exec("PRAGMA locking_mode=EXCLUSIVE");
      db->exec("PRAGMA journal_mode=WAL");
      db->exec("PRAGMA synchronous=NORMAL");
      db->exec("BEGIN EXCLUSIVE");
      db->exec(SEEN_SCHEMA);
      db->scalar("SELECT count(*) FROM seen");
      db->exec("COMMIT");
      return db;
    } catch (const SqliteError& error) {
      db.reset();
      if (in_use_error(error)) throw RunAborted(IN_USE_MESSAGE);
      last_error = describe(error);
    }
    // Damaged or not a database: it holds nothing that cannot be read again.
    for (const char* ending : {"", "-wal", "-shm", "-journal"})
      remove_quietly(fs::path(path.native() + ending));
  }
  throw RunAborted("The fingerprint memory could not be opened: " + last_error);
}

FingerprintMemory::FingerprintMemory(Database& connection, bool use_saved)
    : connection_(connection),
      use_saved_(use_saved),
      last_(monotonic_seconds()),
      lookup_(connection.prepare("SELECT size, mtime_ns, md5, sha256 FROM seen WHERE path = ?")),
      insert_(connection.prepare("INSERT OR REPLACE INTO seen (path, size, mtime_ns, md5, sha256) "
                                 "VALUES (?, ?, ?, ?, ?)")),
      delete_(connection.prepare("DELETE FROM seen WHERE path = ?")) {}

std::optional<Fingerprint> FingerprintMemory::lookup(const std::string& key, std::uint64_t size,
                                                     std::int64_t mtime_ns) {
  if (!use_saved_) return std::nullopt;
  lookup_.bind(1, key);
  std::optional<Fingerprint> found;
  if (lookup_.step() && static_cast<std::uint64_t>(lookup_.column_int(0)) == size &&
      lookup_.column_int(1) == mtime_ns)
    found = Fingerprint{size, lookup_.column_text(2), lookup_.column_text(3)};
  lookup_.reset();
  if (found) {
    ++reused_files;
    reused_bytes += size;
  }
  return found;
}

void FingerprintMemory::forget(const std::string& key, std::uint64_t size) {
  delete_.bind(1, key);
  delete_.run();
  if (reused_files > 0) --reused_files;
  reused_bytes = reused_bytes >= size ? reused_bytes - size : 0;
}

void FingerprintMemory::remember(const std::string& key, std::int64_t mtime_ns,
                                 const Fingerprint& found) {
  pending_.push_back(Row{key, mtime_ns, found});
  if (pending_.size() >= BATCH_ROWS || monotonic_seconds() - last_ > BATCH_SECONDS) flush();
}

void FingerprintMemory::flush() {
  if (!pending_.empty()) {
    connection_.exec("BEGIN");
    try {
      for (const Row& row : pending_) {
        insert_.bind(1, row.key)
            .bind(2, static_cast<std::int64_t>(row.found.size))
            .bind(3, row.mtime_ns)
            .bind(4, row.found.md5)
            .bind(5, row.found.sha256);
        insert_.run();
      }
      connection_.exec("COMMIT");
    } catch (...) {
      try {
        connection_.exec("ROLLBACK");
      } catch (...) {
      }
      throw;
    }
    pending_.clear();
  }
  last_ = monotonic_seconds();
}

}  // namespace sortwell
