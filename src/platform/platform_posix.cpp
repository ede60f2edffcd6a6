// POSIX side of the OS seam (Linux and macOS share it; macOS-only calls are marked).
#include "platform/platform.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <vector>

#if defined(__linux__)
#include <sys/syscall.h>
#endif

namespace sortwell {

namespace {

std::int64_t to_ns(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

FileStatus from_stat(const struct stat& st) {
  FileStatus s;
  s.exists = true;
  s.is_link = S_ISLNK(st.st_mode);
  s.is_regular = S_ISREG(st.st_mode);
  s.is_folder = S_ISDIR(st.st_mode);
  s.size = static_cast<std::uint64_t>(st.st_size);
#if defined(__APPLE__)
  s.mtime_ns = to_ns(st.st_mtimespec);
  s.atime_ns = to_ns(st.st_atimespec);
#else
  s.mtime_ns = to_ns(st.st_mtim);
  s.atime_ns = to_ns(st.st_atim);
#endif
  return s;
}

[[noreturn]] void throw_errno(const char* what, const fs::path& path) {
  throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace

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
  error.clear();
  return from_stat(st);
}

FileStatus link_status(const fs::path& path) {
  std::error_code ignored;
  return link_status(path, ignored);
}

FileStatus descriptor_status(int fd, const fs::path& path_for_errors) {
  struct stat st;
  if (::fstat(fd, &st) != 0) throw_errno("Cannot read file status", path_for_errors);
  return from_stat(st);
}

void set_file_times(const fs::path& path, std::int64_t atime_ns, std::int64_t mtime_ns,
                    std::error_code& error) {
  struct timespec times[2];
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
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    error.assign(errno, std::generic_category());
  else
    error.clear();
}

void make_hard_link(const fs::path& existing, const fs::path& target, std::error_code& error) {
  if (::link(existing.c_str(), target.c_str()) != 0)
    error.assign(errno, std::generic_category());
  else
    error.clear();
}

void rename_no_replace(const fs::path& from, const fs::path& to, std::error_code& error) {
#if defined(__linux__) && defined(SYS_renameat2)
  // RENAME_NOREPLACE makes the check and the rename one step where the file system allows it.
  constexpr unsigned RENAME_NOREPLACE_FLAG = 1;
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                RENAME_NOREPLACE_FLAG) == 0) {
    error.clear();
    return;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    error.assign(errno, std::generic_category());
    return;
  }
#elif defined(__APPLE__)
  if (::renamex_np(from.c_str(), to.c_str(), RENAME_EXCL) == 0) {
    error.clear();
    return;
  }
  if (errno != ENOTSUP) {
    error.assign(errno, std::generic_category());
    return;
  }
#endif
  // File systems without an exclusive rename: check, then rename. The Clean folder's lock
  // keeps other runs from taking the name in between.
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) {
    error = std::make_error_code(std::errc::file_exists);
    return;
  }
  if (::rename(from.c_str(), to.c_str()) != 0)
    error.assign(errno, std::generic_category());
  else
    error.clear();
}

void copy_file_contents(const fs::path& source, const fs::path& target) {
  Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) throw_errno("Cannot open file", source);
  Descriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (out.get() < 0) throw_errno("Cannot create file", target);
#if defined(__linux__)
  ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  bool done = false;
  for (;;) {
    ssize_t n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, 1 << 30, 0);
    if (n == 0) {
      done = true;
      break;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) break;
      throw_errno("Cannot copy file", target);
    }
  }
  if (!done) {
    // Fall back to plain reads and writes from the beginning.
    if (::lseek(in.get(), 0, SEEK_SET) < 0 || ::ftruncate(out.get(), 0) != 0 ||
        ::lseek(out.get(), 0, SEEK_SET) < 0)
      throw_errno("Cannot copy file", target);
#else
  {
#endif
    std::vector<char> buffer(1 << 20);
    for (;;) {
      ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        throw_errno("Cannot read file", source);
      }
      for (ssize_t written = 0; written < n;) {
        ssize_t w = ::write(out.get(), buffer.data() + written, static_cast<size_t>(n - written));
        if (w < 0) {
          if (errno == EINTR) continue;
          throw_errno("Cannot write file", target);
        }
        written += w;
      }
    }
  }
  if (::fsync(out.get()) != 0) throw_errno("Cannot flush file", target);
  if (::close(out.release()) != 0) throw_errno("Cannot close file", target);
}

std::uint64_t free_space(const fs::path& path) {
  struct statvfs st;
  if (::statvfs(path.c_str(), &st) != 0) throw_errno("Cannot read free space", path);
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

void clear_file_flags(const fs::path& path) {
#if defined(__APPLE__)
  ::lchflags(path.c_str(), 0);
#else
  (void)path;  // Linux has no user-settable flags that block deletion by the owner.
#endif
}

}  // namespace sortwell
