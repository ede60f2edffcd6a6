// Clean folders made by this program and found inside a source (an old copy of a Clean folder
// on another drive): their own index tells each kept file's SHA-256, so an unchanged file need
// not be read again. Their index is opened read-only and never written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "run/helpers.h"

namespace sortwell {

// What an earlier Clean folder's index says of one kept file.
struct CleanRecord {
  std::string sha256;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
};

// Place (relative, "/"-separated, NFC) to record.
using CleanRecords = std::map<std::string, CleanRecord>;

struct EarlierClean {
  std::string prefix;  // the folder's path text followed by the path separator
  std::filesystem::path folder;
  CleanRecords records;
};

std::optional<std::string> kept_relative(const std::string& stored);
CleanRecords earlier_clean_records(const std::filesystem::path& folder);

// (size, "", SHA-256) when an earlier Clean folder's records know the file unchanged.
std::optional<Fingerprint> from_earlier_clean(const std::vector<EarlierClean>& earlier_cleans,
                                              const std::filesystem::path& path,
                                              const FileStatus& status);

}  // namespace sortwell
