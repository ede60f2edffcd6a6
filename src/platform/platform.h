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

// Never throws: a path that cannot be read has exists == false and error set.
FileStatus link_status(const fs::path& path, std::error_code& error);
FileStatus link_status(const fs::path& path);

// Status of what the path names, following links (a folder given through a link, say).
FileStatus followed_status(const fs::path& path, std::error_code& error);

// Status of the file an open descriptor refers to; throws fs::filesystem_error.
FileStatus descriptor_status(int fd, const fs::path& path_for_errors);

// Sets the access and modification times, in nanoseconds since 1970 UTC.
void set_file_times(const fs::path& path, std::int64_t atime_ns, std::int64_t mtime_ns,
                    std::error_code& error);

// Makes a hard link `target` for `existing`. Never replaces: an existing target gives
// std::errc::file_exists.
void make_hard_link(const fs::path& existing, const fs::path& target, std::error_code& error);

// Renames `from` to `to`, refusing to replace an existing `to` (std::errc::file_exists).
void rename_no_replace(const fs::path& from, const fs::path& to, std::error_code& error);

// Copies the contents of `source` into a new file `target` (which must not exist) in one pass,
// and flushes it to disk. Only the bytes are taken: the new file gets default permissions.
void copy_file_contents(const fs::path& source, const fs::path& target);
class File;
void copy_file_contents(const File& source, const fs::path& target);

// Free bytes for an ordinary user on the drive holding `path`; throws fs::filesystem_error.
std::uint64_t free_space(const fs::path& path);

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
