// The fingerprint memory ("Reports/fingerprint_cache.sqlite"): for each source file already
// read, its size, modification time, change time and fingerprint, so a later run need not read
// an unchanged file again. Held exclusively for a whole run, which also keeps two runs off one
// Clean folder. Writes are batched (500 rows or 5 seconds).
//
// What a match proves: the same path (its raw bytes), with the same size, modification time and
// change time as when it was read. The change time is what makes this strong: an editor or a
// camera can put a file's modification time back, but nothing a user runs can set its change
// time, and rewriting the contents always moves it. It proves nothing about the bytes
// themselves; every copy made from a remembered fingerprint is still read back and compared.
//
// The memory is a cache: a damaged file is set aside (renamed, never deleted) and a new memory
// started, at opening or whenever a statement meets the damage, and the run goes on reading
// files. One per run, on its worker thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fingerprint.h"
#include "platform/platform.h"
#include "store/path_key.h"
#include "store/sqlite.h"

namespace sortwell {

inline constexpr const char* CACHE_NAME = "fingerprint_cache.sqlite";

class FingerprintMemory {
 public:
  static constexpr std::size_t BATCH_ROWS = 500;
  static constexpr double BATCH_SECONDS = 5.0;

  using Notify = std::function<void(const std::string&)>;

  // Opens the memory at `path` and holds it exclusively. RunAborted(IN_USE_MESSAGE) when
  // another run holds it. A damaged memory is set aside under a name ending in `aside_tag`
  // (the run id), and `notify` says where.
  FingerprintMemory(const std::filesystem::path& path, bool use_saved,
                    std::string aside_tag = "earlier", Notify notify = nullptr);
  ~FingerprintMemory();

  std::optional<Fingerprint> lookup(const PathKey& key, std::uint64_t size, std::int64_t mtime_ns,
                                    std::int64_t ctime_ns);
  void forget(const PathKey& key);
  void remember(const PathKey& key, const FileStatus& status, const Fingerprint& found);
  void flush();
  // Flushes and closes the connection; RunAborted when the memory cannot be written.
  void close();

  Database& database() { return *db_; }

 private:
  struct Row {
    PathKey key;
    std::int64_t mtime_ns;
    std::int64_t ctime_ns;
    Fingerprint found;
  };
  void open();
  void prepare();
  void start_again(const std::string& why);
  // Runs `step` on the connection; damage starts a new memory (and gives false), any other
  // database error ends the run with the memory's own words.
  template <typename Step>
  bool guarded(const Step& step);
  void write_pending();
  // Lookups share one read transaction until the next write: a transaction of its own for each
  // would check the file on the drive every time, and no other connection can change it while
  // this one holds it.
  void end_reading();

  std::filesystem::path path_;
  bool use_saved_;
  std::string aside_tag_;
  Notify notify_;
  std::unique_ptr<Database> db_;
  std::optional<Statement> lookup_;
  std::optional<Statement> insert_;
  std::optional<Statement> delete_;
  std::vector<Row> pending_;
  double last_;
  bool reading_ = false;
};

}  // namespace sortwell
