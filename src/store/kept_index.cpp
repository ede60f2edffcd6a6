#include "store/kept_index.h"

#include <algorithm>
#include <cctype>

#include "base/clock.h"
#include "base/errors.h"
#include "base/names.h"
#include "base/text.h"
#include "base/unicode.h"
#include "platform/fingerprint.h"
#include "platform/platform.h"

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
constexpr const char* RESERVED_SCHEMA =
    "CREATE TABLE IF NOT EXISTS reserved (name TEXT PRIMARY KEY)";

struct AddedColumn {
  const char* name;
  const char* type;
};
constexpr AddedColumn ADDED_COLUMNS[] = {
    {"checked_run", "TEXT"}, {"kept_size", "INTEGER"}, {"kept_mtime_ns", "INTEGER"}};

constexpr int MAX_NUMBERED_CANDIDATE = 100;

// Candidate `n` (0-based) of the free-name order: name, name_2 ... name_100, name_<uuid>;
// absent past the last.
std::optional<std::string> candidate(const std::string& filename, int n) {
  if (n == 0) return filename;
  if (n > MAX_NUMBERED_CANDIDATE) return std::nullopt;
  std::string suffix = n < MAX_NUMBERED_CANDIDATE ? std::to_string(n + 1) : uuid_hex();
  return stem_of(filename) + "_" + suffix + extension_of(filename);
}

}  // namespace

std::unique_ptr<Database> connect(const fs::path& path) {
  return std::make_unique<Database>(path.string());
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
}

bool in_use_error(const std::exception& error) {
  std::string text = lower_ascii(error.what());
  return text.find("locked") != std::string::npos || text.find("busy") != std::string::npos;
}

std::unique_ptr<Database> open_real_index(const fs::path& index_path) {
  std::unique_ptr<Database> db;
  try {
    db = connect(index_path);
    db->exec("PRAGMA locking_mode=EXCLUSIVE");
    db->exec("BEGIN EXCLUSIVE");
    prepare_schema(*db);
    db->exec("PRAGMA user_version=" + std::to_string(SCHEMA_VERSION));
    db->exec("COMMIT");
    return db;
  } catch (const SqliteError& error) {
    db.reset();
    if (in_use_error(error)) throw RunAborted(IN_USE_MESSAGE);
    throw;
  }
}

std::unique_ptr<Database> open_dry_run_index(const fs::path& index_path,
                                             const fs::path& temp_folder) {
  auto copy = connect(temp_folder / "dry_run.sqlite");
  if (exists_no_follow(index_path)) {
    try {
      // One read of the catalogue: it fails at once while a real run holds the index.
      auto connection = connect(index_path);
      Database& real = *connection;
      real.scalar("SELECT count(*) FROM sqlite_master");
      sqlite3_backup* backup = sqlite3_backup_init(copy->handle(), "main", real.handle(), "main");
      if (!backup) throw_sqlite(copy->handle(), sqlite3_errcode(copy->handle()));
      int rc = sqlite3_backup_step(backup, -1);
      sqlite3_backup_finish(backup);
      if (rc != SQLITE_DONE) throw SqliteError(rc & 0xff, sqlite3_errstr(rc));
    } catch (const SqliteError& error) {
      if (in_use_error(error)) {
        copy.reset();
        throw RunAborted(IN_USE_MESSAGE);
      }
      throw;
    }
  }
  // A private copy thrown away at the end of the run: it needs no journal and no syncs.
  copy->exec("PRAGMA locking_mode=EXCLUSIVE");
  copy->exec("PRAGMA journal_mode=MEMORY");
  copy->exec("PRAGMA synchronous=OFF");
  prepare_schema(*copy);
  copy->exec(RESERVED_SCHEMA);
  return copy;
}

std::string stored_location(const fs::path& destination_io, const fs::path& target) {
  fs::path base = destination_io.lexically_normal();
  fs::path relative = target.lexically_normal().lexically_relative(base);
  bool inside = !relative.empty() && *relative.begin() != ".." && relative.is_relative();
  if (!inside) return shown(target);
  std::string text;
  for (const auto& part : relative) {
    if (!text.empty()) text += '/';
    text += part.native();
  }
  return readable_utf8(text);
}

fs::path resolve_kept(const fs::path& destination_io, const std::string& stored) {
  if (!is_absolute_text(stored)) return destination_io / fs::path(stored);
  fs::path absolute(stored);
  std::vector<fs::path> parts(absolute.begin(), absolute.end());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string name = parts[i].string();
    bool known = name == "Review";
    for (const char* folder : CATEGORY_FOLDERS) known = known || name == folder;
    if (!known) continue;
    fs::path moved = destination_io;
    for (std::size_t j = i; j < parts.size(); ++j) moved /= parts[j];
    if (exists_no_follow(moved)) return moved;
    break;
  }
  return long_path(absolute);
}

KeptIndex::KeptIndex(Database& db)
    : db_(db),
      find_(db.prepare("SELECT sha256, size, source, destination, checked_run, kept_size, "
                       "kept_mtime_ns FROM kept WHERE sha256 = ?")),
      register_(db.prepare("INSERT OR REPLACE INTO kept (sha256, size, source, destination, "
                           "checked_run, kept_size, kept_mtime_ns) VALUES (?, ?, ?, ?, ?, ?, ?)")),
      mark_(db.prepare("UPDATE kept SET checked_run = ?, kept_size = ?, kept_mtime_ns = ? "
                       "WHERE sha256 = ?")) {}

std::optional<KeptRow> KeptIndex::find(const std::string& sha256) {
  find_.bind(1, sha256);
  std::optional<KeptRow> row;
  if (find_.step()) {
    row = KeptRow{};
    row->sha256 = find_.column_text(0);
    row->size = static_cast<std::uint64_t>(find_.column_int(1));
    row->source = find_.column_text(2);
    row->destination = find_.column_text(3);
    if (!find_.column_is_null(4)) row->checked_run = find_.column_text(4);
    if (!find_.column_is_null(5)) row->kept_size = find_.column_int(5);
    if (!find_.column_is_null(6)) row->kept_mtime_ns = find_.column_int(6);
  }
  find_.reset();
  return row;
}

void KeptIndex::register_kept(const std::string& sha, std::uint64_t size,
                              const std::string& source_text, const std::string& target_text,
                              const std::string& run_id, std::optional<std::int64_t> kept_size,
                              std::optional<std::int64_t> kept_mtime_ns) {
  register_.bind(1, sha)
      .bind(2, static_cast<std::int64_t>(size))
      .bind(3, source_text)
      .bind(4, target_text)
      .bind(5, run_id)
      .bind(6, kept_size)
      .bind(7, kept_mtime_ns);
  register_.run();
  commit();
}

void KeptIndex::mark_checked(const std::string& sha, const std::string& run_id,
                             std::int64_t kept_size, std::int64_t kept_mtime_ns) {
  if (batched_ == 0) {
    db_.exec("BEGIN");
    batch_started_ = monotonic_seconds();
  }
  ++batched_;
  mark_.bind(1, run_id).bind(2, kept_size).bind(3, kept_mtime_ns).bind(4, sha);
  mark_.run();
  if (batched_ >= MARK_BATCH || monotonic_seconds() - batch_started_ > MARK_SECONDS) commit();
}

void KeptIndex::commit() {
  if (batched_ == 0) return;
  batched_ = 0;
  db_.exec("COMMIT");
}

bool KeptIndex::is_reserved(const std::string& key) {
  if (!reserved_) reserved_.emplace(db_.prepare("SELECT 1 FROM reserved WHERE name = ?"));
  reserved_->bind(1, key);
  bool found = reserved_->step();
  reserved_->reset();
  return found;
}

void KeptIndex::reserve(const std::string& key) {
  if (!reserve_) reserve_.emplace(db_.prepare("INSERT OR IGNORE INTO reserved (name) VALUES (?)"));
  reserve_->bind(1, key);
  reserve_->run();
}

std::uint64_t KeptIndex::total_size() {
  return static_cast<std::uint64_t>(db_.scalar("SELECT COALESCE(SUM(size), 0) FROM kept"));
}

std::string name_key(const fs::path& path, Os os) {
  std::string text = shown(path, os);
  if (os == Os::windows) {
    // The platform's case normalisation: lower case, forward slashes turned round.
    text = fold_case(text);
    std::replace(text.begin(), text.end(), '/', '\\');
  } else if (os == Os::macos) {
    text = fold_case(text);
  }
  return text;
}

bool exists_no_follow(const fs::path& path) {
  std::error_code error;
  return link_status(path, error).exists;
}

fs::path available_name(const fs::path& folder, const std::string& filename,
                        const IsTaken& is_taken) {
  for (int n = 0; auto name = candidate(filename, n); ++n) {
    fs::path path = folder / *name;
    if (!is_taken(path)) return path;
  }
  throw std::runtime_error("No free filename found");
}

fs::path available_pair(const fs::path& folder, const std::string& filename,
                        const std::string& partner_suffix, const IsTaken& is_taken) {
  for (int n = 0; auto name = candidate(filename, n); ++n) {
    fs::path path = folder / *name;
    if (!is_taken(path) && !is_taken(folder / (stem_of(*name) + partner_suffix))) return path;
  }
  throw std::runtime_error("No free filename found");
}

}  // namespace sortwell
