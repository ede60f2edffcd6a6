/*
 * Wraps SQLite's C interface. Statement owns one prepared statement, and Database owns one
 * connection, runs an optional closing statement before it shuts and throws SqliteError on
 * failure. Helpers set a damaged database aside under a free name, build a percent-encoded file
 * URI, copy one database into another with the online backup API, and read the integrity verdict.
 * Extended result codes are turned off on every connection, and each thrown code is also masked to
 * its primary part.
 */
#include "store/sqlite.h"

#include "base/path_bytes.h"
#include "platform/platform.h"
#include "store/held_vfs.h"

#include <cctype>
#include <cstdio>

namespace sortwell {

void throw_sqlite(sqlite3* db, int code) {
  // The connection's own message when there is one, else the generic text for the code.
  std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  // Masking keeps only the primary code, so SQLITE_IOERR_READ (266) becomes SQLITE_IOERR (10).
  throw SqliteError(code & 0xff, message);
}

Statement::Statement(sqlite3* db, const std::string& sql) : db_(db) {
  // Only the first statement of `sql` is compiled; any text after it is ignored.
  int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) throw_sqlite(db, rc);
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
  // The moved-from statement finalizes a null pointer, which SQLite treats as a no-op.
  other.stmt_ = nullptr;
}

Statement& Statement::bind(int index, std::int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) throw_sqlite(db_, rc);
  return *this;
}

Statement& Statement::bind(int index, const std::string& value) {
  int rc = sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                             SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) throw_sqlite(db_, rc);
  return *this;
}

Statement& Statement::bind_blob(int index, const std::string& bytes) {
  int rc = sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()),
                             SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) throw_sqlite(db_, rc);
  return *this;
}

Statement& Statement::bind(int index, std::nullopt_t) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) throw_sqlite(db_, rc);
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::int64_t>& value) {
  return value ? bind(index, *value) : bind(index, std::nullopt);
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Resetting before the throw leaves the statement ready to run again.
  sqlite3_reset(stmt_);
  throw_sqlite(db_, rc);
}

void Statement::run() {
  while (step()) {
  }
  // Bindings are cleared as well, so a statement used again must be bound again.
  reset();
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::int64_t Statement::column_int(int index) const {
  return sqlite3_column_int64(stmt_, index);
}

std::string Statement::column_text(int index) const {
  const auto* text = sqlite3_column_text(stmt_, index);
  // A NULL column comes back as "", the same as empty text; column_is_null tells them apart.
  if (!text) return "";
  // The length comes from sqlite3_column_bytes, so text holding NUL bytes is kept whole.
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

bool Statement::column_is_null(int index) const {
  return sqlite3_column_type(stmt_, index) == SQLITE_NULL;
}

Database::Database(const std::string& name, Mode mode, int busy_ms) {
  // Both create and held open read-write and create the file when it is missing.
  int flags = mode == Mode::read_only_uri ? (SQLITE_OPEN_READONLY | SQLITE_OPEN_URI)
                                          : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  const char* vfs = mode == Mode::held ? held_vfs_name() : nullptr;
  // No mutex of SQLite's own, as a connection stays on one thread.
  int rc = sqlite3_open_v2(name.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, vfs);
  if (rc != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    // SQLite may hand back a connection even when opening fails, so it is closed after its message
    // is taken.
    sqlite3_close(db_);
    db_ = nullptr;
    throw SqliteError(rc & 0xff, message);
  }
  sqlite3_busy_timeout(db_, busy_ms);
  // Extended result codes are turned off, so the codes SQLite reports are primary ones.
  sqlite3_extended_result_codes(db_, 0);
  // Before the first read: a held file's write-ahead log can only be opened in this mode.
  // (It only sets the mode: it touches no file, so it cannot fail on a connection just opened.)
  if (mode == Mode::held)
    sqlite3_exec(db_, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr);
}

Database::~Database() {
  run_closing_statement();
  // The v2 close waits for any statements still open instead of failing because of them.
  sqlite3_close_v2(db_);
}

void Database::run_closing_statement() {
  // Cleared after running, so close followed by the destructor runs it only once.
  if (!db_ || before_closing_.empty()) return;
  sqlite3_exec(db_, before_closing_.c_str(), nullptr, nullptr, nullptr);
  before_closing_.clear();
}

void Database::exec(const std::string& sql) {
  char* error = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::string message = error ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    throw SqliteError(rc & 0xff, message);
  }
}

Statement Database::prepare(const std::string& sql) {
  return Statement(db_, sql);
}

std::int64_t Database::scalar(const std::string& sql) {
  Statement s = prepare(sql);
  return s.step() ? s.column_int(0) : 0;
}

void Database::close() {
  if (!db_) return;
  run_closing_statement();
  // SQLite refuses with SQLITE_BUSY while statements are open; db_ is kept then, so the destructor
  // still closes it.
  int rc = sqlite3_close(db_);
  if (rc != SQLITE_OK) throw_sqlite(db_, rc);
  db_ = nullptr;
}

std::filesystem::path set_aside(const std::filesystem::path& database, const std::string& tag) {
  namespace fs = std::filesystem;
  const std::string base = path_bytes(database);
  // With tag "x", "db" goes to "db.damaged-x", or to "db.damaged-x-2" when that name is taken.
  for (int n = 1;; ++n) {
    std::string aside_bytes = base + ".damaged-" + tag + (n > 1 ? "-" + std::to_string(n) : "");
    fs::path aside = path_of_bytes(aside_bytes);
    std::error_code exists;
    // Anything but not_found, including a failure to read the status, moves on to the next number.
    if (fs::symlink_status(aside, exists).type() != fs::file_type::not_found) continue;
    // The companions move first and the database last, and only companions that exist are moved.
    for (const char* companion : {"-wal", "-shm", "-journal"}) {
      std::error_code error;
      fs::path from = path_of_bytes(base + companion);
      if (fs::symlink_status(from, error).type() == fs::file_type::not_found) continue;
      rename_no_replace(from, path_of_bytes(aside_bytes + companion), error);
      if (error) throw fs::filesystem_error("Cannot set aside", from, error);
    }
    std::error_code error;
    rename_no_replace(database, aside, error);
    if (error) throw fs::filesystem_error("Cannot set aside", database, error);
    return aside;
  }
}

std::string sqlite_uri(const std::filesystem::path& path, const std::string& query) {
  // Percent-encode everything but unreserved characters and "/" so that "?", "#" and "%" in
  // folder names cannot change what the URI means.
  std::string uri = "file:";
  // A full path is taken as it is: the library misreads a Windows long-form one as relative.
  const std::filesystem::path absolute =
      is_absolute_text(path_bytes(path)) ? path : std::filesystem::absolute(path);
  for (unsigned char c : path_bytes(absolute)) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      char escaped[4];
      // Four bytes hold '%', two hex digits and the terminator, so "a b?" becomes "a%20b%3F".
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri + "?" + query;
}

void copy_database(Database& from, Database& to) {
  sqlite3_backup* backup = sqlite3_backup_init(to.handle(), "main", from.handle(), "main");
  if (!backup) throw_sqlite(to.handle(), sqlite3_errcode(to.handle()));
  // A page count of -1 copies every page in this one step.
  int rc = sqlite3_backup_step(backup, -1);
  // Finish frees the backup whatever the step returned; the code was kept beforehand.
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) throw SqliteError(rc & 0xff, sqlite3_errstr(rc));
}

std::string integrity_verdict(Database& db) {
  try {
    Statement check = db.prepare("PRAGMA integrity_check");
    // Only the first row is read; no row gives "".
    return check.step() ? check.column_text(0) : "";
  } catch (const SqliteError& error) {
    return error.what();  // damage bad enough to stop the check itself
  }
}

}  // namespace sortwell
