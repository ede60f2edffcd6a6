// A seam for tests: what the platform layer does to the drive, seen and, for one path, made to
// fail as a drive would. Every open for reading (File and a copy's source), every folder
// listing (scan_folder) and every look at whether a folder is empty (folder_is_empty) asks the
// installed watch first. Installed for a scope by
// ScopedDriveWatch, before a job starts and removed after it ends; the watch is called from
// any thread (the walk, the readers, the run), so it guards its own state. Paths reach it in
// their plain form: Windows' long form ("\\?\C:\a") comes as "C:\a".
#pragma once

#include <filesystem>

namespace sortwell {

class DriveWatch {
 public:
  virtual ~DriveWatch() = default;
  // Each returns 0 to let the call go on, or an errno value that the call then fails with.
  virtual int opening(const std::filesystem::path& path) { return 0; }
  virtual int listing(const std::filesystem::path& folder) { return 0; }
  // A look at whether the folder holds anything: one entry read, not a listing.
  virtual int peeking(const std::filesystem::path& folder) { return 0; }
};

// Installs `watch` for its lifetime; one at a time.
class ScopedDriveWatch {
 public:
  explicit ScopedDriveWatch(DriveWatch& watch);
  ~ScopedDriveWatch();
  ScopedDriveWatch(const ScopedDriveWatch&) = delete;
  ScopedDriveWatch& operator=(const ScopedDriveWatch&) = delete;
};

// For the platform layer itself: 0, or the errno the installed watch asks for.
int watch_opening(const std::filesystem::path& path);
int watch_listing(const std::filesystem::path& folder);
int watch_peeking(const std::filesystem::path& folder);

}  // namespace sortwell
