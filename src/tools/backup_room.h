// The arithmetic of drive space for backups: what the files to copy occupy once each file and
// folder is rounded up to the drive's allocation unit, the room that must stay free besides, the
// Clean folder's size by its index, and the text that tells the user before a backup starts.
// Plain calculations and read-only queries: nothing here changes a file. `backup_room_text` and
// `index_total` run on the window's thread before a backup; the rest on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sortwell {

// The allocation unit used when the drive will not tell, and the bounds it is held within.
constexpr std::uint64_t FALLBACK_UNIT = 131'072;
constexpr std::uint64_t SMALLEST_UNIT = 512;
constexpr std::uint64_t LARGEST_UNIT = 1'048'576;

// The path itself when it is an existing folder, else its nearest ancestor that is one; the root
// when none is. Free space and the allocation unit are asked of this folder, since the backup
// folder may not exist yet.
std::filesystem::path existing_part(const std::filesystem::path& path);

// A unit the drive reported (0: it would not tell) with the fallback and the bounds applied.
std::uint64_t allocation_unit_from(std::uint64_t reported);
// The allocation unit of the drive holding `folder` (which exists): 512 to 1,048,576 bytes.
std::uint64_t allocation_unit(const std::filesystem::path& folder);

// Bytes that files of these sizes, in `folders` folders, occupy: each size rounded up to a whole
// number of units (0 bytes adds nothing) and one unit per folder.
std::uint64_t room_needed(const std::vector<std::uint64_t>& sizes, std::uint64_t folders,
                          std::uint64_t unit);

// Bytes that must stay free on top of `needed`: FREE_SPACE_MARGIN, or 1% of `needed` when that
// is more (above about 52.4 GB).
std::uint64_t spare_room(std::uint64_t needed);

// The sum of the sizes the Clean folder's index records, read through a read-only connection
// that waits at most a second for a lock; 0 when the index cannot be read (missing, held by a
// running job, not a database).
std::uint64_t index_total(const std::filesystem::path& destination);

// For the question before a backup: empty when the drive's free space cannot be read, else two
// line breaks, the free space, and (when the index tells the Clean folder's size) its size, the
// drive to buy and, for a first backup on a drive that looks too small, a warning. No line break
// at its end.
std::string backup_room_text(const std::filesystem::path& destination,
                             const std::filesystem::path& backup);

}  // namespace sortwell
