// POSIX side of placing files (Linux and macOS share it; macOS-only calls are marked): hard
// links, renames that never replace, copies of a file's contents, and the flags that keep a
// file from being removed.
#include "platform/platform.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include "platform/descriptor_posix.h"
#include "platform/file.h"
#include "platform/interrupt.h"

namespace sortwell {

namespace {

// Bytes copied per step, between which an immediate stop is looked for.
constexpr std::size_t COPY_STEP = 64 * 1024 * 1024;

}  // namespace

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

bool renames_open_files() { return true; }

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

void clear_file_flags(const fs::path& path) {
#if defined(__APPLE__)
  ::lchflags(path.c_str(), 0);
#else
  (void)path;  // Linux has no user-settable flags that block deletion by the owner.
#endif
}

fs::path make_temporary_folder(std::string_view prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data()))
    throw fs::filesystem_error("Cannot make a temporary folder", pattern,
                               std::error_code(errno, std::generic_category()));
  return fs::path(pattern);
}

}  // namespace sortwell
