// POSIX side of the OS seam (Linux and macOS share it; macOS-only calls are marked).
#include "platform/platform.h"

#include "platform/drive_watch.h"
#include "platform/file.h"
#include "platform/interrupt.h"
#include "platform/stat_status.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/syscall.h>
#include <sys/vfs.h>
#elif defined(__APPLE__)
#include <sys/mount.h>
#include <sys/param.h>
#endif
#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace sortwell {

namespace {

std::int64_t to_ns(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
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

// Every open for reading goes through here, so a test can count them or make one fail.
int open_for_reading(const fs::path& path, int extra_flags) {
  if (int refused = watch_opening(path)) {
    errno = refused;
    return -1;
  }
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | extra_flags);
}

// Bytes copied per step, between which an immediate stop is looked for.
constexpr std::size_t COPY_STEP = 64 * 1024 * 1024;

}  // namespace

FileStatus status_of_stat(const struct stat& st) {
  FileStatus s;
  s.exists = true;
  s.is_link = S_ISLNK(st.st_mode);
  s.is_regular = S_ISREG(st.st_mode);
  s.is_folder = S_ISDIR(st.st_mode);
  s.size = static_cast<std::uint64_t>(st.st_size);
#if defined(__APPLE__)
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

File::File(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    int error = errno;
    ::close(fd_);
    fd_ = -1;
    throw fs::filesystem_error("Cannot read file status", path_,
                               std::error_code(error, std::generic_category()));
  }
  status_ = status_of_stat(st);
}

File File::open(const fs::path& path) {
  int fd = open_for_reading(path, O_NONBLOCK);
  if (fd < 0) throw_errno("Cannot open file", path);
  return File(fd, path);
}

OpenAttempt File::open_no_follow(const fs::path& path) {
  OpenAttempt attempt;
  int fd = open_for_reading(path, O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    // ELOOP is what O_NOFOLLOW gives for a link; a link to nothing must be told apart from a
    // file that is simply gone.
    int error = errno;
    struct stat st;
    if (error == ELOOP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      attempt.is_link = true;
    else
      attempt.error.assign(error, std::generic_category());
    return attempt;
  }
  try {
    attempt.file.emplace(File(fd, path));
  } catch (const fs::filesystem_error& error) {
    attempt.error = error.code();
  }
  return attempt;
}

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), status_(other.status_) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    status_ = other.status_;
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

FileStatus File::current_status() const {
  return descriptor_status(fd_, path_);
}

std::size_t File::read_at(std::int64_t offset, void* buffer, std::size_t length) const {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t got = 0;
  while (got < length) {
    ssize_t n =
        ::pread(fd_, out + got, length - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno("Cannot read file", path_);
    }
    got += static_cast<std::size_t>(n);
  }
  return got;
}

void File::advise_sequential() const {
#if defined(__linux__)
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

void File::write_out() const {
#if defined(__linux__)
  // The data only, without the journal commit that fsync adds for the file's metadata.
  if (::sync_file_range(
          fd_, 0, 0,
          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) == 0)
    return;
  if (errno != EINVAL && errno != ESPIPE && errno != ENOSYS)
    throw_errno("Cannot write file out", path_);
#endif
  if (::fsync(fd_) != 0) throw_errno("Cannot write file out", path_);
}

void File::start_write_out() const {
#if defined(__linux__)
  // Only a hint: a failure here shows again in write_out, which the caller always makes.
  ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

std::error_code write_probe(const fs::path& folder) {
  static std::atomic<unsigned> count{0};
  fs::path probe = folder / (".sortwell-write-test-" + std::to_string(::getpid()) + "-" +
                             std::to_string(count++));
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::error_code(errno, std::generic_category());
  ::close(fd);
  if (::unlink(probe.c_str()) != 0) return std::error_code(errno, std::generic_category());
  return {};
}

void sync_drive(const fs::path& path) {
#if defined(__linux__)
  Descriptor folder(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY));
  if (folder.get() < 0) throw_errno("Cannot open folder", path);
  if (::syncfs(folder.get()) != 0) throw_errno("Cannot flush the drive", path);
#else
  (void)path;
  ::sync();
#endif
}

void File::drop_cached() const {
#if defined(__APPLE__)
  ::fcntl(fd_, F_NOCACHE, 1);
#elif defined(__linux__)
  // Pages still being written back are not dropped; the caller flushes the file first.
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
#endif
}

void File::read_soon() const {
#if defined(__linux__)
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_WILLNEED);
#endif
}

NewFile::NewFile(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}

NewFile NewFile::create(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw_errno("Cannot create file", path);
  return NewFile(fd, path);
}

NewFile::NewFile(NewFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

NewFile::~NewFile() {
  if (fd_ >= 0) ::close(fd_);
}

void NewFile::write(const void* data, std::size_t length) {
  const auto* bytes = static_cast<const char*>(data);
  for (std::size_t written = 0; written < length;) {
    ssize_t n = ::write(fd_, bytes + written, length - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno("Cannot write file", path_);
    }
    written += static_cast<std::size_t>(n);
  }
}

void NewFile::finish() {
  if (::fsync(fd_) != 0) throw_errno("Cannot flush file", path_);
  if (::close(std::exchange(fd_, -1)) != 0) throw_errno("Cannot close file", path_);
}

void force_to_drive(const fs::path& path) {
  Descriptor fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (fd.get() < 0) throw_errno("Cannot open file", path);
  if (::fsync(fd.get()) != 0) throw_errno("Cannot flush file", path);
}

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
  copy_file_contents(File::open(source), target);
}

void copy_file_contents(const File& source, const fs::path& target) {
  Descriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (out.get() < 0) throw_errno("Cannot create file", target);
  const int in = source.descriptor();
  bool done = false;
#if defined(__linux__)
  // The source's own position is never used: offsets are passed, so other readers of the same
  // open file are not disturbed.
  loff_t from = 0;
  for (;;) {
    check_interrupt();
    ssize_t n = ::copy_file_range(in, &from, out.get(), nullptr, COPY_STEP, 0);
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
  if (!done && (::ftruncate(out.get(), 0) != 0 || ::lseek(out.get(), 0, SEEK_SET) < 0))
    throw_errno("Cannot copy file", target);
#endif
  if (!done) {
    std::vector<char> buffer(1 << 20);
    for (std::int64_t offset = 0;;) {
      check_interrupt();
      std::size_t n = source.read_at(offset, buffer.data(), buffer.size());
      if (n == 0) break;
      offset += static_cast<std::int64_t>(n);
      for (std::size_t written = 0; written < n;) {
        ssize_t w = ::write(out.get(), buffer.data() + written, n - written);
        if (w < 0) {
          if (errno == EINTR) continue;
          throw_errno("Cannot write file", target);
        }
        written += static_cast<std::size_t>(w);
      }
    }
  }
  if (::close(out.release()) != 0) throw_errno("Cannot close file", target);
}

std::uint64_t free_space(const fs::path& path) {
  struct statvfs st;
  if (::statvfs(path.c_str(), &st) != 0) throw_errno("Cannot read free space", path);
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

bool tells_free_space(const fs::path& path) {
  struct statvfs st;
  return ::statvfs(path.c_str(), &st) != 0 || st.f_blocks != 0;
}

std::uint64_t reported_allocation_unit(const fs::path& folder) {
  struct statvfs st;
  if (::statvfs(folder.c_str(), &st) != 0) return 0;
  return st.f_frsize != 0 ? static_cast<std::uint64_t>(st.f_frsize)
                          : static_cast<std::uint64_t>(st.f_bsize);
}

namespace {

#if defined(__linux__)
// The file system type that /proc/self/mountinfo gives for the mount holding `folder` ("vfat",
// "fuse.fusefat"): the last mount whose mount point is `folder` or a folder above it. Empty when
// the table cannot be read.
std::string mounted_type(const fs::path& folder) {
  std::error_code error;
  const std::string wanted = fs::weakly_canonical(folder, error).string();
  std::ifstream table("/proc/self/mountinfo");
  std::string type;
  std::size_t best = 0;
  // proc(5): id parent major:minor root mount-point options [optional...] - type source ...
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string field, point;
    fields >> field >> field >> field >> field >> point;
    std::string unescaped;  // a space is \040, and so on
    for (std::size_t i = 0; i < point.size(); ++i) {
      if (point[i] == '\\' && point.size() - i > 3) {
        unescaped += static_cast<char>(std::stoi(point.substr(i + 1, 3), nullptr, 8));
        i += 3;
      } else {
        unescaped += point[i];
      }
    }
    bool above = wanted == unescaped || unescaped == "/" ||
                 (wanted.starts_with(unescaped) && wanted[unescaped.size()] == '/');
    if (!above || unescaped.size() < best) continue;
    while (fields >> field && field != "-") {
    }
    if (fields >> field) {
      type = field;
      best = unescaped.size();
    }
  }
  return type;
}
#endif

}  // namespace

DriveLimit drive_limit(const fs::path& folder) {
  struct statfs st;
  if (::statfs(folder.c_str(), &st) != 0) return {};
#if defined(__linux__)
  // linux/magic.h MSDOS_SUPER_MAGIC: the kernel's FAT drivers (vfat, msdos). exFAT has a magic
  // of its own and no 4 GiB limit.
  constexpr unsigned long MSDOS_SUPER_MAGIC = 0x4d44;
  if (static_cast<unsigned long>(st.f_type) == MSDOS_SUPER_MAGIC)
    return {"FAT32", FAT_LARGEST_FILE};
  // FUSE_SUPER_MAGIC: a drive that a program serves (a FAT drive mounted by fusefat where the
  // kernel has no vfat driver); only the mount table names which program.
  constexpr unsigned long FUSE_SUPER_MAGIC = 0x65735546;
  if (static_cast<unsigned long>(st.f_type) == FUSE_SUPER_MAGIC &&
      mounted_type(folder) == "fuse.fusefat")
    return {"FAT32", FAT_LARGEST_FILE};
#elif defined(__APPLE__)
  if (std::string_view(st.f_fstypename) == "msdos") return {"FAT32", FAT_LARGEST_FILE};
#endif
  return {};
}

bool names_fold_case(const fs::path& folder) {
  fs::path asked = folder;
  std::error_code error;
  while (!fs::exists(asked, error) && asked.has_relative_path()) asked = asked.parent_path();
#if defined(__linux__)
  struct statfs st;
  if (::statfs(asked.c_str(), &st) != 0) return true;
  // linux/magic.h: the file systems that keep "IMG_1.JPG" and "img_1.jpg" apart. (ext4's
  // per-folder case folding, set by chattr +F, is left out: no Clean folder is made in one.)
  constexpr unsigned long KEEP_CASE[] = {
      0xEF53,      // EXT2/3/4_SUPER_MAGIC
      0x58465342,  // XFS_SUPER_MAGIC
      0x9123683E,  // BTRFS_SUPER_MAGIC
      0x01021994,  // TMPFS_MAGIC
      0xF2F52010,  // F2FS_SUPER_MAGIC
      0x2FC12FC1,  // ZFS
      0x794C7630,  // OVERLAYFS_SUPER_MAGIC
      0x6969,      // NFS_SUPER_MAGIC
  };
  const auto type = static_cast<unsigned long>(st.f_type);
  return std::find(std::begin(KEEP_CASE), std::end(KEEP_CASE), type) == std::end(KEEP_CASE);
#elif defined(__APPLE__)
  return ::pathconf(asked.c_str(), _PC_CASE_SENSITIVE) != 1;
#else
  return true;
#endif
}

void clear_file_flags(const fs::path& path) {
#if defined(__APPLE__)
  ::lchflags(path.c_str(), 0);
#else
  (void)path;  // Linux has no user-settable flags that block deletion by the owner.
#endif
}

fs::path own_program_path() {
#if defined(__APPLE__)
  std::uint32_t size = 0;
  ::_NSGetExecutablePath(nullptr, &size);
  std::string buffer(size, '\0');
  if (::_NSGetExecutablePath(buffer.data(), &size) != 0)
    throw fs::filesystem_error("Cannot find the running program",
                               std::make_error_code(std::errc::no_such_file_or_directory));
  return fs::canonical(buffer.c_str());
#else
  return fs::read_symlink("/proc/self/exe");
#endif
}

}  // namespace sortwell
