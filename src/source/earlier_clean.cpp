/*
 * Reuses the SHA-256 that a Clean folder found inside a source already recorded for a file.
 * `earlier_clean_records` reads that folder's index, keying each verified row by its NFC place.
 * `earlier_clean_prefix` gives the path text that the walk's paths inside the folder start with.
 * `from_earlier_clean` strips that prefix and looks the rest up; the stored hash counts only when
 * the size and modification time still match.
 */
#include "source/earlier_clean.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "base/unicode.h"
#include "store/clean_path.h"
#include "store/kept_table.h"
#include "store/sqlite.h"

namespace sortwell {

namespace fs = std::filesystem;

namespace {

// The path as the system names it outside the long-path form ("\\?\", "\\?\UNC\"), which
// SQLite's URI file names do not take.
fs::path plain_path(const fs::path& path) {
  using String = fs::path::string_type;
  const String& text = path.native();
  const String unc = {'\\', '\\', '?', '\\', 'U', 'N', 'C', '\\'};
  const String local = {'\\', '\\', '?', '\\'};
  // The UNC form is tested first because it also begins with the local prefix; "\\?\UNC\srv\share"
  // becomes "\\srv\share".
  if (text.starts_with(unc)) return fs::path(String{'\\', '\\'} + text.substr(unc.size()));
  if (text.starts_with(local)) return fs::path(text.substr(local.size()));
  return path;
}

}  // namespace

CleanRecords earlier_clean_records(const fs::path& folder) {
  CleanRecords records;
  fs::path index;
  try {
    index = fs::weakly_canonical(fs::absolute(plain_path(folder) / "Reports" / INDEX_NAME));
  } catch (const fs::filesystem_error&) {
    // An unresolvable path gives no records, just as an unreadable index does.
    return records;
  }
  for (const char* query : EARLIER_INDEX_QUERIES) {
    std::vector<VerifiedRow> rows;
    try {
      rows = read_verified_rows(sqlite_uri(index, query), EARLIER_INDEX_BUSY_MS);
    } catch (const std::exception&) {
      continue;  // locked, damaged or missing: the next way, or no records
    }
    for (const VerifiedRow& row : rows)
      if (std::optional<std::string> place = CleanPath(row.destination).by_text())
        records[to_nfc(*place)] =
            CleanRecord{row.sha256, static_cast<std::uint64_t>(row.size), row.kept_mtime_ns};
    // The first way that reads stops the loop even with no rows, so the lock-free read is tried
    // only when the locking one threw.
    break;
  }
  return records;
}

std::string earlier_clean_prefix(const fs::path& folder) {
  std::string text = shown(folder);
  // The separator keeps folder "C:\A" from claiming files of "C:\AB".
  if (!text.ends_with(path_separator())) text += path_separator();
  return text;
}

std::optional<Fingerprint> from_earlier_clean(const std::vector<EarlierClean>& earlier_cleans,
                                              const fs::path& path, const FileStatus& status) {
  std::string text = shown(path);
  for (const auto& earlier : earlier_cleans) {
    if (!text.starts_with(earlier.prefix)) continue;
    std::string place = text.substr(earlier.prefix.size());
    // Records are keyed with "/", so backslashes are turned to match.
    if (CURRENT_OS == Os::windows) std::replace(place.begin(), place.end(), '\\', '/');
    auto found = earlier.records.find(to_nfc(place));
    if (found != earlier.records.end() && found->second.size == status.size &&
        found->second.mtime_ns == status.mtime_ns)
      return Fingerprint{status.size, "", found->second.sha256};
    // The first folder holding the file decides, even when another lies inside it.
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace sortwell
