// Clean folders made by this program and found inside a source (an old copy of a Clean folder
// on another drive): their own index tells each kept file's SHA-256, size and modification
// time when it was last verified, so a file unchanged since then need not be read again to be
// recognised as a duplicate. Their index is opened read-only (and, when a running job holds it
// locked, without any lock at all) and is never written.
// The copy run reads each folder's records once, when its walk first meets the folder, keeps
// them in its `earlier_cleans` for the whole run, and asks `from_earlier_clean` per file; all
// on the run's worker thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/names.h"
#include "base/text.h"
#include "platform/fingerprint.h"
#include "platform/platform.h"
#include "store/kept_index.h"

namespace sortwell {

// How long the first, locking read of an earlier index waits for another program's lock.
constexpr int EARLIER_INDEX_BUSY_MS = 1000;
// The two ways the earlier index is opened, in order: read-only, then read-only without any
// locking (for an index that a running job holds locked).
inline constexpr const char* EARLIER_INDEX_QUERIES[] = {"mode=ro", "mode=ro&immutable=1"};

// What an earlier Clean folder's index says of one kept file.
struct CleanRecord {
  std::string sha256;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
};

// Place (names from the Clean folder down, joined with "/", in NFC) to record.
using CleanRecords = std::map<std::string, CleanRecord>;

struct EarlierClean {
  std::string prefix;  // the folder's path text followed by the path separator
  std::filesystem::path folder;
  CleanRecords records;
};

// The verified rows of the folder's "Reports" index; empty when it cannot be read either way.
CleanRecords earlier_clean_records(const std::filesystem::path& folder);

// The prefix under which the walk's paths of files inside `folder` begin.
std::string earlier_clean_prefix(const std::filesystem::path& folder);

// (size, "", SHA-256) when the first earlier Clean folder holding the file knows it unchanged
// (same size, same modification time to the nanosecond); absent otherwise.
std::optional<Fingerprint> from_earlier_clean(const std::vector<EarlierClean>& earlier_cleans,
                                              const std::filesystem::path& path,
                                              const FileStatus& status);

}  // namespace sortwell
