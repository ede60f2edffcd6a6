/*
 * Reads `look` rows one at a time and writes new ones in batches: `remember` queues a row in
 * memory and `flush` writes the queue in one transaction. Queued rows are not in the table and
 * `find` does not see them until flushed. On a failed write the transaction is rolled back and the
 * queue is kept for another try.
 */
#include "store/look_table.h"

namespace sortwell {

LookTable::LookTable(Database& db)
    : db_(db),
      find_(db.prepare("SELECT dhash, width, height FROM look WHERE sha256 = ?")),
      insert_(db.prepare("INSERT OR REPLACE INTO look VALUES (?, ?, ?, ?)")) {}

std::optional<LookRow> LookTable::find(const std::string& sha256) {
  find_.bind(1, sha256);
  std::optional<LookRow> row;
  if (find_.step()) row = LookRow{find_.column_text(0), find_.column_int(1), find_.column_int(2)};
  find_.reset();
  return row;
}

void LookTable::remember(const std::string& sha256, const LookRow& row) {
  waiting_.emplace_back(sha256, row);
  if (waiting_.size() >= LOOK_BATCH) flush();
}

void LookTable::flush() {
  if (waiting_.empty()) return;
  db_.exec("BEGIN");
  try {
    for (const auto& [sha256, row] : waiting_) {
      insert_.bind(1, sha256).bind(2, row.dhash).bind(3, row.width).bind(4, row.height);
      insert_.run();
    }
    db_.exec("COMMIT");
  } catch (...) {
    // The statement is reset so the next flush can bind it again; `waiting_` is cleared only after
    // COMMIT.
    insert_.reset();
    try {
      db_.exec("ROLLBACK");
    } catch (const SqliteError&) {
      // The failure that got us here is the one to report.
    }
    throw;
  }
  waiting_.clear();
}

std::vector<KeptEntry> kept_entries(Database& db) {
  std::vector<KeptEntry> entries;
  Statement select = db.prepare("SELECT sha256, size, destination FROM kept");
  while (select.step())
    entries.push_back({select.column_text(0), static_cast<std::uint64_t>(select.column_int(1)),
                       select.column_text(2)});
  return entries;
}

}  // namespace sortwell
