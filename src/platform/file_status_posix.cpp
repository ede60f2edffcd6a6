// POSIX side of a file's status and times (Linux and macOS share it): what stat gives, in the
// platform layer's own form, and the times set on a copy.
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/descriptor_posix.h"
#include "platform/stat_status.h"

namespace sortwell {

namespace {

// Whole seconds scaled to nanoseconds plus the fraction: tv_sec 2 and tv_nsec 500 give
// 2'000'000'500.
std::int64_t to_ns(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

// exists is set true because callers pass only a stat that succeeded. is_link can be true only
// when the stat came from lstat, since stat and fstat describe a link's target.
FileStatus status_of_stat(const struct stat& st) {
  FileStatus s;
  s.exists = true;
  s.is_link = S_ISLNK(st.st_mode);
  s.is_regular = S_ISREG(st.st_mode);
  s.is_folder = S_ISDIR(st.st_mode);
  s.size = static_cast<std::uint64_t>(st.st_size);
#if defined(__APPLE__)
  // macOS names the timespec members st_*timespec; other systems name them st_*tim.
  s.mtime_ns = to_ns(st.st_mtimespec);
  s.atime_ns = to_ns(st.st_atimespec);
  s.ctime_ns = to_ns(st.st_ctimespec);
#else
  s.mtime_ns = to_ns(st.st_mtim);
  s.atime_ns = to_ns(st.st_atim);
  s.ctime_ns = to_ns(st.st_ctim);
#endif
  s.device = static_cast<std::uint64_t>(st.st_dev);
  return s;
}

// Any error, a missing path included, gives 0, the same as an empty file; a link gives its own
// size, not its target's.
std::uint64_t file_size(const fs::path& path) {
  std::error_code error;
  FileStatus st = link_status(path, error);
  return error ? 0 : st.size;
}

FileStatus link_status(const fs::path& path, std::error_code& error) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    error.assign(errno, std::generic_category());
    return FileStatus{};
  }
  // Cleared on success, so the caller can reuse one error_code across calls.
  error.clear();
  return status_of_stat(st);
}

FileStatus followed_status(const fs::path& path, std::error_code& error) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    error.assign(errno, std::generic_category());
    return FileStatus{};
  }
  error.clear();
  return status_of_stat(st);
}

FileStatus link_status(const fs::path& path) {
  std::error_code ignored;
  return link_status(path, ignored);
}

FileStatus descriptor_status(int fd, const fs::path& path_for_errors) {
  struct stat st;
  if (::fstat(fd, &st) != 0) throw_errno("Cannot read file status", path_for_errors);
  return status_of_stat(st);
}

void set_file_times(const fs::path& path, std::int64_t atime_ns, std::int64_t mtime_ns,
                    std::error_code& error) {
  struct timespec times[2];
  // Integer division truncates toward zero, so -1 ns gives tv_sec 0 and tv_nsec -1, which the loop
  // below turns into tv_sec -1 and tv_nsec 999'999'999.
  times[0].tv_sec = atime_ns / 1'000'000'000;
  times[0].tv_nsec = atime_ns % 1'000'000'000;
  times[1].tv_sec = mtime_ns / 1'000'000'000;
  times[1].tv_nsec = mtime_ns % 1'000'000'000;
  for (auto& t : times) {
    if (t.tv_nsec < 0) {  // times before 1970
      t.tv_nsec += 1'000'000'000;
      t.tv_sec -= 1;
    }
  }
  // AT_SYMLINK_NOFOLLOW sets a link's own times rather than its target's.
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    error.assign(errno, std::generic_category());
  else
    error.clear();
}

}  // namespace sortwell
