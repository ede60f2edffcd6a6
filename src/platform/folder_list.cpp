/*
 * Lists a folder with opendir and readdir, skipping . and .. and putting each name among folders
 * or files. A name is a folder when d_type is DT_DIR; links and unknown types are checked with
 * fstatat, which follows the link. Failing to open or read the folder throws filesystem_error
 * carrying errno.
 */
#include "platform/folder_list.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

namespace sortwell {

FolderEntries list_folder(const std::filesystem::path& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (!dir)
    throw std::filesystem::filesystem_error("Cannot open folder", folder,
                                            std::error_code(errno, std::generic_category()));
  FolderEntries entries;
  for (;;) {
    // readdir returns null both at the end and on an error; only a nonzero errno marks the error,
    // so errno is zeroed before each call.
    errno = 0;
    dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0)
        throw std::filesystem::filesystem_error("Cannot read folder", folder,
                                                std::error_code(errno, std::generic_category()));
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    bool is_folder = false;
    if (entry->d_type == DT_DIR) {
      is_folder = true;
    } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat st;
      // A link to nothing fails fstatat and so is listed among the files.
      is_folder = ::fstatat(::dirfd(dir.get()), name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    (is_folder ? entries.folders : entries.files).emplace_back(name);
  }
  return entries;
}

}  // namespace sortwell
