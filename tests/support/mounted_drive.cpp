#include "support/mounted_drive.h"

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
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

pid_t MountedDrive::program() const {
  auto serves = [&](const fs::path& process) {
    bool given = false;
    std::ifstream file(process / "cmdline", std::ios::binary);
    for (std::string argument; std::getline(file, argument, '\0');)
      given = given || argument == at_.string();
    if (!given) return false;
    std::error_code error;
    for (fs::directory_iterator fd(process / "fd", error), end; !error && fd != end;
         fd.increment(error))
      if (fs::read_symlink(fd->path(), error) == "/dev/fuse") return true;
    return false;
  };
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") == std::string::npos && serves(entry.path()))
      return static_cast<pid_t>(std::stol(name));
  }
  throw std::runtime_error("no program serves the drive at " + at_.string());
}

void MountedDrive::pull_out() {
  if (!mounted_) throw std::logic_error("no drive to pull out");
  const pid_t program = this->program();
  ::kill(program, SIGKILL);
  // The kernel ends the drive's connection once the program is gone.
  struct stat st;
  for (int wait = 0; wait < 1000; ++wait) {
    if (::stat(at_.c_str(), &st) != 0 && errno == ENOTCONN) {
      pulled_out_ = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("the drive at " + at_.string() + " still answers 10 s after its end");
}

void MountedDrive::release() {
  // A drive pulled out no longer answers is_mount_point's look at it, but is mounted still.
  if (pulled_out_ || (mounted_ && is_mount_point(at_))) {
    // A FUSE drive's program ends once its drive is unmounted; lazily, if a test left a file open.
    if (::umount2(at_.c_str(), 0) != 0) ::umount2(at_.c_str(), MNT_DETACH);
  }
  mounted_ = pulled_out_ = false;
  if (!loop_.empty()) {
    // Detached now, or by the kernel as soon as the FUSE program, ending, lets go of it: waited
    // for, so that the next drive does not find it still taken.
    // Asked by the file behind it: a test running beside this one may take the freed device.
    const std::string ours = loop_backing_file(loop_);
    std::system(("losetup -d " + shell_quote(loop_) + " 2>/dev/null").c_str());
    auto still_ours = [&] { return !ours.empty() && loop_backing_file(loop_) == ours; };
    for (int wait = 0; wait < 1000 && still_ours(); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (still_ours()) ADD_FAILURE() << loop_ << " still attached 10 s after its drive went";
    loop_.clear();
  }
}

std::string loop_backing_file(const std::string& device) {
  std::ifstream said(fs::path("/sys/block") / fs::path(device).filename() / "loop/backing_file");
  std::string file;
  std::getline(said, file);
  return file;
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
