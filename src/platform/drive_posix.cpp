// POSIX side of what a drive tells (Linux and macOS share it; macOS-only calls are marked):
// whether a folder may be written, flushing the drive, free space, the allocation unit, the
// FAT file-size limit, and whether names that differ only in case are one name.
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#if defined(__linux__)
#include <sys/vfs.h>
#elif defined(__APPLE__)
#include <sys/mount.h>
#include <sys/param.h>
#endif

#include "platform/descriptor_posix.h"

namespace sortwell {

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

namespace {

#if defined(__linux__)
// linux/magic.h: Linux's own file systems, which keep "IMG_1.JPG" and "img_1.jpg" apart and
// keep times to the nanosecond. (ext4's per-folder case folding, set by chattr +F, is left out:
// no Clean folder is made in one.)
bool is_linux_own(unsigned long type) {
  constexpr unsigned long OWN[] = {
      0xEF53,      // EXT2/3/4_SUPER_MAGIC
      0x58465342,  // XFS_SUPER_MAGIC
      0x9123683E,  // BTRFS_SUPER_MAGIC
      0x01021994,  // TMPFS_MAGIC
      0xF2F52010,  // F2FS_SUPER_MAGIC
      0x2FC12FC1,  // ZFS
      0x794C7630,  // OVERLAYFS_SUPER_MAGIC
  };
  return std::find(std::begin(OWN), std::end(OWN), type) != std::end(OWN);
}
#endif

// `folder`, or while it is not made yet its nearest folder that is: what a drive is asked of.
fs::path nearest_made(const fs::path& folder) {
  fs::path asked = folder;
  std::error_code error;
  while (!fs::exists(asked, error) && asked.has_relative_path()) asked = asked.parent_path();
  return asked;
}

}  // namespace

std::int64_t time_unit_ns(const fs::path& folder) {
  const fs::path asked = nearest_made(folder);
  struct statfs st;
  if (::statfs(asked.c_str(), &st) != 0) return FAT_TIME_UNIT_NS;
#if defined(__linux__)
  const auto type = static_cast<unsigned long>(st.f_type);
  if (is_linux_own(type)) return 1;
  if (type == 0x2011BAB0) return 10'000'000;                 // EXFAT_SUPER_MAGIC
  if (type == 0x5346544E || type == 0x7366746E) return 100;  // NTFS_SB_MAGIC, NTFS3_SUPER_MAGIC
  return FAT_TIME_UNIT_NS;  // FAT, and FUSE drives: exFAT and NTFS served by a program look alike
#elif defined(__APPLE__)
  const std::string_view type = st.f_fstypename;
  if (type == "apfs") return 1;
  if (type == "hfs") return 1'000'000'000;
  if (type == "exfat") return 10'000'000;
  return FAT_TIME_UNIT_NS;
#else
  return FAT_TIME_UNIT_NS;
#endif
}

bool names_fold_case(const fs::path& folder) {
  const fs::path asked = nearest_made(folder);
#if defined(__linux__)
  struct statfs st;
  if (::statfs(asked.c_str(), &st) != 0) return true;
  constexpr unsigned long NFS_SUPER_MAGIC = 0x6969;
  const auto type = static_cast<unsigned long>(st.f_type);
  return !is_linux_own(type) && type != NFS_SUPER_MAGIC;
#elif defined(__APPLE__)
  return ::pathconf(asked.c_str(), _PC_CASE_SENSITIVE) != 1;
#else
  return true;
#endif
}

}  // namespace sortwell
