/*
 * Works out drive space for a backup: the room files take once rounded up to the drive's
 * allocation unit, the spare room that must stay free, and the Clean folder's size read from its
 * index. Together these build the text shown before a backup starts. Read errors give an empty
 * text or a zero total instead of throwing.
 */
#include "tools/backup_room.h"

#include <algorithm>

#include "base/text.h"
#include "platform/platform.h"
#include "store/kept_index.h"
#include "store/kept_table.h"
#include "store/sqlite.h"

namespace sortwell {

namespace fs = std::filesystem;

fs::path existing_part(const fs::path& path) {
  fs::path at = path;
  for (;;) {
    std::error_code error;
    FileStatus status = followed_status(at, error);
    // Stops at an existing folder, or at the root or an empty parent, so the climb always ends.
    if ((!error && status.is_folder) || at.parent_path() == at || at.parent_path().empty())
      return at;
    at = at.parent_path();
  }
}

std::uint64_t allocation_unit_from(std::uint64_t reported) {
  if (reported == 0) reported = FALLBACK_UNIT;
  return std::clamp(reported, SMALLEST_UNIT, LARGEST_UNIT);
}

std::uint64_t allocation_unit(const fs::path& folder) {
  return allocation_unit_from(reported_allocation_unit(folder));
}

std::uint64_t room_needed(const std::vector<std::uint64_t>& sizes, std::uint64_t folders,
                          std::uint64_t unit) {
  std::uint64_t total = folders * unit;
  // A ceiling to whole units: with a unit of 4,096, a size of 5,000 takes 8,192 bytes and 4,096
  // takes 4,096.
  for (std::uint64_t size : sizes) total += (size / unit + (size % unit != 0)) * unit;
  return total;
}

std::uint64_t spare_room(std::uint64_t needed) {
  // For 200 GB needed, 1% is 2 GB, which is kept spare when that is more than FREE_SPACE_MARGIN.
  return std::max(FREE_SPACE_MARGIN, needed / 100);
}

std::uint64_t index_total(const fs::path& destination) {
  try {
    fs::path index = fs::weakly_canonical(fs::absolute(destination / "Reports" / INDEX_NAME));
    return kept_total_of(long_path(index));
  } catch (const std::exception&) {
    // Any failure (missing index, locked, not a database) gives 0, which leaves the size lines out
    // of the text.
    return 0;
  }
}

std::string backup_room_text(const fs::path& destination, const fs::path& backup) {
  std::uint64_t free = 0;
  try {
    free = free_space(existing_part(long_path(backup)));
  } catch (const std::exception&) {
    return "";
  }
  std::string text = "\n\nFree space on that drive: " + size_text(free) + ".";
  std::uint64_t total = index_total(destination);
  if (total > 0) {
    text += "\nThe Clean folder holds about " + size_text(total) + ". A drive sold as " +
            suggest_drive(total) + " or bigger holds it with room to grow.";
    std::error_code error;
    bool earlier_backup = link_status(long_path(backup / "Reports") / INDEX_NAME, error).exists;
    // The warning is only given for a first backup; with an earlier backup on the drive, the
    // unchanged files need no new room.
    if (!earlier_backup && total + spare_room(total) > free)
      text +=
          "\n\nThat drive looks too small. The backup checks the space before copying anything "
          "and stops if it won't fit.";
  }
  return text;
}

}  // namespace sortwell
