// The `kept` table of a Clean folder's index and the tables a copy run keeps beside it
// (`pending`, `review`, and a dry run's `reserved`): every statement on them, prepared once per
// job, and one batching policy for writes. Who calls: the copy run, the health check, the
// reindex, the backup and inspect, each on its job's thread, through the connection that the
// index file's opener (kept_index.h) gave; the Database must outlive the table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/path_key.h"
#include "store/sqlite.h"

namespace sortwell {

struct KeptRow {
  std::string sha256;
  std::uint64_t size = 0;
  std::string source;
  std::string destination;
  std::optional<std::string> checked_run;
  std::optional<std::int64_t> kept_size;
  std::optional<std::int64_t> kept_mtime_ns;
};

// A troubled file's copy in Review: the source's size and time when it was copied, and where
// the copy lies (stored like a kept file's place).
struct ReviewCopy {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::string place;
};

// One row of a paged read in row-id order.
struct PagedRow {
  std::int64_t id;
  std::string sha256;
  std::uint64_t size;
  std::string destination;
};

// How many rows `kept` holds and the sum of their sizes.
struct KeptTotals {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

// Writes are gathered into one transaction and committed every BATCH_ROWS rows or after
// BATCH_SECONDS, whichever comes first, or by `commit`: a crash loses at most a batch of marks
// that the next job makes again, while a commit per row would cost a sync per file. Where
// copies are about to be placed is committed by the caller before they take their names (a
// kept copy must never outlive a crash unrecorded).
class KeptTable {
 public:
  static constexpr int BATCH_ROWS = 500;
  static constexpr double BATCH_SECONDS = 5.0;

  explicit KeptTable(Database& db);

  std::optional<KeptRow> find(const std::string& sha256);
  // Whether a row names `stored` (or `also`, an older row's full path) as its place.
  bool is_listed_at(const std::string& stored, const std::optional<std::string>& also = {});
  KeptTotals totals();
  // Sum of `size` over `kept`; 0 when empty.
  std::uint64_t total_size() { return totals().bytes; }
  // Up to `limit` rows after row id `after`, fetched whole before any is handled, so that the
  // caller may write to the table between pages.
  std::vector<PagedRow> page_after(std::int64_t after, int limit);
  // Every row's fingerprint, place and size, in the table's order.
  void each_place(
      const std::function<void(const std::string& sha256, const std::string& destination,
                               std::uint64_t size)>& visit);

  // A row known to be kept without a copy of this run: a dry run's reservation, a copy found
  // already in place, a reindexed file. Batched.
  void register_kept(const std::string& sha, std::uint64_t size, const std::string& source_text,
                     const std::string& target_text, const std::string& run_id,
                     std::optional<std::int64_t> kept_size,
                     std::optional<std::int64_t> kept_mtime_ns);

  // A real run's rows come in three steps around placing a copy: `will_place` records where the
  // copy is about to go, and the caller commits it and flushes the drive before the copy takes
  // its name (one commit and one flush for a group of copies); `placed` writes the kept row
  // (committed with the batch), or `not_placed` drops the record; and once the drive has been
  // flushed again after the copy took its name, `confirm_placed` drops its record. A crash or a
  // power cut before the confirmation leaves the record for `settle_pending`, which reads the
  // file back: never a kept row whose file the drive did not keep, nor a kept file without its
  // record.
  void will_place(const std::string& sha, std::uint64_t size, const std::string& source_text,
                  const std::string& target_text, const std::string& run_id);
  void placed(const std::string& sha, std::uint64_t size, const std::string& source_text,
              const std::string& target_text, const std::string& run_id, std::int64_t kept_size,
              std::int64_t kept_mtime_ns);
  void not_placed(const std::string& sha);
  // Call only after a flush of the drive that began after the copy took its name.
  void confirm_placed(const std::string& sha);
  // A kept copy read back in this run: its mark, and its size and time on the drive then.
  void mark_checked(const std::string& sha, const std::string& run_id, std::int64_t kept_size,
                    std::int64_t kept_mtime_ns);
  // The kept copy's size and time as last verified, by row id; absent clears them, so that the
  // next copy run reads the copy again instead of trusting it.
  void set_verified(std::int64_t id, std::optional<std::int64_t> kept_size,
                    std::optional<std::int64_t> kept_mtime_ns);

  // Review copies of troubled files, by the source's path.
  std::optional<ReviewCopy> review_copy_of(const PathKey& source);
  void remember_review_copy(const PathKey& source, std::uint64_t size, std::int64_t mtime_ns,
                            const std::string& place);
  // Dry run only: the `reserved` table.
  bool is_reserved(const std::string& key);
  void reserve(const std::string& key);

  // Commits any batched rows and marks.
  void commit();

 private:
  // Opens the batch transaction when none is open; commits it when it is due.
  void batch_one();
  void maybe_commit();
  Statement& lazy(std::optional<Statement>& statement, const char* sql);

  Database& db_;
  int batched_ = 0;
  double batch_started_ = 0;
  Statement find_;
  Statement register_;
  Statement mark_;
  Statement stale_;
  Statement pend_;
  Statement unpend_;
  std::optional<Statement> listed_;
  std::optional<Statement> page_;
  std::optional<Statement> verified_;
  std::optional<Statement> review_find_;
  std::optional<Statement> review_keep_;
  std::optional<Statement> reserved_;
  std::optional<Statement> reserve_;
};

// The rows of another Clean folder's index whose copy was verified (kept_size and
// kept_mtime_ns set, kept_size equal to size), read through a connection of their own opened
// read-only at `uri`, waiting up to `busy_ms` for a lock. The file is outside input: no code
// defined by its schema runs.
struct VerifiedRow {
  std::string sha256;
  std::int64_t size;
  std::string destination;
  std::int64_t kept_mtime_ns;
};
std::vector<VerifiedRow> read_verified_rows(const std::string& uri, int busy_ms);

// The sum of `size` over the index at `index` (read only); 0 when it cannot be read.
std::uint64_t kept_total_of(const std::filesystem::path& index);

}  // namespace sortwell
