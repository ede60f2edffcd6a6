/*
 * Lists a folder on POSIX with opendir and readdir, after watch_listing or watch_peeking may
 * refuse it with an error number. scan_folder takes each entry's kind from d_type, falling back to
 * one fstatat relative to the folder's descriptor, and follows a link only to learn whether it
 * names a folder. folder_is_empty stops at the first entry other than "." and "..".
 */
#include "platform/folder_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "platform/drive_watch.h"
#include "platform/stat_status.h"

namespace sortwell {

std::vector<ScannedEntry> scan_folder(const std::filesystem::path& folder, ScanSizes sizes) {
  // A nonzero result is an error number that refuses the listing before any open; it becomes the
  // exception's code in place of errno.
  int refused = watch_listing(folder);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(refused ? nullptr : ::opendir(folder.c_str()),
                                          &::closedir);
  if (!dir)
    throw std::filesystem::filesystem_error("Cannot open folder", folder,
                                            std::error_code(refused ? refused : errno, std::generic_category()));
  const int fd = ::dirfd(dir.get());
  const bool want_size = sizes == ScanSizes::yes;
  std::vector<ScannedEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on failure; only errno, cleared just before, tells
    // them apart.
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
    ScannedEntry& scanned = entries.emplace_back();
    scanned.name = name;
    unsigned char type = entry->d_type;
    struct stat own;
    bool own_known = false;
    if (type == DT_UNKNOWN) {
      // File systems that leave the kind out of the entry: one stat tells both kind and size.
      if (::fstatat(fd, name, &own, AT_SYMLINK_NOFOLLOW) == 0) {
        own_known = true;
        // This stat does not follow links, so a link stays DT_LNK here and the step below can
        // still test its target.
        type = S_ISDIR(own.st_mode) ? DT_DIR : S_ISLNK(own.st_mode) ? DT_LNK : DT_REG;
      }
    }
    if (type == DT_DIR) {
      scanned.is_folder = true;
      continue;
    }
    if (type == DT_LNK) {
      scanned.is_link = true;
      struct stat target;
      // Following the link: a link to a folder becomes a folder with is_link set and no status,
      // while a broken link stays a file.
      if (::fstatat(fd, name, &target, 0) == 0 && S_ISDIR(target.st_mode)) {
        scanned.is_folder = true;
        continue;
      }
    }
    if (!want_size) continue;
    if (!own_known) own_known = ::fstatat(fd, name, &own, AT_SYMLINK_NOFOLLOW) == 0;
    if (own_known) scanned.status = status_of_stat(own);
  }
  return entries;
}

bool folder_is_empty(const std::filesystem::path& folder) {
  int refused = watch_peeking(folder);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(refused ? nullptr : ::opendir(folder.c_str()),
                                          &::closedir);
  if (!dir)
    throw std::filesystem::filesystem_error(
        "Cannot open folder", folder,
        std::error_code(refused ? refused : errno, std::generic_category()));
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0)
        throw std::filesystem::filesystem_error("Cannot read folder", folder,
                                                std::error_code(errno, std::generic_category()));
      return true;
    }
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      return false;
  }
}

}  // namespace sortwell
