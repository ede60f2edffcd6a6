// A file held open by what stands for another program, sharing it with no one, as Windows lets a
// program do (a photo editor saving, a sync client, a backup tool): every other open of it fails
// until it is let go. POSIX systems have no such lock; there `held()` is false.
#pragma once

#include <filesystem>

namespace sortwell::testing {

class LockedFile {
 public:
  explicit LockedFile(const std::filesystem::path& path);
  ~LockedFile();
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  bool held() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
};

}  // namespace sortwell::testing
