// Windows side of File and NewFile, built only on Windows: opening, reading at an offset,
// writing out, and reading past the cache.
//
// What the calls guarantee:
// - File::write_out and NewFile::finish call FlushFileBuffers, which returns once the file's
//   data and its own metadata are on the drive (the drive is told to empty its write cache).
// - File::drop_cached: Windows has no way to empty the cache of one file, so every later read
//   goes through a second handle opened with FILE_FLAG_NO_BUFFERING, which reads from the drive
//   and never from the system's cache. Such reads must be whole sectors into aligned memory;
//   read_at reads whole aligned blocks and copies out the asked-for part. A copy "verified"
//   after write_out and drop_cached was therefore read back from the drive itself.
#include "platform/file.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "platform/drive_watch.h"
#include "platform/handle_windows.h"
#include "platform/platform.h"
#include "platform/windows_error.h"

namespace sortwell {

namespace {

// Whole blocks of this size, at offsets that are multiples of it, satisfy the alignment that
// FILE_FLAG_NO_BUFFERING asks for on drives with 512-byte and with 4 KiB sectors.
constexpr std::size_t UNCACHED_ALIGNMENT = 4096;
constexpr std::size_t UNCACHED_BLOCK = 1 << 20;

// Reads at an offset from a handle opened without FILE_FLAG_OVERLAPPED: the offset in the
// OVERLAPPED record is used, so no shared position matters.
bool read_at_offset(HANDLE handle, std::uint64_t offset, void* buffer, DWORD length, DWORD& got) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  got = 0;
  if (ReadFile(handle, buffer, length, &got, &at)) return true;
  // The end of the file is an empty read, not an error.
  return GetLastError() == ERROR_HANDLE_EOF;
}

// Every open for reading goes through here, so a test can count them or make one fail.
HANDLE open_for_reading(const fs::path& path, DWORD extra_flags) {
  if (int refused = watch_opening(path)) {
    SetLastError(errno_to_windows(refused));
    return INVALID_HANDLE_VALUE;
  }
  if (name_windows_refuses(path)) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  // Folders open too (BACKUP_SEMANTICS), as POSIX open does; the caller looks at the status.
  return open_handle(path, GENERIC_READ, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN | extra_flags);
}

}  // namespace

void write_all(HANDLE handle, const void* data, std::size_t length, const fs::path& path) {
  const auto* bytes = static_cast<const char*>(data);
  while (length > 0) {
    DWORD part = static_cast<DWORD>(std::min<std::size_t>(length, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle, bytes, part, &written, nullptr) || written == 0)
      throw_last_error("Cannot write file", path);
    bytes += written;
    length -= written;
  }
}

File::File(NativeFile fd, fs::path path) : fd_(fd), path_(std::move(path)) {
  try {
    status_ = status_of_handle(static_cast<HANDLE>(fd_), path_);
  } catch (...) {
    CloseHandle(static_cast<HANDLE>(fd_));
    fd_ = nullptr;
    throw;
  }
}

File File::open(const fs::path& path) {
  HANDLE handle = open_for_reading(path, 0);
  if (handle == INVALID_HANDLE_VALUE) throw_last_error("Cannot open file", path);
  return File(handle, path);
}

OpenAttempt File::open_no_follow(const fs::path& path) {
  OpenAttempt attempt;
  HANDLE handle = open_for_reading(path, FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE) {
    attempt.error = windows_error(GetLastError());
    return attempt;
  }
  try {
    File file(handle, path);
    // The link itself was opened, not what it leads to; nothing of it is read.
    if (file.status().is_link) {
      attempt.is_link = true;
      return attempt;
    }
    // Other reparse points (a cloud file that is not on the drive yet, a deduplicated file)
    // are read through the system's own handling of them, as any program reads them.
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
        (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      attempt.file.emplace(File::open(path));
      return attempt;
    }
    attempt.file.emplace(std::move(file));
  } catch (const fs::filesystem_error& error) {
    attempt.error = error.code();
  }
  return attempt;
}

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, nullptr)),
      uncached_(std::exchange(other.uncached_, nullptr)),
      path_(std::move(other.path_)),
      status_(other.status_) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_) CloseHandle(static_cast<HANDLE>(fd_));
    if (uncached_) CloseHandle(static_cast<HANDLE>(uncached_));
    fd_ = std::exchange(other.fd_, nullptr);
    uncached_ = std::exchange(other.uncached_, nullptr);
    path_ = std::move(other.path_);
    status_ = other.status_;
  }
  return *this;
}

File::~File() {
  if (fd_) CloseHandle(static_cast<HANDLE>(fd_));
  if (uncached_) CloseHandle(static_cast<HANDLE>(uncached_));
}

FileStatus File::current_status() const {
  return descriptor_status(fd_, path_);
}

std::size_t File::read_at(std::int64_t offset, void* buffer, std::size_t length) const {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t got = 0;
  if (!uncached_) {
    while (got < length) {
      DWORD part = static_cast<DWORD>(std::min<std::size_t>(length - got, 1u << 30));
      DWORD n = 0;
      if (!read_at_offset(static_cast<HANDLE>(fd_), static_cast<std::uint64_t>(offset) + got,
                          out + got, part, n))
        throw_last_error("Cannot read file", path_);
      if (n == 0) break;
      got += n;
    }
    return got;
  }
  // Past the cache: whole aligned blocks into aligned memory, the asked-for bytes copied out.
  struct Aligned {
    void operator()(void* p) const { _aligned_free(p); }
  };
  // Taken per call, not kept per thread: mingw-w64's threads library crashes tearing down
  // per-thread objects that have destructors. A megabyte's allocation is nothing beside its read.
  std::unique_ptr<unsigned char, Aligned> block(
      static_cast<unsigned char*>(_aligned_malloc(UNCACHED_BLOCK, UNCACHED_ALIGNMENT)));
  if (!block) throw std::bad_alloc();
  while (got < length) {
    std::uint64_t at = static_cast<std::uint64_t>(offset) + got;
    std::uint64_t start = at - at % UNCACHED_ALIGNMENT;
    DWORD n = 0;
    if (!read_at_offset(static_cast<HANDLE>(uncached_), start, block.get(),
                        static_cast<DWORD>(UNCACHED_BLOCK), n))
      throw_last_error("Cannot read file", path_);
    std::size_t skip = static_cast<std::size_t>(at - start);
    if (n <= skip) break;
    std::size_t take = std::min<std::size_t>(n - skip, length - got);
    std::memcpy(out + got, block.get() + skip, take);
    got += take;
  }
  return got;
}

void File::advise_sequential() const {
  // Said once at opening (FILE_FLAG_SEQUENTIAL_SCAN).
}

void File::drop_cached() const {
  if (uncached_) return;
  HANDLE handle =
      ReOpenFile(static_cast<HANDLE>(fd_), GENERIC_READ, SHARE_ALL, FILE_FLAG_NO_BUFFERING);
  if (handle == INVALID_HANDLE_VALUE) throw_last_error("Cannot read file past the cache", path_);
  uncached_ = handle;
}

void File::write_out() const {
  // FlushFileBuffers needs a handle that may write; this File's may only read.
  Handle writer(open_handle(path_, GENERIC_WRITE, OPEN_EXISTING, 0));
  if (!writer.valid() || !FlushFileBuffers(writer.get()))
    throw_last_error("Cannot write file out", path_);
}

void File::start_write_out() const {
  // Nothing to start: write_out's FlushFileBuffers is the one way to ask for a file's data.
}

void File::read_soon() const {
  // The system reads ahead on its own for files opened with FILE_FLAG_SEQUENTIAL_SCAN.
}

NewFile::NewFile(NativeFile fd, fs::path path) : fd_(fd), path_(std::move(path)) {}

NewFile NewFile::create(const fs::path& path) {
  HANDLE handle = open_handle(path, GENERIC_WRITE, CREATE_NEW, 0);
  if (handle == INVALID_HANDLE_VALUE) throw_last_error("Cannot create file", path);
  return NewFile(handle, path);
}

NewFile::NewFile(NewFile&& other) noexcept
    : fd_(std::exchange(other.fd_, nullptr)), path_(std::move(other.path_)) {}

NewFile::~NewFile() {
  if (fd_) CloseHandle(static_cast<HANDLE>(fd_));
}

void NewFile::write(const void* data, std::size_t length) {
  write_all(static_cast<HANDLE>(fd_), data, length, path_);
}

void NewFile::finish() {
  if (!FlushFileBuffers(static_cast<HANDLE>(fd_))) throw_last_error("Cannot flush file", path_);
  if (!CloseHandle(static_cast<HANDLE>(std::exchange(fd_, nullptr))))
    throw_last_error("Cannot close file", path_);
}

void force_to_drive(const fs::path& path) {
  Handle handle(open_handle(path, GENERIC_WRITE, OPEN_EXISTING, 0));
  if (!handle.valid()) throw_last_error("Cannot open file", path);
  if (!FlushFileBuffers(handle.get())) throw_last_error("Cannot flush file", path);
}

}  // namespace sortwell
