/*
 * Keeps at most one installed DriveWatch in an atomic pointer: ScopedDriveWatch sets it and clears
 * it, and each watch_ call loads it and passes the path, stripped of Windows' long prefix, to the
 * matching method, returning 0 when none is installed.
 */
#include "platform/drive_watch.h"

#include <atomic>
#include <cassert>

#include "base/path_bytes.h"
#include "base/text.h"

namespace sortwell {
namespace {

std::atomic<DriveWatch*> installed{nullptr};

// The path as its caller named it: Windows' long form ("\\?\C:\a") given as "C:\a".
std::filesystem::path plain(const std::filesystem::path& path) {
  return path_of_bytes(without_long_prefix(path_bytes(path)));
}

}  // namespace

ScopedDriveWatch::ScopedDriveWatch(DriveWatch& watch) {
  // The assert, in debug builds only, stops a second scope from replacing a watch that is still
  // installed.
  [[maybe_unused]] DriveWatch* before = installed.exchange(&watch);
  assert(before == nullptr);
}

ScopedDriveWatch::~ScopedDriveWatch() { installed.store(nullptr); }

int watch_opening(const std::filesystem::path& path) {
  DriveWatch* watch = installed.load(std::memory_order_acquire);
  return watch ? watch->opening(plain(path)) : 0;
}

int watch_listing(const std::filesystem::path& folder) {
  DriveWatch* watch = installed.load(std::memory_order_acquire);
  return watch ? watch->listing(plain(folder)) : 0;
}

int watch_peeking(const std::filesystem::path& folder) {
  DriveWatch* watch = installed.load(std::memory_order_acquire);
  return watch ? watch->peeking(plain(folder)) : 0;
}

}  // namespace sortwell
