// What one front end's session has learned of Clean folders' indexes: the last index file found
// sound by its check (`PRAGMA quick_check`), with its status from before the check. The check a
// front end makes before a copy run (`clean_folder_refusal`), the run's own at its start and the
// one under the run's lock (`open_real_index`) all look at one file; unchanged between them, it
// is read through once. The window keeps one for its session and the command line one for its
// run; each hands it to the run it starts, which must not outlive it. Safe to use from the front
// end's thread and the job's.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/platform.h"

namespace sortwell {

class IndexChecks {
 public:
  // Whether the index at `index`, with `status` now (absent: one that may change when it is
  // opened), was found sound as it is.
  bool known_sound(const std::filesystem::path& index,
                   const std::optional<FileStatus>& status) const {
    std::lock_guard lock(mutex_);
    return status && sound_ && sound_->path == index && sound_->status.device == status->device &&
           same_version(sound_->status, *status);
  }

  // The index at `index` was found sound, with `status` from before its check; an absent status
  // notes nothing and forgets what was noted.
  void note_sound(const std::filesystem::path& index, const std::optional<FileStatus>& status) {
    std::lock_guard lock(mutex_);
    if (status)
      sound_ = Sound{index, *status};
    else
      sound_.reset();
  }

 private:
  struct Sound {
    std::filesystem::path path;
    FileStatus status;
  };
  mutable std::mutex mutex_;
  std::optional<Sound> sound_;
};

}  // namespace sortwell
