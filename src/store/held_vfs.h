// The SQLite VFS of the databases a run holds for itself on the Clean folder's drive (the index
// and the fingerprint memory, `Database::Mode::held`): the system's own VFS with two changes for
// drives whose drivers do less than a local disk (network shares, FUSE drivers), neither of which
// changes anything on a drive that does it all:
//
// - No shared memory. SQLite keeps the write-ahead log's index in the process's memory instead,
//   which it does only in exclusive locking mode: a connection of this VFS takes that mode before
//   it first reads, so no "-shm" file is ever made (mapping one takes an ftruncate that grows it,
//   which such drives refuse, and memory shared through a network share is not shared at all).
// - Each complete checkpoint ends by setting the database file to its own size (ftruncate).
//   Drivers that refuse any ftruncate but a shrinking one (fusefat answers EPERM) fail every
//   checkpoint: the log is never restarted nor removed when the run closes, it grows from run to
//   run, and the next opening without exclusive mode (a read-only look, an older version) fails
//   with "disk I/O error". A truncation to the size the file already has is taken as done.
// Registered once, on first use. SQLite's locks between connections and processes are unchanged,
// as every file is still the system VFS's.
#pragma once

namespace sortwell {

// The registered name of the VFS, for sqlite3_open_v2.
const char* held_vfs_name();

}  // namespace sortwell
