/*
 * Gives each test a folder of its own that is emptied and removed when the `TempFolder` goes, with
 * helpers to write, read, list and snapshot files in it. The constructor tries fresh random names
 * until one is created. The destructor first gives the owner full permissions on everything below,
 * so read-only entries do not stop the removal.
 */
#include "support/temp_folder.h"

#include "base/names.h"
#include "platform/platform.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sortwell::testing {

TempFolder::TempFolder() : TempFolder(std::filesystem::temp_directory_path()) {}

TempFolder::TempFolder(const std::filesystem::path& under) {
  // A fresh name of its own, made where no folder is (create_directory refuses one that is).
  for (int attempt = 0; attempt < 10 && path_.empty(); ++attempt) {
    auto candidate = under / ("sortwell-test-" + uuid_hex().substr(0, 6));
    if (std::filesystem::create_directory(candidate)) path_ = candidate;
  }
  if (path_.empty()) throw std::runtime_error("cannot make a temporary folder");
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // Tests may leave read-only files and folders behind.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Symbolic links are passed over, since changing permissions through one would change its
    // target.
    if (!it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  // Every error is swallowed so the destructor never throws.
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& path, std::string_view contents) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // Checked after the write, so a file that could not be opened is reported here too.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::map<std::string, std::pair<std::string, std::int64_t>> snapshot(
    const std::filesystem::path& folder) {
  std::map<std::string, std::pair<std::string, std::int64_t>> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    FileStatus status = link_status(entry.path());
    // Keyed by path relative to the folder; entries other than regular files record an empty
    // content but still their modification time.
    entries[entry.path().lexically_relative(folder).string()] = {
        status.is_regular ? read_file(entry.path()) : "", status.mtime_ns};
  }
  return entries;
}

std::vector<std::filesystem::path> files_below(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::set<std::string> report_folders(const std::filesystem::path& clean) {
  std::set<std::string> names;
  if (std::filesystem::exists(clean / "Reports"))
    for (const auto& entry : std::filesystem::directory_iterator(clean / "Reports"))
      if (entry.is_directory()) names.insert(entry.path().filename().string());
  return names;
}

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  // Each single quote becomes '\'' (close, escaped quote, reopen): "it's" gives 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool links_can_be_made() {
  // Worked out once per process, on the first call, in a temporary folder removed right after.
  static const bool can = [] {
    TempFolder temp;
    std::error_code error;
    std::filesystem::create_symlink("target", temp / "link", error);
    return !error;
  }();
  return can;
}

}  // namespace sortwell::testing
