// Windows: the drive images are made and mounted through Linux's tools and FUSE, so no drive is
// ever mounted here and the tests that want one skip with the reason.
#include <stdexcept>

#include "support/mounted_drive.h"

namespace sortwell::testing {

namespace fs = std::filesystem;

namespace {
constexpr const char* WHY_NOT = "drive images are mounted through Linux's FUSE, not on Windows";
}

MountedDrive::MountedDrive(DriveFormat, std::uint64_t) : at_(temp_ / "drive"), why_not_(WHY_NOT) {}

MountedDrive::MountedDrive(DriveFormat, const fs::path&)
    : at_(temp_ / "drive"), why_not_(WHY_NOT) {}

MountedDrive::~MountedDrive() = default;

pid_t MountedDrive::program() const {
  throw std::runtime_error(WHY_NOT);
}

void MountedDrive::pull_out() {
  throw std::runtime_error(WHY_NOT);
}

void format_image(DriveFormat, const fs::path&, std::uint64_t) {
  throw std::runtime_error(WHY_NOT);
}

bool is_mount_point(const fs::path&) {
  return false;
}

}  // namespace sortwell::testing
