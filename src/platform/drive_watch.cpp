#include "platform/drive_watch.h"

#include <atomic>
#include <cassert>

namespace sortwell {
namespace {

std::atomic<DriveWatch*> installed{nullptr};

}  // namespace

ScopedDriveWatch::ScopedDriveWatch(DriveWatch& watch) {
  [[maybe_unused]] DriveWatch* before = installed.exchange(&watch);
  assert(before == nullptr);
}

ScopedDriveWatch::~ScopedDriveWatch() { installed.store(nullptr); }

int watch_opening(const std::filesystem::path& path) {
  DriveWatch* watch = installed.load(std::memory_order_acquire);
  return watch ? watch->opening(path) : 0;
}

int watch_listing(const std::filesystem::path& folder) {
  DriveWatch* watch = installed.load(std::memory_order_acquire);
  return watch ? watch->listing(folder) : 0;
}

int watch_peeking(const std::filesystem::path& folder) {
  DriveWatch* watch = installed.load(std::memory_order_acquire);
  return watch ? watch->peeking(folder) : 0;
}

}  // namespace sortwell
