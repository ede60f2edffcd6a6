// The fingerprint memory ("Reports/fingerprint_cache.sqlite"): for each source file already
// read, its size, modification time and fingerprint, so a later run need not read an unchanged
// file again. Held exclusively for a whole run, which also keeps two runs off one Clean folder.
// Writes are batched (500 rows or 5 seconds). One per run, on its worker thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/names.h"
#include "base/text.h"
#include "platform/fingerprint.h"
#include "platform/platform.h"
#include "store/sqlite.h"

namespace sortwell {

inline constexpr const char* CACHE_NAME = "fingerprint_cache.sqlite";

// The open memory, held exclusively; a damaged file is deleted and made anew once.
// RunAborted with IN_USE_MESSAGE when another run holds it.
std::unique_ptr<Database> open_memory(const std::filesystem::path& path);

class FingerprintMemory {
 public:
  static constexpr std::size_t BATCH_ROWS = 500;
  static constexpr double BATCH_SECONDS = 5.0;

  explicit FingerprintMemory(Database& connection, bool use_saved = true);

  std::optional<Fingerprint> lookup(const std::string& key, std::uint64_t size,
                                    std::int64_t mtime_ns);
  void forget(const std::string& key, std::uint64_t size);
  void remember(const std::string& key, std::int64_t mtime_ns, const Fingerprint& found);
  void flush();

  std::uint64_t reused_files = 0;
  std::uint64_t reused_bytes = 0;

 private:
  struct Row {
    std::string key;
    std::int64_t mtime_ns;
    Fingerprint found;
  };
  Database& connection_;
  bool use_saved_;
  std::vector<Row> pending_;
  double last_;
  Statement lookup_;
  Statement insert_;
  Statement delete_;
};

}  // namespace sortwell
