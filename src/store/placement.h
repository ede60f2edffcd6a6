// How a file reaches the Clean folder: copied to a temporary file in the staging folder
// ("Reports/_unfinished_copies"), read back and compared with the original's fingerprint, and
// only then given its final name, never over an existing file. Troubled files go to "Review"
// unverified. Leftover temporary files of an interrupted run are cleared at the next start.
// Runs on the copy run's worker thread; the Clean folder's lock keeps other runs away.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "base/clock.h"
#include "base/names.h"
#include "base/text.h"
#include "platform/file.h"
#include "platform/fingerprint.h"
#include "platform/platform.h"

namespace sortwell {

inline constexpr const char* TEMP_FOLDER = "_unfinished_copies";
// Name prefix of the private work folders in which Photos-library databases are read.
inline constexpr const char* LIBRARY_DB_FOLDER = ".photos-database-";

// A name choice: asked for a path each time one is needed (up to five times per placing).
using Choose = std::function<std::filesystem::path()>;

// Told the target just before the temporary file takes that name (the copy run records it in the
// index first, so that a crash between the two leaves a record to settle, never an unknown file).
using BeforePlace = std::function<void(const std::filesystem::path& target)>;

// Contents, then the original's access and modification times (failure to set them ignored).
void copy_contents(const File& source, const std::filesystem::path& target);

// Copies the open source to a temporary file, writes it out to the drive, drops it from the
// cache and reads it back from the drive: only a copy of the expected size and SHA-256 takes a
// name. "Verified" proves the bytes on the drive were the original's when read back, no more.
std::filesystem::path verified_copy(const File& source, const std::filesystem::path& temp_folder,
                                    const Fingerprint& expected, const Choose& choose,
                                    const BeforePlace& before_place = nullptr);
// An unverified copy into `folder` under `name` (or a free form of it).
std::filesystem::path review_copy(const std::filesystem::path& source,
                                  const std::filesystem::path& temp_folder,
                                  const std::filesystem::path& folder, const std::string& name);
std::filesystem::path place_file(const std::filesystem::path& temporary, const Choose& choose,
                                 const BeforePlace& before_place = nullptr);
// Hard link then remove the temporary name; rename where links cannot be made. Throws
// filesystem_error with std::errc::file_exists on a clash.
void link_or_move(const std::filesystem::path& temporary, const std::filesystem::path& target);
bool remove_quietly(const std::filesystem::path& path);

// Whether an index row lists the file at this place in the Clean folder.
using IsListed = std::function<bool(const std::filesystem::path&)>;
// Removes what an interrupted run of this program left: every file in the staging folder, and
// in the top level of the category folders and Review only names of the exact form of our
// unfinished copies that no index row lists. Kept files are never removed. Gives the count.
int remove_leftover_partials(const std::filesystem::path& destination,
                             const std::filesystem::path& temp_folder, const IsListed& is_listed);

}  // namespace sortwell
