#include "source/earlier_clean.h"

namespace sortwell {

std::optional<std::string> kept_relative(const std::string& stored) { return std::nullopt; }

CleanRecords earlier_clean_records(const std::filesystem::path& folder) { return {}; }

std::optional<Fingerprint> from_earlier_clean(const std::vector<EarlierClean>& earlier_cleans,
                                              const std::filesystem::path& path,
                                              const FileStatus& status) {
  return std::nullopt;
}

}  // namespace sortwell
