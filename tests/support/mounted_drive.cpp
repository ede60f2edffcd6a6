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

// Whether this machine can mount a drive of the format; otherwise says why not in `why_not`.
bool can_mount(DriveFormat format, std::string& why_not) {
  if (format != DriveFormat::ext4 && !fs::exists("/dev/fuse")) {
    why_not = std::string("no /dev/fuse here to mount a ") + format_name(format) + " drive";
    return false;
  }
  if ((format == DriveFormat::exfat || format == DriveFormat::ext4) && ::geteuid() != 0) {
    why_not = std::string("an ") + format_name(format) +
              " drive needs a loop device, which only root may set up";
    return false;
  }
  return true;
}

}  // namespace

const char* format_name(DriveFormat format) {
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

void format_image(DriveFormat format, const fs::path& image, std::uint64_t size) {
  const fs::path log = image.string() + ".format.log";
  const std::string image_arg = shell_quote(image.string());
  std::ofstream(image).close();
  fs::resize_file(image, size);
  switch (format) {
    case DriveFormat::fat32:
      run("mkfs.vfat -F 32 " + image_arg, log);
      break;
    case DriveFormat::exfat:
      run("mkfs.exfat " + image_arg, log);
      break;
    case DriveFormat::ntfs:
      run("mkfs.ntfs -Q -F " + image_arg, log);
      break;
    case DriveFormat::ext4:
      run("mkfs.ext4 -q -F " + image_arg, log);
      break;
  }
  fs::remove(log);
}

MountedDrive::MountedDrive(DriveFormat format, std::uint64_t size) : at_(temp_ / "drive") {
  if (!can_mount(format, why_not_)) return;
  const fs::path image = temp_ / "drive.img";
  format_image(format, image, size);
  mount(format, image);
}

MountedDrive::MountedDrive(DriveFormat format, const fs::path& image) : at_(temp_ / "drive") {
  if (can_mount(format, why_not_)) mount(format, image);
}

void MountedDrive::mount(DriveFormat format, const fs::path& image) {
  const fs::path log = temp_ / "mount.log";
  const std::string image_arg = shell_quote(image.string());
  const std::string at_arg = shell_quote(at_.string());
  fs::create_directories(at_);
  try {
    auto attach_loop = [&] {
      run("losetup -f --show " + image_arg, log);
      std::istringstream said(read_file(log));
      std::getline(said, loop_);
    };
    switch (format) {
      case DriveFormat::fat32:
        run("fusefat -o rw+ " + image_arg + " " + at_arg, log);
        break;
      case DriveFormat::exfat:
        attach_loop();
        run("mount.exfat-fuse " + shell_quote(loop_) + " " + at_arg, log);
        break;
      case DriveFormat::ntfs:
        run("ntfs-3g -o windows_names " + image_arg + " " + at_arg, log);
        break;
      case DriveFormat::ext4:
        attach_loop();
        run("mount -t ext4 " + shell_quote(loop_) + " " + at_arg, log);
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

MountedDrive::~MountedDrive() {
  release();
}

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
