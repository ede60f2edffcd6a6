// A real folder under the system's temp folder, removed with everything in it when the test
// ends, and small helpers to lay files out in it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sortwell::testing {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const {
    return path_ / relative;
  }

 private:
  std::filesystem::path path_;
};

// Writes `contents` to `path`, making parent folders.
void write_file(const std::filesystem::path& path, std::string_view contents);
std::string read_file(const std::filesystem::path& path);

}  // namespace sortwell::testing
