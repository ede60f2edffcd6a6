#include "store/placement.h"

#include <sys/stat.h>

#include "base/errors.h"
#include "platform/folder_scan.h"
#include "platform/platform.h"
#include "store/kept_index.h"

namespace sortwell {

namespace fs = std::filesystem;

namespace {

constexpr int PLACE_ATTEMPTS = 5;

bool is_clash(const std::error_code& error) {
  return error == std::errc::file_exists;
}

[[noreturn]] void fail(const char* what, const fs::path& a, const fs::path& b,
                       std::error_code error) {
  throw fs::filesystem_error(what, a, b, error);
}

bool own_partial(const std::string& name) {
  return (name.starts_with(COPY_PREFIX) || name.starts_with(REVIEW_PREFIX)) &&
         name.ends_with(PARTIAL_SUFFIX);
}

// Removes `temporary` whatever happens in between.
struct TemporaryFile {
  fs::path path;
  ~TemporaryFile() { remove_quietly(path); }
};

}  // namespace

void copy_contents(const fs::path& source, const fs::path& target) {
  copy_file_contents(source, target);
  std::error_code error;
  FileStatus original = link_status(source, error);
  if (!error) set_file_times(target, original.atime_ns, original.mtime_ns, error);
}

fs::path verified_copy(const fs::path& source, const fs::path& temp_folder,
                       const Fingerprint& expected, const Choose& choose) {
  fs::create_directories(temp_folder);
  TemporaryFile temporary{temp_folder /
                          (std::string(COPY_PREFIX) + uuid_hex() + std::string(PARTIAL_SUFFIX))};
  copy_contents(source, temporary.path);
  if (fingerprint(temporary.path) != expected)
    throw CopyMismatch("Copy failed verification (copied data did not match the original)");
  return place_file(temporary.path, choose);
}

fs::path review_copy(const fs::path& source, const fs::path& temp_folder, const fs::path& folder) {
  fs::create_directories(temp_folder);
  TemporaryFile temporary{temp_folder /
                          (std::string(REVIEW_PREFIX) + uuid_hex() + std::string(PARTIAL_SUFFIX))};
  copy_contents(source, temporary.path);
  std::string name = display_name(source);
  return place_file(temporary.path, [&] { return available_name(folder, name); });
}

fs::path place_file(const fs::path& temporary, const Choose& choose) {
  for (int attempt = 0; attempt < PLACE_ATTEMPTS; ++attempt) {
    fs::path target = choose();
    fs::create_directories(target.parent_path());
    try {
      link_or_move(temporary, target);
      return target;
    } catch (const fs::filesystem_error& error) {
      if (!is_clash(error.code())) throw;
    }
  }
  throw std::runtime_error("Could not find a free filename");
}

void link_or_move(const fs::path& temporary, const fs::path& target) {
  std::error_code error;
  make_hard_link(temporary, target, error);
  if (!error) {
    fs::remove(temporary, error);
    return;
  }
  if (is_clash(error)) fail("Cannot place file", temporary, target, error);
  // Drives without hard links (exFAT, FAT32, many network shares): rename instead. The run
  // holds the Clean folder's lock, so no other run takes the name in between.
  if (exists_no_follow(target))
    fail("Cannot place file", temporary, target, std::make_error_code(std::errc::file_exists));
  rename_no_replace(temporary, target, error);
  if (error) fail("Cannot place file", temporary, target, error);
}

bool remove_quietly(const fs::path& path) {
  std::error_code error;
  if (!exists_no_follow(path)) return true;
  fs::remove(path, error);
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
    clear_file_flags(path);
    ::chmod(path.c_str(), S_IRUSR | S_IWUSR);
    fs::remove(path, error);
  }
  return !exists_no_follow(path);
}

int remove_leftover_partials(const fs::path& destination, const fs::path& temp_folder) {
  std::vector<fs::path> folders = {temp_folder};
  for (const char* name : CATEGORY_FOLDERS) folders.push_back(destination / name);
  folders.push_back(destination / "Review");
  int removed = 0;
  for (const auto& folder : folders) {
    FolderEntries entries;
    try {
      entries = list_folder(folder);
    } catch (const fs::filesystem_error&) {
      continue;
    }
    for (const auto& name : entries.files) {
      fs::path path = folder / name;
      if (own_partial(name) && link_status(path).is_regular && remove_quietly(path)) ++removed;
    }
    if (folder != temp_folder) continue;
    for (const auto& name : entries.folders) {
      fs::path path = folder / name;
      if (name.starts_with(LIBRARY_DB_FOLDER) && !link_status(path).is_link) {
        std::error_code ignored;
        fs::remove_all(path, ignored);
      }
    }
  }
  return removed;
}

}  // namespace sortwell
