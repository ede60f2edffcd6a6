#include "support/mounted_drive.h"

#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace sortwell::testing {
namespace {

namespace fs = std::filesystem;

// Runs a shell command with its output into `log`; throws with that output when it fails.
void run(const std::string& command, const fs::path& log) {
  std::string line = command + " >" + shell_quote(log.string()) + " 2>&1 </dev/null";
  if (std::system(line.c_str()) != 0)
    throw std::runtime_error("failed: " + command + "\n" + read_file(log));
}

// A field of /proc/self/mountinfo with its octal escapes (\040 for a space) undone.
std::string unescaped(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      out += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

}  // namespace

const char* format_name(DriveFormat format) {
  switch (format) {
    case DriveFormat::fat32: return "FAT32";
    case DriveFormat::exfat: return "exFAT";
    case DriveFormat::ntfs: return "NTFS";
  }
  return "";
}

MountedDrive::MountedDrive(DriveFormat format, std::uint64_t size) : at_(temp_ / "drive") {
  if (!fs::exists("/dev/fuse")) {
    why_not_ = std::string("no /dev/fuse here to mount a ") + format_name(format) + " drive";
    return;
  }
  if (format == DriveFormat::exfat && ::geteuid() != 0) {
    why_not_ = "an exFAT drive needs a loop device, which only root may set up";
    return;
  }
  const fs::path image = temp_ / "drive.img";
  const fs::path log = temp_ / "mount.log";
  const std::string image_arg = shell_quote(image.string());
  const std::string at_arg = shell_quote(at_.string());
  fs::create_directories(at_);
  std::ofstream(image).close();
  fs::resize_file(image, size);
  try {
    switch (format) {
      case DriveFormat::fat32:
        run("mkfs.vfat -F 32 " + image_arg, log);
        run("fusefat -o rw+ " + image_arg + " " + at_arg, log);
        break;
      case DriveFormat::exfat: {
        run("mkfs.exfat " + image_arg, log);
        run("losetup -f --show " + image_arg, log);
        std::istringstream said(read_file(log));
        std::getline(said, loop_);
        run("mount.exfat-fuse " + shell_quote(loop_) + " " + at_arg, log);
        break;
      }
      case DriveFormat::ntfs:
        run("mkfs.ntfs -Q -F " + image_arg, log);
        run("ntfs-3g -o windows_names " + image_arg + " " + at_arg, log);
        break;
    }
    mounted_ = is_mount_point(at_);
    if (!mounted_)
      throw std::runtime_error(std::string(format_name(format)) + " drive not in the mount table");
  } catch (...) {
    mounted_ = true;  // whatever got as far as being mounted is undone
    release();
    throw;
  }
}

MountedDrive::~MountedDrive() { release(); }

void MountedDrive::release() {
  if (mounted_ && is_mount_point(at_)) {
    // A FUSE drive's program ends once its drive is unmounted; lazily, if a test left a file open.
    if (::umount2(at_.c_str(), 0) != 0) ::umount2(at_.c_str(), MNT_DETACH);
  }
  mounted_ = false;
  if (!loop_.empty()) {
    // Detached now, or by the kernel as soon as the FUSE program, ending, lets go of it: waited
    // for, so that the next drive does not find it still taken.
    std::system(("losetup -d " + shell_quote(loop_) + " 2>/dev/null").c_str());
    const fs::path bound = fs::path("/sys/block") / fs::path(loop_).filename() / "loop";
    for (int wait = 0; wait < 1000 && fs::exists(bound); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (fs::exists(bound)) ADD_FAILURE() << loop_ << " still attached 10 s after its drive went";
    loop_.clear();
  }
}

bool is_mount_point(const fs::path& folder) {
  std::error_code error;
  fs::path wanted = fs::weakly_canonical(folder, error);
  std::ifstream table("/proc/self/mountinfo");
  // Fields: id, parent id, major:minor, root, mount point, ...
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string skip, point;
    fields >> skip >> skip >> skip >> skip >> point;
    if (fs::path(unescaped(point)) == wanted) return true;
  }
  return false;
}

}  // namespace sortwell::testing
