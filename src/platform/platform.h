// The OS seam. Everything here that differs between Windows, macOS and Linux is either a pure
// function taking the operating system as a parameter (so its Windows and macOS rules are tested
// on Linux) or a thin call into the system, implemented once per OS in platform_<os>.cpp.
// Stateless; safe on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/os.h"
#include "base/path_bytes.h"

namespace sortwell {

namespace fs = std::filesystem;

// On Windows, the "\\?\" or "\\?\UNC\" form that long paths need; elsewhere unchanged.
std::string long_path_text(std::string_view text, Os os = CURRENT_OS);
fs::path long_path(const fs::path& path, Os os = CURRENT_OS);

// Status of a path itself (a link is not followed).
struct FileStatus {
  bool exists = false;
  bool is_link = false;
  bool is_regular = false;
  bool is_folder = false;
  bool is_junction = false;  // Windows only: a directory junction.
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t atime_ns = 0;
  // When the file's status last changed (POSIX ctime): no tool a user runs can set it back,
  // so it moves whenever the contents are rewritten. 0 where the system has none.
  std::int64_t ctime_ns = 0;
  std::uint64_t device = 0;  // the drive (mount) holding it
};

// Whether two statuses show one version of a file: same size, modification and change time.
inline bool same_version(const FileStatus& a, const FileStatus& b) {
  return a.size == b.size && a.mtime_ns == b.mtime_ns && a.ctime_ns == b.ctime_ns;
}

// Never throws: a path that cannot be read has exists == false and error set.
FileStatus link_status(const fs::path& path, std::error_code& error);
FileStatus link_status(const fs::path& path);

// Status of what the path names, following links (a folder given through a link, say).
FileStatus followed_status(const fs::path& path, std::error_code& error);

// Status of the file an open descriptor (a HANDLE on Windows) refers to; throws
// fs::filesystem_error.
#if defined(_WIN32)
FileStatus descriptor_status(void* handle, const fs::path& path_for_errors);
#else
FileStatus descriptor_status(int fd, const fs::path& path_for_errors);
#endif

// Sets the access and modification times, in nanoseconds since 1970 UTC.
void set_file_times(const fs::path& path, std::int64_t atime_ns, std::int64_t mtime_ns,
                    std::error_code& error);

// Makes a hard link `target` for `existing`. Never replaces: an existing target gives
// std::errc::file_exists.
void make_hard_link(const fs::path& existing, const fs::path& target, std::error_code& error);

// Renames `from` to `to`, refusing to replace an existing `to` (std::errc::file_exists).
void rename_no_replace(const fs::path& from, const fs::path& to, std::error_code& error);

// Whether a file can be renamed while it is open. POSIX systems rename it under whoever holds
// it; Windows refuses while any handle to it is open without delete sharing (SQLite's are not),
// this program's own included.
bool renames_open_files();

// Makes a new folder in the system's temporary folder, named `prefix` and some random letters,
// that only this user may enter. Throws fs::filesystem_error.
fs::path make_temporary_folder(std::string_view prefix);

// Copies the contents of `source` into a new file `target` (which must not exist) in one pass.
// Only the bytes are taken: the new file gets default permissions. The copy is not forced to the
// drive here (File::write_out, sync_drive).
void copy_file_contents(const fs::path& source, const fs::path& target);
class File;
void copy_file_contents(const File& source, const fs::path& target);

// The least room that must stay free on a drive the program writes to (500 MiB): the copy run's
// margin, and the backup's, per file and in its room check.
constexpr std::uint64_t FREE_SPACE_MARGIN = 524'288'000;

// Whether a file can be made in the folder: one of a unique name is made and removed again.
// Gives the error when it cannot.
std::error_code write_probe(const fs::path& folder);

// Free bytes for an ordinary user on the drive holding `path`; throws fs::filesystem_error.
std::uint64_t free_space(const fs::path& path);

// Whether the drive holding `path` says how big it is. Some drives served by a program (FUSE:
// fusefat for one) give a size of 0 and so 0 bytes free whatever they hold; for those
// free_space means nothing, and a full drive shows only when a write fails. True when the drive
// cannot be asked: free_space then throws its error.
bool tells_free_space(const fs::path& path);

// The allocation unit that the drive holding `folder` reports, in bytes: statvfs's fragment
// size, or its block size when that is 0; on Windows the cluster size (`windows_cluster_size`).
// 0 when the drive will not tell. Callers apply their own fallback and bounds.
std::uint64_t reported_allocation_unit(const fs::path& folder);

// FAT32 keeps a file's size in 32 bits.
constexpr std::uint64_t FAT_LARGEST_FILE = 0xFFFFFFFFull;

// What the file system holding `folder` cannot store: its name for people ("FAT32") and the
// largest file it holds. Both absent for file systems without such a limit, and when the drive
// cannot be asked (statfs's f_type on Linux, f_fstypename on macOS, GetVolumeInformationW on
// Windows).
struct DriveLimit {
  std::optional<std::string> format;
  std::optional<std::uint64_t> largest_file;
};
DriveLimit drive_limit(const fs::path& folder);

// The step in which the drive holding `folder` (or, while it is not made yet, its nearest folder
// that is) keeps modification times: 2 s on FAT, 10 ms on exFAT, 100 ns on NTFS, 1 s on HFS+,
// 1 ns on the drives that keep nanoseconds. A time set on a file there reads back rounded to it,
// at once or only once the driver has let the file go, so two readings of one file's time are
// the same time when they differ by no more than this (`same_time`). 2 s where the drive cannot
// be told apart (FUSE: exFAT and NTFS served by a program look alike) or asked.
std::int64_t time_unit_ns(const fs::path& folder);
constexpr std::int64_t FAT_TIME_UNIT_NS = 2'000'000'000;
inline bool same_time(std::int64_t a, std::int64_t b, std::int64_t unit_ns) {
  return (a > b ? a - b : b - a) <= unit_ns;
}

// Whether two names that differ only in letter case are one name on the drive holding `folder`
// (or, while `folder` is not made yet, its nearest folder that is), as Windows takes them: the
// names of a Clean folder are kept apart by their folded form there. True on FAT, exFAT and NTFS
// drives even where the Linux driver would store both names (a Clean folder filled from Linux must
// open on Windows), and on any drive that cannot be told apart from them (a FUSE drive, whose
// mount table need not name its program; a network share); false only where the drive is known
// to keep both (Linux's own file systems, a case-sensitive macOS volume). Asked of the drive
// (statfs's f_type on Linux, pathconf on macOS), never guessed from the system; always true on
// Windows, whose own calls fold case on every drive.
bool names_fold_case(const fs::path& folder);

// The root of the Windows drive that a path lies on (E:\ for a drive letter, \\server\share\ for
// a network share) from its plain or long form; empty when the text names no drive. Pure, so it
// is tested everywhere.
std::string windows_drive_root(std::string_view text);

#if defined(_WIN32)
// Sectors per cluster times bytes per sector of the drive holding `folder` (GetDiskFreeSpaceW on
// its root), or 0 when that fails.
std::uint64_t windows_cluster_size(const fs::path& folder);
#endif

// Clears every file flag (the macOS "Locked" flag and its kin); ignores failures.
void clear_file_flags(const fs::path& path);

// Size of the path itself (links not followed); 0 on any error.
std::uint64_t file_size(const fs::path& path);

// Whether a path given as text is absolute by the rules of `os` (for stored index locations).
bool is_absolute_text(const std::string& text, Os os = CURRENT_OS);

// The file of the running program itself (/proc/self/exe on Linux), so a job can start the
// same program again in one of its hidden helper modes. Throws fs::filesystem_error.
fs::path own_program_path();

}  // namespace sortwell
