// A real folder under the system's temp folder, removed with everything in it when the test
// ends, and small helpers to lay files out in it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sortwell::testing {

class TempFolder {
 public:
  TempFolder();
  // Made in `under` instead of the system's temp folder (a memory file system, for a test that
  // makes and removes a great many files).
  explicit TempFolder(const std::filesystem::path& under);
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

// Every entry below a folder, by relative path, with its bytes (files only) and modification
// time in nanoseconds: two equal snapshots mean nothing there was changed.
std::map<std::string, std::pair<std::string, std::int64_t>> snapshot(
    const std::filesystem::path& folder);

// Every regular file below a folder, sorted by path.
std::vector<std::filesystem::path> files_below(const std::filesystem::path& folder);

// The names of the run folders in a Clean folder's Reports (none where it has no Reports).
std::set<std::string> report_folders(const std::filesystem::path& clean);

// Text quoted for a POSIX shell command line, whatever it holds.
std::string shell_quote(const std::string& text);

// Whether this system lets a test make symbolic links (Wine makes none; Windows only with a
// privilege or in developer mode). Asked of the temporary folder once.
bool links_can_be_made();

}  // namespace sortwell::testing

// Skips a test that makes symbolic links where none can be made.
#define SORTWELL_NEED_LINKS()                                                \
  do {                                                                       \
    if (!::sortwell::testing::links_can_be_made())                           \
      GTEST_SKIP() << "this system makes no symbolic links for a test here"; \
  } while (false)
