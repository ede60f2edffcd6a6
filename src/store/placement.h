// How a file reaches the Clean folder, and a backup: copied to a temporary file in a staging
// folder ("Reports/_unfinished_copies" in a Clean folder), forced to the drive, read back from the
// drive and compared with the original's fingerprint, and only then given its final name: never
// over an existing file in a Clean folder; in one step over the earlier copy in a backup. Troubled files go to "Review"
// unverified. Leftover temporary files of an interrupted run are cleared at the next start.
// Runs on the copy run's worker thread; the Clean folder's lock keeps other runs away.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/names.h"
#include "base/text.h"
#include "platform/digest.h"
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

class StagedFile;

// Verified copies made as a group, so that the drive's round trip is paid once a group rather
// than once a file: each source is copied to a temporary file in the staging folder as the run
// reaches it, its writing to the drive started at once; `verify` then waits until the whole
// group is on the drive, drops it from the cache and reads every copy back from the drive. Only
// a copy of the expected size and SHA-256 is given its name, by `place`. "Verified" proves the
// bytes on the drive were the original's when read back, no more. Copies not placed are removed
// by `clear` and by the destructor; those a crash leaves behind are staging files that the next
// run's start removes. Used on one thread (the copy run's).
class CopyGroup {
 public:
  // A group ends at this many copies or bytes, whichever comes first.
  static constexpr std::size_t MAX_FILES = 256;
  static constexpr std::uint64_t MAX_BYTES = 32 * 1024 * 1024;

  // The staging folder is made when the first copy comes, never with its parents: a drive that
  // has gone must not be made again as folders on the system's own drive.
  explicit CopyGroup(std::filesystem::path temp_folder);
  ~CopyGroup();
  CopyGroup(const CopyGroup&) = delete;
  CopyGroup& operator=(const CopyGroup&) = delete;

  // Copies `source` into a new temporary file of the group; gives the copy's number in it.
  std::size_t add(const File& source, const Fingerprint& expected);
  // The same, for a source whose fingerprint is not known beforehand or may no longer hold: the
  // copy is made from one hashed reading of it (HashingReader), and is verified against the
  // SHA-256 of that reading, which `expected` gives. Throws FileChanged.
  std::size_t add_read(const File& source);
  // Takes `staged` (a file written into this group's staging folder from a stream, and hashed as
  // it was written) as a copy of the group as it is, with the staged file's time: nothing is
  // copied again, and the copy is read back and compared with `expected` like any other.
  std::size_t adopt(StagedFile& staged, const Fingerprint& expected);
  const Fingerprint& expected(std::size_t number) const { return copies_.at(number).expected; }
  std::size_t size() const { return copies_.size(); }
  bool full() const { return copies_.size() >= MAX_FILES || bytes_ >= MAX_BYTES; }
  // Writes the whole group out, drops it from the cache and reads each copy back. For each copy
  // by number: null when it holds the expected bytes, else why not (CopyMismatch, or the error
  // that kept it from being written or read). Throws only Interrupted.
  std::vector<std::exception_ptr> verify();
  // Gives verified copy `number` its name, as `place_file` does, and the source's times again.
  std::filesystem::path place(std::size_t number, const Choose& choose,
                              const BeforePlace& before_place = nullptr);
  // Gives verified copy `number` the name `target`, replacing a file of that name in one step,
  // as `replace_file` does, and the source's times again.
  void replace(std::size_t number, const std::filesystem::path& target);
  // Removes every copy not placed and starts an empty group.
  void clear();

 private:
  struct Copy {
    std::filesystem::path temporary;
    Fingerprint expected;
    std::int64_t atime_ns = 0, mtime_ns = 0;  // the source's, given to the copy
  };
  void keep_times(std::size_t number, const File& source);
  void times_again(std::size_t number, const std::filesystem::path& named);
  // Makes a temporary file of the group, has `write` fill it, starts its writing to the drive.
  std::size_t add_copy(const std::function<Fingerprint(const std::filesystem::path&)>& write);

  std::filesystem::path temp_folder_;
  std::vector<Copy> copies_;
  std::uint64_t bytes_ = 0;
};

// A file written into a staging folder from bytes that come as a stream (an archive's entry),
// MD5 and SHA-256 taken as they come, so that the stream is read once: a dry run or a duplicate
// reads it from here, and a new file's copy is this very file, taken by CopyGroup::adopt. Named
// as the group's copies are, so that what a crash leaves is cleared at the next start. Removed
// by its destructor unless a group took it. One thread.
class StagedFile {
 public:
  // Makes the file in `folder` (the folder itself, without its parents, when it is missing).
  explicit StagedFile(const std::filesystem::path& folder);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  void write(const char* data, std::size_t length);
  // Closes the file and gives what was written; write no more after.
  Fingerprint finish();
  const std::filesystem::path& path() const { return path_; }
  // The path, which the caller now owns.
  std::filesystem::path release();

  // The time its copy is given (the entry's own).
  std::int64_t mtime_ns = 0;

 private:
  std::filesystem::path path_;
  std::optional<NewFile> out_;
  Digest md5_{DigestKind::md5}, sha256_{DigestKind::sha256};
  std::uint64_t size_ = 0;
};

// A group of one: the open source copied, written out, read back and, only when whole, named.
std::filesystem::path verified_copy(const File& source, const std::filesystem::path& temp_folder,
                                    const Fingerprint& expected, const Choose& choose,
                                    const BeforePlace& before_place = nullptr);
// An unverified copy into `folder` under `name` (or the first form of it that `is_taken` says
// is free).
std::filesystem::path review_copy(const std::filesystem::path& source,
                                  const std::filesystem::path& temp_folder,
                                  const std::filesystem::path& folder, const std::string& name,
                                  const std::function<bool(const std::filesystem::path&)>& is_taken);
std::filesystem::path place_file(const std::filesystem::path& temporary, const Choose& choose,
                                 const BeforePlace& before_place = nullptr);
// Renames the checked `temporary` onto `target`, replacing an earlier file in one step. The
// target's folders are made only while the temporary file is still there to show the drive is.
void replace_file(const std::filesystem::path& temporary, const std::filesystem::path& target);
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
