// A drive of a given format for tests, as a user's USB stick or backup drive would be: an image
// file in a temp folder of its own, formatted and mounted through FUSE, so that no kernel driver
// for the format is needed (FAT32: mkfs.vfat and fusefat; exFAT: mkfs.exfat, a loop device and
// exfat-fuse; NTFS: mkfs.ntfs and ntfs-3g with Windows' name rules). Unmounted, its loop device
// detached and its folder removed when it goes, whatever the test did. An ext4 drive, for the
// tests that write it elsewhere first (a virtual machine's disk), is mounted by the kernel from
// a loop device.
//
// Where FUSE is missing (no /dev/fuse), or for exFAT and ext4 where loop devices cannot be set
// up (not root), `mounted()` is false and `why_not()` says so in one line, for GTEST_SKIP. Any
// other failure throws with the tool's own words: the tools are installed by scripts/setup.sh.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/temp_folder.h"

namespace sortwell::testing {

enum class DriveFormat { fat32, exfat, ntfs, ext4 };

constexpr const char* format_name(DriveFormat format) {
  switch (format) {
    case DriveFormat::fat32:
      return "FAT32";
    case DriveFormat::exfat:
      return "exFAT";
    case DriveFormat::ntfs:
      return "NTFS";
    case DriveFormat::ext4:
      return "ext4";
  }
  return "";
}

class MountedDrive {
 public:
  // An image of `size` bytes (sparse: it takes room only as it is written).
  explicit MountedDrive(DriveFormat format, std::uint64_t size = 256ull << 20);
  // The image made elsewhere by `format_image` (and written to since), mounted; the image is
  // left where it is when the drive goes.
  MountedDrive(DriveFormat format, const std::filesystem::path& image);
  ~MountedDrive();
  MountedDrive(const MountedDrive&) = delete;
  MountedDrive& operator=(const MountedDrive&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  // The drive's top folder.
  const std::filesystem::path& path() const { return at_; }
  // "/dev/loopN" for exFAT, while mounted; empty otherwise.
  const std::string& loop_device() const { return loop_; }
  // The process of the program that serves this FUSE drive (holding /dev/fuse open, given the
  // drive's folder); throws when there is none. A test may stop it (SIGSTOP), so that every call
  // on the drive waits, and go on with it (SIGCONT) before the drive goes.
  pid_t program() const;
  // Ends the program that serves this FUSE drive at once (SIGKILL), as when a drive is pulled
  // out mid-run: its mount stays, and every call on the drive from then on fails with ENOTCONN
  // ("Transport endpoint is not connected"). Returns once the drive answers so.
  void pull_out();

 private:
  void mount(DriveFormat format, const std::filesystem::path& image);
  void release();

  TempFolder temp_;
  std::filesystem::path at_;
  std::string loop_;
  std::string why_not_;
  bool mounted_ = false;
  bool pulled_out_ = false;
};

// Makes `image`, a sparse file of `size` bytes, formatted as `format`. Throws with the tool's
// words.
void format_image(DriveFormat format, const std::filesystem::path& image, std::uint64_t size);

// Whether `folder` is a mount point in this process's mount table.
bool is_mount_point(const std::filesystem::path& folder);

// The file a loop device ("/dev/loopN") reads, as the kernel names it; empty when it is free.
std::string loop_backing_file(const std::string& device);

}  // namespace sortwell::testing
