// A drive watch (platform/drive_watch.h) that holds a run at a known point: the first open of
// one file waits there until the test releases it, so that what the test does meanwhile (a
// stop, a drive pulled out) comes before that file whatever the threads' speeds. Installed with
// ScopedDriveWatch, which must go before this does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "platform/drive_watch.h"

namespace sortwell::testing {

class HeldOpen : public DriveWatch {
 public:
  explicit HeldOpen(std::filesystem::path file) : file_(std::move(file)) {}
  ~HeldOpen() override { release(); }

  int opening(const std::filesystem::path& path) override {
    std::unique_lock lock(mutex_);
    if (path != file_ || reached_) return 0;
    reached_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    return 0;
  }

  // Whether the run reached the file within a minute (a run that never does fails the test,
  // rather than hangs it).
  bool wait_until_held() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [this] { return reached_; });
  }

  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::filesystem::path file_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false, released_ = false;
};

}  // namespace sortwell::testing
