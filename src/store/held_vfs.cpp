/*
 * Wraps SQLite's default VFS under its own name: held_open opens the real file through the system
 * VFS into the bytes right after a HeldFile, and each file method reaches that inner file through
 * inner(). Every method but truncate passes its call on unchanged. held_truncate first asks the
 * file's size and returns SQLITE_OK, with no xTruncate, when the size already matches.
 * HELD_METHODS is version 1, so SQLite gets no shared-memory methods for these files. The first
 * held_vfs_name call registers the VFS once, and that registration is what sets system_vfs, which
 * all forwarding functions use.
 */
#include "store/held_vfs.h"

#include <sqlite3.h>

#include <mutex>
#include <stdexcept>

namespace sortwell {

namespace {

constexpr const char* NAME = "sortwell-held";

// One open file: ours first, the system VFS's file right after it (szOsFile covers both).
struct HeldFile {
  // Must come first: SQLite passes held_* a pointer to this member, and inner casts that pointer
  // back to HeldFile.
  sqlite3_file base;
  sqlite3_int64 aligned;  // keeps the system VFS's file 8-byte aligned
};

// The default VFS found at registration; it is null until then, and every held_* function
// dereferences it.
sqlite3_vfs* system_vfs = nullptr;

// The inner file starts sizeof(HeldFile) bytes past the outer pointer, which is why szOsFile adds
// sizeof(HeldFile) to the system VFS's own size.
sqlite3_file* inner(sqlite3_file* file) {
  return reinterpret_cast<sqlite3_file*>(reinterpret_cast<HeldFile*>(file) + 1);
}

int held_close(sqlite3_file* file) {
  return inner(file)->pMethods->xClose(inner(file));
}

int held_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  return inner(file)->pMethods->xRead(inner(file), buffer, amount, offset);
}

int held_write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  return inner(file)->pMethods->xWrite(inner(file), buffer, amount, offset);
}

// Example: a request to truncate a 4096-byte file to 4096 ends after xFileSize, with no ftruncate,
// while a request for 0 still reaches xTruncate; a failing xFileSize is returned as it is, with no
// truncation tried.
int held_truncate(sqlite3_file* file, sqlite3_int64 size) {
  sqlite3_file* real = inner(file);
  sqlite3_int64 now = 0;
  int rc = real->pMethods->xFileSize(real, &now);
  if (rc != SQLITE_OK) return rc;
  if (now == size) return SQLITE_OK;  // already that size (see held_vfs.h)
  return real->pMethods->xTruncate(real, size);
}

int held_sync(sqlite3_file* file, int flags) {
  return inner(file)->pMethods->xSync(inner(file), flags);
}

int held_file_size(sqlite3_file* file, sqlite3_int64* size) {
  return inner(file)->pMethods->xFileSize(inner(file), size);
}

int held_lock(sqlite3_file* file, int level) {
  return inner(file)->pMethods->xLock(inner(file), level);
}

int held_unlock(sqlite3_file* file, int level) {
  return inner(file)->pMethods->xUnlock(inner(file), level);
}

int held_check_reserved_lock(sqlite3_file* file, int* out) {
  return inner(file)->pMethods->xCheckReservedLock(inner(file), out);
}

int held_file_control(sqlite3_file* file, int op, void* argument) {
  return inner(file)->pMethods->xFileControl(inner(file), op, argument);
}

int held_sector_size(sqlite3_file* file) {
  return inner(file)->pMethods->xSectorSize(inner(file));
}

int held_device_characteristics(sqlite3_file* file) {
  return inner(file)->pMethods->xDeviceCharacteristics(inner(file));
}

// Version 1 of the methods: no shared memory and no memory-mapped reads.
const sqlite3_io_methods HELD_METHODS = {
    1,
    held_close,
    held_read,
    held_write,
    held_truncate,
    held_sync,
    held_file_size,
    held_lock,
    held_unlock,
    held_check_reserved_lock,
    held_file_control,
    held_sector_size,
    held_device_characteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

int held_open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  // Both method pointers are cleared first. If xOpen fails before it sets the inner file's
  // methods, the outer file stays without methods, and SQLite then calls no held_close on it.
  file->pMethods = nullptr;
  sqlite3_file* real = inner(file);
  real->pMethods = nullptr;
  int rc = system_vfs->xOpen(system_vfs, name, real, flags, out_flags);
  // SQLite closes a file whose methods are set, even when the opening failed.
  if (real->pMethods) file->pMethods = &HELD_METHODS;
  return rc;
}

int held_delete(sqlite3_vfs*, const char* name, int sync_folder) {
  return system_vfs->xDelete(system_vfs, name, sync_folder);
}

int held_access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return system_vfs->xAccess(system_vfs, name, flags, out);
}

int held_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return system_vfs->xFullPathname(system_vfs, name, size, out);
}

void* held_dl_open(sqlite3_vfs*, const char* name) {
  return system_vfs->xDlOpen(system_vfs, name);
}

void held_dl_error(sqlite3_vfs*, int size, char* out) {
  system_vfs->xDlError(system_vfs, size, out);
}

void (*held_dl_sym(sqlite3_vfs*, void* library, const char* symbol))(void) {
  return system_vfs->xDlSym(system_vfs, library, symbol);
}

void held_dl_close(sqlite3_vfs*, void* library) {
  system_vfs->xDlClose(system_vfs, library);
}

int held_randomness(sqlite3_vfs*, int size, char* out) {
  return system_vfs->xRandomness(system_vfs, size, out);
}

int held_sleep(sqlite3_vfs*, int microseconds) {
  return system_vfs->xSleep(system_vfs, microseconds);
}

int held_current_time(sqlite3_vfs*, double* out) {
  return system_vfs->xCurrentTime(system_vfs, out);
}

int held_last_error(sqlite3_vfs*, int size, char* out) {
  return system_vfs->xGetLastError(system_vfs, size, out);
}

// Version 2 offers this call; when the system VFS lacks it, the day count from xCurrentTime
// becomes milliseconds, e.g. 0.5 days gives 43,200,000.
int held_current_time_int64(sqlite3_vfs*, sqlite3_int64* out) {
  if (system_vfs->iVersion >= 2 && system_vfs->xCurrentTimeInt64)
    return system_vfs->xCurrentTimeInt64(system_vfs, out);
  double days = 0;
  int rc = system_vfs->xCurrentTime(system_vfs, &days);
  *out = static_cast<sqlite3_int64>(days * 86400000.0);
  return rc;
}

// Zero-initialized, so the fields that register_held_vfs leaves unset, such as pNext and pAppData,
// start null.
sqlite3_vfs held_vfs = {};

void register_held_vfs() {
  // A null name gives the current default VFS, which stays the default because the registration
  // below passes 0.
  system_vfs = sqlite3_vfs_find(nullptr);
  if (!system_vfs) throw std::runtime_error("SQLite has no file system");
  held_vfs.iVersion = 2;
  held_vfs.szOsFile = static_cast<int>(sizeof(HeldFile)) + system_vfs->szOsFile;
  held_vfs.mxPathname = system_vfs->mxPathname;
  held_vfs.zName = NAME;
  held_vfs.xOpen = held_open;
  held_vfs.xDelete = held_delete;
  held_vfs.xAccess = held_access;
  held_vfs.xFullPathname = held_full_pathname;
  held_vfs.xDlOpen = held_dl_open;
  held_vfs.xDlError = held_dl_error;
  held_vfs.xDlSym = held_dl_sym;
  held_vfs.xDlClose = held_dl_close;
  held_vfs.xRandomness = held_randomness;
  held_vfs.xSleep = held_sleep;
  held_vfs.xCurrentTime = held_current_time;
  held_vfs.xGetLastError = held_last_error;
  held_vfs.xCurrentTimeInt64 = held_current_time_int64;
  // makeDflt 0: only connections that name this VFS in sqlite3_open_v2 use it.
  int rc = sqlite3_vfs_register(&held_vfs, 0);
  if (rc != SQLITE_OK) throw std::runtime_error(sqlite3_errstr(rc));
}

}  // namespace

const char* held_vfs_name() {
  static std::once_flag registered;
  // If register_held_vfs throws, call_once leaves the flag unset, so the next call tries the
  // registration again.
  std::call_once(registered, register_held_vfs);
  return NAME;
}

}  // namespace sortwell
