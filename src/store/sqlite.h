// A thin RAII wrapper over SQLite: a connection and its prepared statements. Values reach SQL
// only through bound parameters. A connection belongs to the thread that opened it.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace sortwell {

// Any SQLite failure; `code` is the primary result code (SQLITE_BUSY, SQLITE_NOTADB, ...).
class SqliteError : public std::runtime_error {
 public:
  SqliteError(int code, const std::string& message) : std::runtime_error(message), code(code) {}
  int code;
};

class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;

  // Binding starts again after `reset`. Indexes count from 1.
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, const std::string& value);
  Statement& bind(int index, std::nullopt_t);
  Statement& bind(int index, const std::optional<std::int64_t>& value);
  Statement& bind_blob(int index, const std::string& bytes);

  // True while a row is ready; false when done.
  bool step();
  // Steps to completion, ignoring rows, then resets.
  void run();
  void reset();

  std::int64_t column_int(int index) const;
  std::string column_text(int index) const;
  bool column_is_null(int index) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class Database {
 public:
  // Opens (creating when `create`) with a busy time-out of 2 seconds, autocommit.
  // `held`: created when missing, in exclusive locking mode from the start, through the VFS of
  // held_vfs.h (no shared memory; safe on drives that refuse ftruncate); for a database one
  // connection keeps to itself for its whole life, on the Clean folder's drive.
  // `read_only_uri` makes the name a "file:" URI (read-only opening of other folders' databases).
  enum class Mode { create, held, read_only_uri };
  explicit Database(const std::string& name, Mode mode = Mode::create, int busy_ms = 2000);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void exec(const std::string& sql);
  Statement prepare(const std::string& sql);
  std::int64_t scalar(const std::string& sql);
  // Closes now; throws if SQLite refuses. Safe to call twice.
  void close();
  // A statement run just before the connection closes, however it closes (errors ignored).
  void run_before_closing(std::string sql) { before_closing_ = std::move(sql); }
  sqlite3* handle() { return db_; }

 private:
  void run_closing_statement();
  sqlite3* db_ = nullptr;
  std::string before_closing_;
};

[[noreturn]] void throw_sqlite(sqlite3* db, int code);

// Moves a database file and its companions ("-wal", "-shm", "-journal") aside to
// "<name>.damaged-<tag>" (and "-<tag>-2" ... when taken): a name that does not end in ".sqlite",
// so a backup copies it as a plain file. Never deletes. Gives the new name of the database.
std::filesystem::path set_aside(const std::filesystem::path& database, const std::string& tag);

// SQLite's online backup: every page of `from` into `to`, in one step, so that `to` holds a
// consistent picture of `from` as one read transaction saw it. SqliteError when it fails.
void copy_database(Database& from, Database& to);

// The first line of `PRAGMA integrity_check`: "ok" when SQLite found no damage (which shows only
// that it failed to detect any), else the first damage it found, or the error that stopped the
// check itself.
std::string integrity_verdict(Database& db);

// A file name as an SQLite "file:" URI with `query` appended ("mode=ro").
std::string sqlite_uri(const std::filesystem::path& path, const std::string& query);

}  // namespace sortwell
