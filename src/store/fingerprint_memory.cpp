/*
 * Keeps a SQLite table of fingerprints by path, held exclusively and brought up to the current
 * columns on each open. Lookups share one long read transaction, which is committed before any
 * write. Remembered rows wait in `pending_` and are written in one transaction when the batch
 * fills, when time runs out, or on flush and close. Every statement after opening runs through
 * `guarded`: damage sets the file aside and opens a fresh one, and any other SQLite error becomes
 * RunAborted.
 */
#include "store/fingerprint_memory.h"

#include "base/clock.h"
#include "base/errors.h"
#include "base/path_bytes.h"
#include "base/text.h"
#include "base/unicode.h"
#include "store/kept_index.h"

namespace sortwell {

namespace fs = std::filesystem;

namespace {

// `path` is the primary key, so INSERT OR REPLACE keeps exactly one row per path.
constexpr const char* SEEN_SCHEMA =
    "CREATE TABLE IF NOT EXISTS seen (path TEXT PRIMARY KEY, size INTEGER, mtime_ns INTEGER, "
    "md5 TEXT, sha256 TEXT)";
// Added later: memories of older versions gain it and their rows, without it, match nothing.
constexpr const char* CTIME_COLUMN = "ctime_ns";

// Only these two codes count as damage that a fresh memory can cure; any other code ends the run.
bool is_damage(const SqliteError& error) {
  return error.code == SQLITE_CORRUPT || error.code == SQLITE_NOTADB;
}

}  // namespace

FingerprintMemory::FingerprintMemory(const fs::path& path, bool use_saved, std::string aside_tag,
                                     Notify notify)
    : path_(path),
      use_saved_(use_saved),
      aside_tag_(std::move(aside_tag)),
      notify_(std::move(notify)),
      last_(monotonic_seconds()) {
  try {
    open();
  } catch (const SqliteError& error) {
    if (in_use_error(error)) throw RunAborted(IN_USE_MESSAGE);
    if (!is_damage(error))
      throw RunAborted("The fingerprint memory could not be opened: " + describe(error));
    // The damaged file is set aside and opened again; a failure in that second open ends the run.
    start_again(describe(error));
  }
}

FingerprintMemory::~FingerprintMemory() = default;

void FingerprintMemory::open() {
  // Statements are reset before `db_` because they belong to its connection; this lets `open` run
  // again from `start_again`, and the new connection holds no read transaction.
  reading_ = false;
  lookup_.reset();
  insert_.reset();
  delete_.reset();
  db_.reset();
  // Held for the whole run in exclusive locking mode, as the index is (open_real_index).
  auto db = std::make_unique<Database>(path_bytes(path_), Database::Mode::held);
  db->exec("PRAGMA journal_mode=WAL");
  db->exec("PRAGMA synchronous=NORMAL");
  // At rest in a rollback journal, as the index: the backup and any other reader open it without
  // shared memory, which a drive that refuses ftruncate cannot give them for a logged file.
  db->run_before_closing("PRAGMA journal_mode=DELETE");
  db->exec("BEGIN EXCLUSIVE");
  db->exec(SEEN_SCHEMA);
  bool has_ctime = false;
  {
    Statement columns = db->prepare("SELECT name FROM pragma_table_info('seen')");
    while (columns.step()) has_ctime = has_ctime || columns.column_text(0) == CTIME_COLUMN;
  }
  // Older rows gain a NULL ctime_ns, which `lookup` never counts as a match.
  if (!has_ctime) db->exec(std::string("ALTER TABLE seen ADD COLUMN ") + CTIME_COLUMN + " INTEGER");
  db->scalar("SELECT count(*) FROM seen");  // a damaged file fails here at the latest
  db->exec("COMMIT");
  db_ = std::move(db);
  prepare();
}

void FingerprintMemory::prepare() {
  lookup_.emplace(
      db_->prepare("SELECT size, mtime_ns, md5, sha256, ctime_ns FROM seen WHERE path = ?"));
  insert_.emplace(
      db_->prepare("INSERT OR REPLACE INTO seen (path, size, mtime_ns, md5, sha256, ctime_ns) "
                   "VALUES (?, ?, ?, ?, ?, ?)"));
  delete_.emplace(db_->prepare("DELETE FROM seen WHERE path = ?"));
}

void FingerprintMemory::start_again(const std::string& why) {
  lookup_.reset();
  insert_.reset();
  delete_.reset();
  db_.reset();  // the damaged file is closed before it is moved
  fs::path aside;
  try {
    // If the damaged file cannot be moved aside, the run ends rather than going on without a
    // memory.
    aside = set_aside(path_, aside_tag_);
  } catch (const std::exception& error) {
    throw RunAborted("The fingerprint memory is damaged and could not be set aside: " +
                     describe(error));
  }
  try {
    open();
  } catch (const SqliteError& error) {
    if (in_use_error(error)) throw RunAborted(IN_USE_MESSAGE);
    throw RunAborted("The fingerprint memory could not be opened: " + describe(error));
  }
  if (notify_)
    notify_("The fingerprint memory was damaged (" + why + "). It was kept aside as " +
            shown(aside) + " and a new one was started; files it knew are read again this time.");
}

template <typename Step>
bool FingerprintMemory::guarded(const Step& step) {
  try {
    step();
    return true;
  } catch (const SqliteError& error) {
    if (!is_damage(error))
      throw RunAborted("The fingerprint memory could not be updated: " + describe(error));
    start_again(describe(error));
    return false;
  }
}

std::optional<Fingerprint> FingerprintMemory::lookup(const PathKey& key, std::uint64_t size,
                                                     std::int64_t mtime_ns, std::int64_t ctime_ns) {
  // With saved fingerprints off, every file is read again, though `remember` still stores rows for
  // later runs.
  if (!use_saved_) return std::nullopt;
  std::optional<Fingerprint> found;
  guarded([&] {
    // The first lookup after a write opens the shared read transaction; later lookups reuse it
    // until `end_reading`.
    if (!reading_) {
      db_->exec("BEGIN");
      reading_ = true;
    }
    Statement& s = *lookup_;
    bind_key(s, 1, key);
    // Size, mtime and ctime must all match. For example, the same size and mtime with a ctime that
    // moved after a rewrite give no fingerprint.
    if (s.step() && static_cast<std::uint64_t>(s.column_int(0)) == size &&
        s.column_int(1) == mtime_ns && !s.column_is_null(4) && s.column_int(4) == ctime_ns)
      found = Fingerprint{size, s.column_text(2), s.column_text(3)};
    // Resetting lets the statement be bound and stepped again on the next lookup.
    s.reset();
  });
  return found;
}

void FingerprintMemory::forget(const PathKey& key) {
  guarded([&] {
    // The open read transaction is committed first, since the delete needs a transaction of its
    // own.
    end_reading();
    bind_key(*delete_, 1, key);
    delete_->run();
  });
}

void FingerprintMemory::remember(const PathKey& key, const FileStatus& status,
                                 const Fingerprint& found) {
  // A pending row is not seen by `lookup` until it is flushed. The 500th row, or the first row
  // after 5 seconds, triggers the write.
  pending_.push_back(Row{key, status.mtime_ns, status.ctime_ns, found});
  if (pending_.size() >= BATCH_ROWS || monotonic_seconds() - last_ > BATCH_SECONDS) flush();
}

void FingerprintMemory::end_reading() {
  if (!reading_) return;
  reading_ = false;
  db_->exec("COMMIT");
}

void FingerprintMemory::write_pending() {
  end_reading();
  db_->exec("BEGIN");
  try {
    for (const Row& row : pending_) {
      bind_key(*insert_, 1, row.key)
          .bind(2, static_cast<std::int64_t>(row.found.size))
          .bind(3, row.mtime_ns)
          .bind(4, row.found.md5)
          .bind(5, row.found.sha256)
          .bind(6, row.ctime_ns);
      insert_->run();
    }
    db_->exec("COMMIT");
  } catch (...) {
    try {
      // A failed ROLLBACK is swallowed so that the original error is the one rethrown.
      db_->exec("ROLLBACK");
    } catch (const SqliteError&) {
      // Nothing to roll back when BEGIN itself failed.
    }
    throw;
  }
}

void FingerprintMemory::flush() {
  if (!pending_.empty()) {
    // A memory found damaged while writing is started again, and the rows go into the new one.
    if (!guarded([&] { write_pending(); })) guarded([&] { write_pending(); });
    // If the retry into the new memory meets damage too, the batch is dropped here.
    pending_.clear();
  }
  // The timer restarts even when nothing was written, so the seconds count from the last flush.
  last_ = monotonic_seconds();
}

void FingerprintMemory::close() {
  flush();
  // `db_` is null when a reopen failed; otherwise any open read transaction is committed before
  // closing.
  if (db_) guarded([&] { end_reading(); });
  lookup_.reset();
  insert_.reset();
  delete_.reset();
  if (!db_) return;
  try {
    db_->close();
  } catch (const SqliteError& error) {
    throw RunAborted("The fingerprint memory could not be closed: " + describe(error));
  }
  db_.reset();
}

}  // namespace sortwell
