/*
 * Runs every read and write on a Clean folder's `kept`, `pending`, `review` and `reserved` tables
 * through one Database connection. Statements used per file are prepared in the constructor; rarer
 * ones are prepared on first use by `lazy` and held in optional members. Writes call `batch_one`
 * first, which opens a transaction when none is open, and most then call `maybe_commit`, so writes
 * share one transaction until row count, age or `commit` ends it. `will_place` joins the batch but
 * never commits, leaving that to the caller. The two free functions read an index file through a
 * read-only connection of their own.
 */
#include "store/kept_table.h"

#include "base/clock.h"

namespace sortwell {

namespace fs = std::filesystem;

namespace {

// This order fixes the bind positions of `register_` (1 sha256 ... 7 kept_mtime_ns) and the column
// indexes `find` reads (0 ... 6).
constexpr const char* KEPT_COLUMNS =
    "sha256, size, source, destination, checked_run, kept_size, kept_mtime_ns";

}  // namespace

KeptTable::KeptTable(Database& db)
    : db_(db),
      find_(db.prepare(std::string("SELECT ") + KEPT_COLUMNS + " FROM kept WHERE sha256 = ?")),
      register_(db.prepare(std::string("INSERT OR REPLACE INTO kept (") + KEPT_COLUMNS +
                           ") VALUES (?, ?, ?, ?, ?, ?, ?)")),
      mark_(db.prepare("UPDATE kept SET checked_run = ?, kept_size = ?, kept_mtime_ns = ? "
                       "WHERE sha256 = ?")),
      stale_(db.prepare("DELETE FROM kept WHERE destination = ? AND sha256 != ?")),
      pend_(db.prepare("INSERT OR REPLACE INTO pending (sha256, size, source, destination, "
                       "run_id) VALUES (?, ?, ?, ?, ?)")),
      unpend_(db.prepare("DELETE FROM pending WHERE sha256 = ?")) {}

// Prepares only on the first call; later calls ignore `sql` and return the statement prepared
// then.
Statement& KeptTable::lazy(std::optional<Statement>& statement, const char* sql) {
  if (!statement) statement.emplace(db_.prepare(sql));
  return *statement;
}

std::optional<KeptRow> KeptTable::find(const std::string& sha256) {
  find_.bind(1, sha256);
  std::optional<KeptRow> row;
  // Only the first matching row is read, and the reset below lets the same statement be bound
  // again on the next call.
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

bool KeptTable::is_listed_at(const std::string& stored, const std::optional<std::string>& also) {
  Statement& listed = lazy(listed_, "SELECT 1 FROM kept WHERE destination IN (?, ?) LIMIT 1");
  // With `also` absent both placeholders get `stored`, so the IN list matches that one text only.
  listed.bind(1, stored).bind(2, also.value_or(stored));
  bool found = listed.step();
  listed.reset();
  return found;
}

KeptTotals KeptTable::totals() {
  // Prepared anew on each call; count(*) always yields one row, and coalesce makes `bytes` 0 on an
  // empty table.
  Statement totals = db_.prepare("SELECT count(*), coalesce(sum(size), 0) FROM kept");
  KeptTotals out;
  if (totals.step()) {
    out.files = static_cast<std::uint64_t>(totals.column_int(0));
    out.bytes = static_cast<std::uint64_t>(totals.column_int(1));
  }
  return out;
}

std::vector<PagedRow> KeptTable::page_after(std::int64_t after, int limit) {
  Statement& page = lazy(page_,
                         "SELECT rowid, sha256, size, destination FROM kept WHERE rowid > ? "
                         "ORDER BY rowid LIMIT ?");
  std::vector<PagedRow> rows;
  // Example: after 0 and limit 2 gives the rows with the two lowest row ids; the caller passes the
  // last id it got as the next `after`.
  page.bind(1, after).bind(2, std::int64_t{limit});
  while (page.step())
    rows.push_back({page.column_int(0), page.column_text(1),
                    static_cast<std::uint64_t>(page.column_int(2)), page.column_text(3)});
  page.reset();
  return rows;
}

void KeptTable::each_place(
    const std::function<void(const std::string&, const std::string&, std::uint64_t)>& visit) {
  Statement rows = db_.prepare("SELECT sha256, destination, size FROM kept");
  // Unlike `page_after`, each row goes to `visit` while this select is still stepping.
  while (rows.step())
    visit(rows.column_text(0), rows.column_text(1), static_cast<std::uint64_t>(rows.column_int(2)));
}

void KeptTable::register_kept(const std::string& sha, std::uint64_t size,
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
  // The write joins the open batch or begins one; `maybe_commit` may then commit it with this row.
  batch_one();
  register_.run();
  maybe_commit();
}

void KeptTable::will_place(const std::string& sha, std::uint64_t size,
                           const std::string& source_text, const std::string& target_text,
                           const std::string& run_id) {
  batch_one();
  pend_.bind(1, sha)
      .bind(2, static_cast<std::int64_t>(size))
      .bind(3, source_text)
      .bind(4, target_text)
      .bind(5, run_id);
  // No `maybe_commit` here: the row stays in the open transaction until the caller commits, as the
  // header requires.
  pend_.run();
}

void KeptTable::placed(const std::string& sha, std::uint64_t size, const std::string& source_text,
                       const std::string& target_text, const std::string& run_id,
                       std::int64_t kept_size, std::int64_t kept_mtime_ns) {
  // The `pending` row written by `will_place` is left as it is; `not_placed` or `confirm_placed`
  // removes it.
  batch_one();
  // A row that names this place for other contents describes a file that is no longer there.
  stale_.bind(1, target_text).bind(2, sha);
  stale_.run();
  // Example: a row of sha A at "Photos/2019/2019-05/IMG_1.JPG" is deleted above when sha B is
  // placed there, then B's row is written with its size and time always set.
  register_.bind(1, sha)
      .bind(2, static_cast<std::int64_t>(size))
      .bind(3, source_text)
      .bind(4, target_text)
      .bind(5, run_id)
      .bind(6, std::optional<std::int64_t>(kept_size))
      .bind(7, std::optional<std::int64_t>(kept_mtime_ns));
  register_.run();
  maybe_commit();
}

// Same statement as `confirm_placed`; the two differ only in when the caller may call them.
void KeptTable::not_placed(const std::string& sha) {
  batch_one();
  unpend_.bind(1, sha);
  unpend_.run();
  maybe_commit();
}

void KeptTable::confirm_placed(const std::string& sha) {
  batch_one();
  unpend_.bind(1, sha);
  unpend_.run();
  maybe_commit();
}

void KeptTable::mark_checked(const std::string& sha, const std::string& run_id,
                             std::int64_t kept_size, std::int64_t kept_mtime_ns) {
  batch_one();
  // Matched by sha256 alone; when no row has it, nothing changes.
  mark_.bind(1, run_id).bind(2, kept_size).bind(3, kept_mtime_ns).bind(4, sha);
  mark_.run();
  maybe_commit();
}

void KeptTable::set_verified(std::int64_t id, std::optional<std::int64_t> kept_size,
                             std::optional<std::int64_t> kept_mtime_ns) {
  Statement& update =
      lazy(verified_, "UPDATE kept SET kept_size = ?, kept_mtime_ns = ? WHERE rowid = ?");
  batch_one();
  update.bind(1, kept_size).bind(2, kept_mtime_ns).bind(3, id);
  update.run();
  maybe_commit();
}

void KeptTable::batch_one() {
  // The batch's age is measured from the BEGIN, that is from its first write.
  if (batched_ == 0) {
    db_.exec("BEGIN");
    batch_started_ = monotonic_seconds();
  }
  ++batched_;
}

void KeptTable::maybe_commit() {
  // Example: the 500th write commits; so does a third write made more than 5 s after BEGIN. The
  // check runs only on a write, so an idle batch stays open until the next write or `commit`.
  if (batched_ >= BATCH_ROWS || monotonic_seconds() - batch_started_ > BATCH_SECONDS) commit();
}

void KeptTable::commit() {
  // Nothing batched means no transaction is open, so COMMIT would fail; returning keeps the call
  // harmless at any time.
  if (batched_ == 0) return;
  batched_ = 0;
  db_.exec("COMMIT");
}

std::optional<ReviewCopy> KeptTable::review_copy_of(const PathKey& source) {
  Statement& find = lazy(review_find_, "SELECT size, mtime_ns, place FROM review WHERE source = ?");
  // `bind_key` binds raw keys as blobs; SQLite never finds a blob equal to text, so a source
  // matches only a key stored the same way.
  bind_key(find, 1, source);
  std::optional<ReviewCopy> found;
  if (find.step())
    found = ReviewCopy{static_cast<std::uint64_t>(find.column_int(0)), find.column_int(1),
                       find.column_text(2)};
  find.reset();
  return found;
}

void KeptTable::remember_review_copy(const PathKey& source, std::uint64_t size,
                                     std::int64_t mtime_ns, const std::string& place) {
  Statement& keep = lazy(review_keep_,
                         "INSERT OR REPLACE INTO review (source, size, mtime_ns, sha256, place) "
                         "VALUES (?, ?, ?, NULL, ?)");
  batch_one();
  bind_key(keep, 1, source)
      .bind(2, static_cast<std::int64_t>(size))
      .bind(3, mtime_ns)
      .bind(4, place);
  keep.run();
  maybe_commit();
}

bool KeptTable::is_reserved(const std::string& key) {
  Statement& reserved = lazy(reserved_, "SELECT 1 FROM reserved WHERE name = ?");
  reserved.bind(1, key);
  bool found = reserved.step();
  reserved.reset();
  return found;
}

void KeptTable::reserve(const std::string& key) {
  // OR IGNORE makes a second reservation of the same key a no-op rather than an error.
  Statement& reserve = lazy(reserve_, "INSERT OR IGNORE INTO reserved (name) VALUES (?)");
  batch_one();
  reserve.bind(1, key);
  reserve.run();
  maybe_commit();
}

std::vector<VerifiedRow> read_verified_rows(const std::string& uri, int busy_ms) {
  Database db(uri, Database::Mode::read_only_uri, busy_ms);
  // Another folder's database is outside input: no code defined by its schema runs.
  sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  // Both settings are applied before the first query reads the schema's contents.
  db.exec("PRAGMA trusted_schema=OFF");
  std::vector<VerifiedRow> rows;
  Statement select =
      db.prepare("SELECT sha256, size, destination, kept_size, kept_mtime_ns FROM kept");
  while (select.step()) {
    // Example: size 10 with kept_size 10 is kept; kept_size 9, a NULL time or a negative size
    // skips the row.
    if (select.column_is_null(3) || select.column_is_null(4)) continue;
    std::int64_t size = select.column_int(1);
    if (size < 0 || select.column_int(3) != size) continue;
    rows.push_back({select.column_text(0), size, select.column_text(2), select.column_int(4)});
  }
  return rows;
}

std::uint64_t kept_total_of(const fs::path& index) {
  try {
    Database db(sqlite_uri(index, "mode=ro"), Database::Mode::read_only_uri, 1000);
    return static_cast<std::uint64_t>(db.scalar("SELECT COALESCE(SUM(size), 0) FROM kept"));
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace sortwell
