// Windows side of the OS seam, built only on Windows. Every call takes the long form of its path
// ("\\?\C:\..." or "\\?\UNC\server\share\..."), so paths longer than 260 characters work
// without the system's long-path setting. Files are opened sharing reading, writing and
// deletion with other programs, as POSIX systems share them: a file another program has open
// is read all the same, unless that program refused to share it (then the open fails with "in
// use" and the caller writes a problem row).
//
// What the calls guarantee:
// - File::write_out and NewFile::finish call FlushFileBuffers, which returns once the file's
//   data and its own metadata are on the drive (the drive is told to empty its write cache).
// - File::drop_cached: Windows has no way to empty the cache of one file, so every later read
//   goes through a second handle opened with FILE_FLAG_NO_BUFFERING, which reads from the drive
//   and never from the system's cache. Such reads must be whole sectors into aligned memory;
//   read_at reads whole aligned blocks and copies out the asked-for part. A copy "verified"
//   after write_out and drop_cached was therefore read back from the drive itself.
// - rename_no_replace is MoveFileExW without MOVEFILE_REPLACE_EXISTING: one step, and it
//   fails with "file exists" when the target is there.
// - sync_drive flushes the whole volume where the system allows it (it asks for administrator
//   rights); otherwise the folder itself, which on NTFS writes out its entries. Every file's
//   data was flushed on its own before.
#include "platform/platform.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cwctype>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/drive_watch.h"
#include "platform/file.h"
#include "platform/interrupt.h"
#include "platform/windows_error.h"

namespace sortwell {

namespace {

// Whole blocks of this size, at offsets that are multiples of it, satisfy the alignment that
// FILE_FLAG_NO_BUFFERING asks for on drives with 512-byte and with 4 KiB sectors.
constexpr std::size_t UNCACHED_ALIGNMENT = 4096;
constexpr std::size_t UNCACHED_BLOCK = 1 << 20;

// Bytes copied per step, between which an immediate stop is looked for.
constexpr std::size_t COPY_STEP = 1 << 20;

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

[[noreturn]] void throw_last_error(const char* what, const fs::path& path) {
  throw_path_error(what, path, windows_error(GetLastError()));
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE handle_;
};

std::wstring io_text(const fs::path& path) {
  return long_path(path).native();
}

HANDLE open_handle(const fs::path& path, DWORD access, DWORD disposition, DWORD flags) {
  return CreateFileW(io_text(path).c_str(), access, SHARE_ALL, nullptr, disposition, flags,
                     nullptr);
}

std::int64_t to_ns(const LARGE_INTEGER& time) {
  return windows_time_to_ns(time.QuadPart);
}

FILETIME to_filetime(std::int64_t ns) {
  std::int64_t ticks = ns_to_windows_time(ns);
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
  t.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
  return t;
}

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

// Every open for reading goes through here, so a test can count them or make one fail.
HANDLE open_for_reading(const fs::path& path, DWORD extra_flags) {
  if (int refused = watch_opening(path)) {
    SetLastError(errno_to_windows(refused));
    return INVALID_HANDLE_VALUE;
  }
  // Folders open too (BACKUP_SEMANTICS), as POSIX open does; the caller looks at the status.
  return open_handle(path, GENERIC_READ, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN | extra_flags);
}

// Symbolic links and junctions: the reparse points that lead elsewhere. Other reparse points
// (cloud placeholders, deduplicated files) are ordinary files to the user.
bool is_link_tag(DWORD tag) {
  return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

FileStatus status_of_handle(HANDLE handle, const fs::path& path) {
  FILE_BASIC_INFO basic{};
  FILE_STANDARD_INFO standard{};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) ||
      !GetFileInformationByHandle(handle, &info))
    throw_last_error("Cannot read file status", path);
  FileStatus s;
  s.exists = true;
  if (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
        is_link_tag(tag.ReparseTag)) {
      s.is_link = true;
      s.is_junction = tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT;
    }
  }
  bool folder = (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  s.is_folder = folder && !s.is_link;
  s.is_regular = !folder && !s.is_link;
  s.size = folder ? 0 : static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
  s.mtime_ns = to_ns(basic.LastWriteTime);
  s.atime_ns = to_ns(basic.LastAccessTime);
  s.ctime_ns = to_ns(basic.ChangeTime);
  s.device = info.dwVolumeSerialNumber;
  return s;
}

FileStatus status_of_path(const fs::path& path, DWORD flags, std::error_code& error) {
  Handle handle(
      open_handle(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags));
  if (!handle.valid()) {
    error = windows_error(GetLastError());
    return FileStatus{};
  }
  try {
    FileStatus s = status_of_handle(handle.get(), path);
    error.clear();
    return s;
  } catch (const fs::filesystem_error& e) {
    error = e.code();
    return FileStatus{};
  }
}

std::wstring wide_root(const fs::path& folder) {
  std::error_code ignored;
  fs::path absolute = fs::absolute(folder, ignored);
  std::string root = windows_drive_root(path_bytes(absolute.empty() ? folder : absolute));
  return root.empty() ? std::wstring() : path_of_bytes(root).native();
}

}  // namespace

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
  thread_local std::unique_ptr<unsigned char, Aligned> block(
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

std::error_code write_probe(const fs::path& folder) {
  static std::atomic<unsigned> count{0};
  fs::path probe = folder / (".sortwell-write-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(count++));
  Handle handle(open_handle(probe, GENERIC_WRITE, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE));
  if (!handle.valid()) return windows_error(GetLastError());
  return {};
}

void sync_drive(const fs::path& path) {
  std::wstring root = wide_root(path);
  if (root.size() == 3 && root[1] == L':') {
    std::wstring volume = L"\\\\.\\" + root.substr(0, 2);
    Handle handle(CreateFileW(volume.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr));
    if (handle.valid() && FlushFileBuffers(handle.get())) return;
  }
  Handle folder(open_handle(path, GENERIC_WRITE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
  if (!folder.valid()) throw_last_error("Cannot open folder", path);
  // A folder's handle cannot be flushed on every file system (FAT); its files were.
  if (!FlushFileBuffers(folder.get()) && GetLastError() != ERROR_ACCESS_DENIED &&
      GetLastError() != ERROR_INVALID_FUNCTION)
    throw_last_error("Cannot flush the drive", path);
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

std::uint64_t file_size(const fs::path& path) {
  std::error_code error;
  FileStatus st = link_status(path, error);
  return error ? 0 : st.size;
}

FileStatus link_status(const fs::path& path, std::error_code& error) {
  return status_of_path(path, FILE_FLAG_OPEN_REPARSE_POINT, error);
}

FileStatus followed_status(const fs::path& path, std::error_code& error) {
  return status_of_path(path, 0, error);
}

FileStatus link_status(const fs::path& path) {
  std::error_code ignored;
  return link_status(path, ignored);
}

FileStatus descriptor_status(void* handle, const fs::path& path_for_errors) {
  return status_of_handle(static_cast<HANDLE>(handle), path_for_errors);
}

void set_file_times(const fs::path& path, std::int64_t atime_ns, std::int64_t mtime_ns,
                    std::error_code& error) {
  Handle handle(open_handle(path, FILE_WRITE_ATTRIBUTES, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
  FILETIME access = to_filetime(atime_ns), modified = to_filetime(mtime_ns);
  if (!handle.valid() || !SetFileTime(handle.get(), nullptr, &access, &modified))
    error = windows_error(GetLastError());
  else
    error.clear();
}

void make_hard_link(const fs::path& existing, const fs::path& target, std::error_code& error) {
  if (!CreateHardLinkW(io_text(target).c_str(), io_text(existing).c_str(), nullptr))
    error = windows_error(GetLastError());
  else
    error.clear();
}

void rename_no_replace(const fs::path& from, const fs::path& to, std::error_code& error) {
  // Without MOVEFILE_REPLACE_EXISTING the system refuses an existing target in the same step.
  if (!MoveFileExW(io_text(from).c_str(), io_text(to).c_str(), 0))
    error = windows_error(GetLastError());
  else
    error.clear();
}

void copy_file_contents(const fs::path& source, const fs::path& target) {
  copy_file_contents(File::open(source), target);
}

void copy_file_contents(const File& source, const fs::path& target) {
  Handle out(open_handle(target, GENERIC_WRITE, CREATE_NEW, FILE_FLAG_SEQUENTIAL_SCAN));
  if (!out.valid()) throw_last_error("Cannot create file", target);
  std::vector<char> buffer(COPY_STEP);
  for (std::int64_t offset = 0;;) {
    check_interrupt();
    std::size_t n = source.read_at(offset, buffer.data(), buffer.size());
    if (n == 0) break;
    offset += static_cast<std::int64_t>(n);
    write_all(out.get(), buffer.data(), n, target);
  }
  if (!CloseHandle(out.release())) throw_last_error("Cannot close file", target);
}

std::uint64_t free_space(const fs::path& path) {
  ULARGE_INTEGER available{};
  // The folder itself, not its root: quotas and mounted folders count.
  fs::path folder = link_status(path).is_folder ? path : path.parent_path();
  if (!GetDiskFreeSpaceExW(io_text(folder).c_str(), &available, nullptr, nullptr))
    throw_last_error("Cannot read free space", path);
  return available.QuadPart;
}

std::uint64_t windows_cluster_size(const fs::path& folder) {
  std::wstring root = wide_root(folder);
  if (root.empty()) return 0;
  DWORD sectors_per_cluster = 0, bytes_per_sector = 0, free_clusters = 0, total_clusters = 0;
  if (!GetDiskFreeSpaceW(root.c_str(), &sectors_per_cluster, &bytes_per_sector, &free_clusters,
                         &total_clusters))
    return 0;
  return static_cast<std::uint64_t>(sectors_per_cluster) * bytes_per_sector;
}

// Every drive Windows mounts gives its size to GetDiskFreeSpaceExW.
bool tells_free_space(const fs::path&) {
  return true;
}

std::uint64_t reported_allocation_unit(const fs::path& folder) {
  return windows_cluster_size(folder);
}

DriveLimit drive_limit(const fs::path& folder) {
  std::wstring root = wide_root(folder);
  wchar_t name[MAX_PATH + 1] = {};
  if (root.empty() || !GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr,
                                             name, MAX_PATH + 1))
    return {};
  std::wstring format(name);
  for (auto& c : format) c = static_cast<wchar_t>(std::towupper(c));
  // "FAT", "FAT12", "FAT16" and "FAT32" keep a file's size in 32 bits; "exFAT" does not.
  if (format.starts_with(L"FAT")) return {"FAT32", FAT_LARGEST_FILE};
  return {};
}

bool names_fold_case(const fs::path&) {
  // Win32's own calls compare names case-insensitively on every drive, whatever the volume's
  // flags say; only a folder marked case-sensitive for Linux programs differs, and no Clean
  // folder is made in one.
  return true;
}

void clear_file_flags(const fs::path& path) {
  // The read-only attribute is what keeps a file from being removed on Windows.
  std::wstring text = io_text(path);
  DWORD attributes = GetFileAttributesW(text.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesW(text.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
}

fs::path own_program_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0)
      throw fs::filesystem_error("Cannot find the running program", windows_error(GetLastError()));
    if (n < buffer.size()) {
      buffer.resize(n);
      return fs::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace sortwell
