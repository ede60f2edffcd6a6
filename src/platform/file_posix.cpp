// POSIX side of File and NewFile (Linux and macOS share it; the hints each system takes are
// marked): opening, reading at an offset, writing out, and reading past the cache.
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/descriptor_posix.h"
#include "platform/drive_watch.h"
#include "platform/platform.h"
#include "platform/stat_status.h"

namespace sortwell {

namespace {

// Every open for reading goes through here, so a test can count them or make one fail.
int open_for_reading(const fs::path& path, int extra_flags) {
  if (int refused = watch_opening(path)) {
    errno = refused;
    return -1;
  }
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | extra_flags);
}

}  // namespace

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

}  // namespace sortwell
