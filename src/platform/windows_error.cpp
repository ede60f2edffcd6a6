/*
 * Windows error numbers are turned into POSIX error kinds, and back, through one table read in
 * both directions. Path errors are thrown with a name that can always be turned into message text,
 * and names holding characters Windows refuses are found before they are opened.
 */
#include "platform/windows_error.h"

#include <windows.h>

#include <cerrno>

#include "base/path_bytes.h"
#include "base/unicode.h"

namespace sortwell {

namespace {

struct Kind {
  DWORD windows;
  int posix;
};

// Several Windows numbers share one errno, so reading the table backwards gives the first row
// listed: ENOENT gives ERROR_FILE_NOT_FOUND, never ERROR_BAD_NETPATH.
constexpr Kind KINDS[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_INVALID_DRIVE, ENOENT},
    {ERROR_BAD_NETPATH, ENOENT},
    {ERROR_BAD_NET_NAME, ENOENT},
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_PRIVILEGE_NOT_HELD, EPERM},
    {ERROR_FILE_EXISTS, EEXIST},
    {ERROR_ALREADY_EXISTS, EEXIST},
    {ERROR_SHARING_VIOLATION, EBUSY},
    {ERROR_LOCK_VIOLATION, EBUSY},
    {ERROR_DISK_FULL, ENOSPC},
    {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {ERROR_WRITE_PROTECT, EROFS},
    {ERROR_NOT_READY, ENODEV},
    {ERROR_DEV_NOT_EXIST, ENODEV},
    {ERROR_NETNAME_DELETED, ENODEV},
    {ERROR_UNEXP_NET_ERR, EIO},
    {ERROR_CRC, EIO},
    {ERROR_SECTOR_NOT_FOUND, EIO},
    {ERROR_IO_DEVICE, EIO},
    {ERROR_DIRECTORY, ENOTDIR},
    {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
    {ERROR_NOT_SAME_DEVICE, EXDEV},
    // A name with a character Windows refuses ("?", ":"), as a drive written from Linux holds.
    {ERROR_INVALID_NAME, EILSEQ},
    {ERROR_BAD_PATHNAME, EILSEQ},
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_NOT_SUPPORTED, ENOTSUP},
    {ERROR_INVALID_FUNCTION, ENOTSUP},
    {ERROR_TOO_MANY_LINKS, EMLINK},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_OUTOFMEMORY, ENOMEM},
    {ERROR_CANT_RESOLVE_FILENAME, ELOOP},
    {ERROR_BROKEN_PIPE, EPIPE},
    {ERROR_NO_DATA, EPIPE},
};

}  // namespace

// Only the last name is checked; the folders above it are not.
bool name_windows_refuses(const std::filesystem::path& path) {
  return path.filename().native().find_first_of(L":*?\"<>|") != std::wstring::npos;
}

void throw_path_error(const char* what, const std::filesystem::path& path, std::error_code code) {
  std::filesystem::path named = path;
  // Bytes that are not valid UTF-8 come from a lone UTF-16 half, and are swapped for their
  // readable form.
  if (!is_valid_utf8(path_bytes(path))) named = path_of_bytes(readable_utf8(path_bytes(path)));
  throw std::filesystem::filesystem_error(what, named, code);
}

std::error_code windows_error(unsigned long code) {
  for (const Kind& kind : KINDS)
    if (kind.windows == code) return std::error_code(kind.posix, std::generic_category());
  // A number missing from the table keeps the system category, so its message is the system's own.
  return std::error_code(static_cast<int>(code), std::system_category());
}

unsigned long errno_to_windows(int error) {
  for (const Kind& kind : KINDS)
    if (kind.posix == error) return kind.windows;
  // An errno missing from the table becomes this general failure.
  return ERROR_GEN_FAILURE;
}

}  // namespace sortwell
