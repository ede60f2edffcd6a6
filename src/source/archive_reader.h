// One archive (a zip, a tar or a gzip-compressed tar) read in place, entry after entry, through
// libarchive: each entry's facts, and its bytes streamed to the caller's sink in bounded chunks,
// never held whole, so a source's archives are read like folders without being extracted.
// Everything inside an archive is outside input: names come out safe (archive_names.h), an
// entry that expands far beyond what it takes in the archive is stopped (an archive bomb), and
// the reader's memory is bounded whatever the archive holds.
//
// What "streamed" proves: the bytes given to the sink are those libarchive decompressed, and for
// a zip entry libarchive compared their CRC-32 with the archive's at the entry's end. A check
// that fails there, like every other failure, throws from `stream` after the sink may already
// have had bytes: a throw means nothing given to the sink is to be kept.
//
// One reader per archive, used on one thread; the bytes (a FileReader over an open File, or over
// memory) must outlive it. libarchive is always called with the thread's character type set to
// UTF-8 (platform/utf8_locale.h), so entry names come out as the archive stores them whatever
// the program's locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "media/file_reader.h"
#include "platform/platform.h"
#include "source/archive_names.h"

namespace sortwell {

// The file is not an archive that this program reads (a ".zip" that holds something else, a
// gzip file that is not a tar): the caller handles it as a plain file.
class NotAnArchive : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One entry cannot be read; the entries after it can.
class ArchiveEntryError : public std::runtime_error {
 public:
  enum class Kind {
    encrypted,           // needs a password
    unsupported_method,  // compressed in a way libarchive does not read
    bad_check_value,     // a zip entry's CRC-32 does not match its bytes
    too_expanded,        // expands past the archive-bomb bound
    too_large,           // states a size above ENTRY_SIZE_LIMIT
    wrong_size,          // gives more or fewer bytes than the archive states
    damaged,             // anything else libarchive could not read
  };
  ArchiveEntryError(Kind kind, const std::string& message)
      : std::runtime_error(message), kind(kind) {}
  Kind kind;
};

// Reading stopped for good: nothing after `entry` can be read from this archive.
class ArchiveStopped : public std::runtime_error {
 public:
  enum class Kind {
    cut_short,     // the archive ends early or is damaged (often an incomplete download)
    too_many,      // more than ARCHIVE_MAX_ENTRIES entries
  };
  // `entry`: the entry where reading failed, as the message names it.
  ArchiveStopped(Kind kind, std::string entry, const std::string& message)
      : std::runtime_error(message), kind(kind), entry(std::move(entry)) {}
  Kind kind;
  std::string entry;
};

// An archive's entries past this many are not read.
constexpr std::uint64_t ARCHIVE_MAX_ENTRIES = 1'000'000;
// A zip with more entries than this is read as a stream from its start instead of through its
// central directory, which libarchive would hold whole (some 250 bytes an entry); its entries
// then have no CRC-32 key.
constexpr std::uint64_t ZIP_DIRECTORY_ENTRIES = 200'000;
// An entry that states a size above this is not read.
constexpr std::uint64_t ENTRY_SIZE_LIMIT = 256ull * 1024 * 1024 * 1024;
// The archive is read in blocks of this size; `stream` gives chunks of at most this size or of
// libarchive's own decompression buffer (256 KiB), whichever is larger.
constexpr std::size_t ARCHIVE_READ_BLOCK = 1024 * 1024;
// The archive-bomb bound, checked as the bytes come: once an entry has given EXPANSION_FREE
// bytes, it may give at most EXPANSION_LIMIT bytes for each byte of the archive read for it (in
// a compressed tar, where libarchive takes the compressed stream a block at a time, one
// ARCHIVE_READ_BLOCK more). The whole archive may give at most EXPANSION_LIMIT times its size
// past EXPANSION_FREE, however its entries share their bytes (a zip's entries may overlap).
// Photos and videos hardly compress; deflate at its best makes about 1,000 bytes of one.
constexpr std::uint64_t EXPANSION_FREE = 64ull * 1024 * 1024;
constexpr std::uint64_t EXPANSION_LIMIT = 100;

enum class EntryType { file, folder, link, other };

// What tells a later run that an entry is the one it read before, without reading it again.
// A zip read through its central directory: the entry's name with its size and CRC-32 as the
// directory states them; the archive's own times play no part, so a zip downloaded again holds
// the same entries. Anything else (a tar, a zip read as a stream): the entry's name and size
// with the archive's size, modification time and change time; any change to the archive file
// makes all its entries new.
// What a match proves: the archive lists an entry of that name whose bytes had, when written
// into the archive, that size and CRC-32 (or the archive file is the one read before). A CRC-32
// is a check value, not a fingerprint: it catches accidents, not a forgery; a copy made from a
// remembered fingerprint is still verified by the SHA-256 of the bytes streamed.
struct EntryKey {
  enum class Basis { zip_directory, archive_file };
  Basis basis = Basis::archive_file;
  std::string name;  // the entry's name (ArchiveEntry::name)
  std::uint64_t size = 0;
  std::uint32_t crc32 = 0;  // zip_directory only
  // archive_file only
  std::uint64_t archive_size = 0;
  std::int64_t archive_mtime_ns = 0;
  std::int64_t archive_ctime_ns = 0;
  bool operator==(const EntryKey&) const = default;
};

struct ArchiveEntry {
  std::size_t ordinal = 0;  // 0 for the first entry, in the order the archive holds them
  // Safe and, among the archive's files, unique (EntryNames). libarchive gives a stored name up
  // to its first NUL byte, so what follows one is not part of it.
  std::string name;
  EntryType type = EntryType::other;
  std::optional<std::uint64_t> size;  // as the archive states it; absent when it does not
  std::optional<std::int64_t> mtime_ns;
  bool encrypted = false;
  std::optional<EntryKey> key;  // absent when the size is not stated
  // Set when libarchive could read the entry's header only in part: why. `stream` then throws
  // ArchiveEntryError (damaged) with it, and the entries after it may still be read.
  std::optional<std::string> damaged;
};

// Takes each chunk of an entry's bytes in order. What it throws passes out of `stream` as it is.
using EntrySink = std::function<void(const char* data, std::size_t length)>;

class ArchiveReader {
 public:
  // Opens the archive in `bytes`; `status` is the archive file's, as opened (for the keys).
  // NotAnArchive when libarchive recognises no zip or tar in it; the file system's errors pass.
  ArchiveReader(const FileReader& bytes, const FileStatus& status);
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // The next entry, its data not yet read; absent after the last. ArchiveStopped when no further
  // entry can be read.
  std::optional<ArchiveEntry> next();

  // Streams the bytes of the file entry `next` gave last, at most once. ArchiveEntryError for
  // this entry alone; ArchiveStopped when the archive cannot be read past it.
  void stream(const EntrySink& sink);

  // The entry at `ordinal`, as `next` gives it: moving on from the current one (skipping the
  // data between: seeks in a zip or a plain tar, decompressing in a compressed tar), or, for
  // one already passed, reading the archive again from its start. Absent past the last entry.
  std::optional<ArchiveEntry> seek(std::size_t ordinal);

  // Whether skipping over entries costs only seeks (a zip or an uncompressed tar): a compressed
  // tar must be decompressed to reach any entry, so reading it in another order than its own, or
  // twice, costs a pass over it each time.
  bool skips_cheaply() const;

  // Whether the entries' keys come from a zip's central directory.
  bool keys_from_directory() const;

  // Bytes of the archive file read so far (progress).
  std::uint64_t bytes_read() const;

  struct State;  // what libarchive's callbacks see too; archive_reader.cpp

 private:
  void open();
  std::unique_ptr<State> state_;
};

}  // namespace sortwell
