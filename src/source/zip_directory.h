// The central directory of a zip file, read on its own for what libarchive reads there too but
// does not hand on: each entry's CRC-32, by which a later run knows an entry unchanged without
// reading it, and the count of entries before libarchive is let to hold them all. Nothing of an
// entry's data is read here. The archive reader calls it once per zip it opens, on the thread
// that reads the archive; the FileReader's file must outlive the call only.
//
// PKWARE APPNOTE.TXT 6.3.10: 4.3.16 end of central directory record, 4.3.15 zip64 end of
// central directory locator, 4.3.14 zip64 end of central directory record, 4.3.12 central
// directory file header, 4.5.3 zip64 extended information extra field.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "media/file_reader.h"

namespace sortwell {

// What the central directory says of one entry.
struct ZipDirectoryEntry {
  std::uint64_t local_offset = 0;  // where its local file header lies in the file
  std::uint32_t crc32 = 0;
  std::uint64_t size = 0;  // uncompressed
  std::uint64_t compressed_size = 0;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;  // bit 0: encrypted
  bool operator==(const ZipDirectoryEntry&) const = default;
};

struct ZipDirectory {
  enum class Found {
    directory,  // read whole: `entries` in the order of their local offsets
    none,       // no end of central directory record that can be read (not a zip, cut short)
    too_large,  // more than `max_entries` entries, or a directory larger than ZIP_DIRECTORY_BYTES
  };
  Found found = Found::none;
  std::vector<ZipDirectoryEntry> entries;

  // The entry whose local header lies at `offset`; null when none does.
  const ZipDirectoryEntry* at_offset(std::uint64_t offset) const;
};

// A central directory larger than this is not read (about a million entries of usual names).
constexpr std::uint64_t ZIP_DIRECTORY_BYTES = 128ull * 1024 * 1024;

// Reads the central directory of the zip file `file`. A directory whose records do not hold
// together (a bad signature, a record running past the directory's end, fewer records than the
// end record says) is `none`: libarchive then reads the file from its start as a stream, if it
// can. Only the file system's errors are thrown.
ZipDirectory read_zip_directory(const FileReader& file, std::uint64_t max_entries);

}  // namespace sortwell
