// One file open for reading: the descriptor, the file's status read once when it is opened,
// and reads at an offset that never move a shared position, so a reader thread and the job's
// thread may read the same open file at once. The copy run opens each source file once and
// hands the same File to the fingerprint, the media readers and the copy.
// A File owns its descriptor; it must outlive every FileReader made over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

#include "platform/platform.h"

namespace sortwell {

struct OpenAttempt;

// What the system gives for an open file: a descriptor on POSIX systems, a HANDLE on Windows.
#if defined(_WIN32)
using NativeFile = void*;
#else
using NativeFile = int;
#endif

class File {
 public:
  // Opens `path` for reading, following links; throws fs::filesystem_error "Cannot open file".
  static File open(const fs::path& path);

  // Opens `path` without following a final link; never throws (see OpenAttempt).
  static OpenAttempt open_no_follow(const fs::path& path);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  const fs::path& path() const { return path_; }
  // As read when the file was opened.
  const FileStatus& status() const { return status_; }
  // Read again now; throws fs::filesystem_error "Cannot read file status".
  FileStatus current_status() const;

  // Up to `length` bytes at `offset`; fewer only at the end of the file. Throws
  // fs::filesystem_error "Cannot read file".
  std::size_t read_at(std::int64_t offset, void* buffer, std::size_t length) const;

  // Hints for the system's cache: the file will be read from start to end; and drop what the
  // cache holds of it, so the next read comes from the drive. On Windows, where a cache cannot
  // be emptied, every later read of this File bypasses it instead (FILE_FLAG_NO_BUFFERING).
  void advise_sequential() const;
  void drop_cached() const;
  // The file will be read soon: the system may start reading it now, from the drive when the
  // cache holds none of it, alongside other files asked for the same way.
  void read_soon() const;

  // Writes the file's data out to the drive and waits until it is there (not its name or
  // other metadata: those reach the drive with `sync_drive`). Throws fs::filesystem_error.
  void write_out() const;
  // Starts writing the file's data out to the drive without waiting, so that many files are
  // on their way at once; `write_out` then waits for what is still under way.
  void start_write_out() const;

  NativeFile descriptor() const { return fd_; }

 private:
  File(NativeFile fd, fs::path path);
#if defined(_WIN32)
  NativeFile fd_ = nullptr;
  // Set by drop_cached: a second handle that reads past the system's cache.
  mutable NativeFile uncached_ = nullptr;
#else
  NativeFile fd_ = -1;
#endif
  fs::path path_;
  FileStatus status_;
};

// A new file written from start to end: created where no file is (never over one), written in
// order, then forced to the drive and closed by `finish`. A NewFile that is not finished is
// closed by its destructor; the caller owns the name and removes what it no longer wants.
class NewFile {
 public:
  // Throws fs::filesystem_error "Cannot create file" (std::errc::file_exists when one is there).
  static NewFile create(const fs::path& path);

  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&&) = delete;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();

  // All of `length` bytes, or fs::filesystem_error "Cannot write file".
  void write(const void* data, std::size_t length);
  // fsync, then close; fs::filesystem_error when either fails (a full drive often says so only
  // here).
  void finish();

 private:
  NewFile(NativeFile fd, fs::path path);
#if defined(_WIN32)
  NativeFile fd_ = nullptr;
#else
  NativeFile fd_ = -1;
#endif
  fs::path path_;
};

// Forces a file that is already written to the drive (fsync through a descriptor of its own).
void force_to_drive(const fs::path& path);

// The outcome of opening a path without following a final link. Opening never waits on a pipe
// or a device: the caller looks at status().is_regular before reading.
struct OpenAttempt {
  std::optional<File> file;
  bool is_link = false;   // the path itself is a symbolic link (nothing was opened)
  std::error_code error;  // set when neither a file nor a link was found
};

// Everything written to the drive that holds `path` reaches it; called once at the end of a
// run rather than once per file. Throws fs::filesystem_error.
void sync_drive(const fs::path& path);

}  // namespace sortwell
