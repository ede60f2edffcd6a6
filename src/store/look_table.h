// The `look` table of the Clean folder's index: one difference hash per photo content, keyed by
// SHA-256, with the picture's stored width and height, so that a photo once decoded for the
// similar-photo finder is never decoded for its hash again, whatever its name or place. Also
// the finder's one read of the `kept` table. Only the finder uses these, on its worker thread,
// through the index connection its frame opened (and locked).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/sqlite.h"

namespace sortwell {

struct LookRow {
  std::string dhash;  // 16 lower-case hex digits as stored; the reader checks them
  std::int64_t width = 0;
  std::int64_t height = 0;
};

class LookTable {
 public:
  // New rows are written in one transaction per LOOK_BATCH rows.
  static constexpr std::size_t LOOK_BATCH = 200;

  explicit LookTable(Database& db);
  std::optional<LookRow> find(const std::string& sha256);
  // Puts the row on the waiting list; the list is written when it holds LOOK_BATCH rows.
  void remember(const std::string& sha256, const LookRow& row);
  // Writes whatever waits.
  void flush();

 private:
  Database& db_;
  Statement find_;
  Statement insert_;
  std::vector<std::pair<std::string, LookRow>> waiting_;
};

struct KeptEntry {
  std::string sha256;
  std::uint64_t size = 0;
  std::string destination;  // as stored: relative to the Clean folder, or an older absolute path
};

// Every row of `kept`, read at once, in the table's stored order.
std::vector<KeptEntry> kept_entries(Database& db);

}  // namespace sortwell
