#include "source/zip_directory.h"

#include <algorithm>
#include <string_view>

namespace sortwell {

namespace {

constexpr std::uint32_t END_SIGNATURE = 0x06054b50;          // "PK\5\6"
constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;  // "PK\6\7"
constexpr std::uint32_t ZIP64_END_SIGNATURE = 0x06064b50;      // "PK\6\6"
constexpr std::uint32_t CENTRAL_SIGNATURE = 0x02014b50;        // "PK\1\2"
constexpr std::int64_t END_SIZE = 22;
constexpr std::int64_t ZIP64_LOCATOR_SIZE = 20;
constexpr std::int64_t ZIP64_END_SIZE = 56;
constexpr std::int64_t CENTRAL_SIZE = 46;
constexpr std::int64_t MAX_COMMENT = 0xFFFF;
constexpr std::uint16_t ZIP64_EXTRA_ID = 0x0001;
constexpr std::uint32_t ZIP64_MARK_32 = 0xFFFFFFFF;
constexpr std::uint16_t ZIP64_MARK_16 = 0xFFFF;
// The central directory is read through a window of this size; one record (46 bytes and three
// fields of at most 65,535) always fits in it.
constexpr std::int64_t WINDOW = 1024 * 1024;

struct Directory {
  std::uint64_t entries;
  std::uint64_t size;
  std::uint64_t offset;
};

// end of central dir signature 4 bytes (0x06054b50); number of this disk 2; disk where the
// central directory starts 2; entries on this disk 2; total entries 2; size of the central
// directory 4; offset of its start 4; .ZIP file comment length 2.
// The record is searched backwards from the end; the last one whose comment fits is taken.
std::optional<std::int64_t> find_end_record(const FileReader& file) {
  if (file.size() < END_SIZE) return std::nullopt;
  std::int64_t tail_start = std::max<std::int64_t>(0, file.size() - END_SIZE - MAX_COMMENT);
  Bytes tail = file.read(tail_start, file.size() - tail_start);
  FileReader in(std::string_view(reinterpret_cast<const char*>(tail.data()), tail.size()));
  for (std::int64_t at = in.size() - END_SIZE; at >= 0; --at) {
    if (tail[at] != 'P' || in.u32le(at) != END_SIGNATURE) continue;
    if (in.u16le(at + 20) <= in.size() - at - END_SIZE) return tail_start + at;
  }
  return std::nullopt;
}

// zip64 end of central directory locator: signature 4 bytes (0x07064b50); disk with the zip64
// end record 4; relative offset of the zip64 end record 8; total number of disks 4.
// zip64 end of central directory record: signature 4 bytes (0x06064b50); size of this record 8;
// version made by 2; version needed 2; this disk 4; disk of the central directory 4; entries on
// this disk 8; total entries 8; size of the central directory 8; offset of its start 8.
std::optional<Directory> zip64_directory(const FileReader& file, std::int64_t end_record) {
  if (end_record < ZIP64_LOCATOR_SIZE) return std::nullopt;
  FileReader locator = file.slice(end_record - ZIP64_LOCATOR_SIZE, ZIP64_LOCATOR_SIZE);
  if (locator.u32le(0) != ZIP64_LOCATOR_SIGNATURE) return std::nullopt;
  std::uint64_t at = locator.u64le(8);
  if (at > static_cast<std::uint64_t>(file.size()) ||
      static_cast<std::uint64_t>(file.size()) - at < static_cast<std::uint64_t>(ZIP64_END_SIZE))
    return std::nullopt;
  FileReader record = file.slice(static_cast<std::int64_t>(at), ZIP64_END_SIZE);
  if (record.u32le(0) != ZIP64_END_SIGNATURE) return std::nullopt;
  return Directory{record.u64le(32), record.u64le(40), record.u64le(48)};
}

std::optional<Directory> directory_of(const FileReader& file) {
  std::optional<std::int64_t> end_record = find_end_record(file);
  if (!end_record) return std::nullopt;
  FileReader end = file.slice(*end_record, END_SIZE);
  Directory found{end.u16le(10), end.u32le(12), end.u32le(16)};
  if (found.entries == ZIP64_MARK_16 || found.size == ZIP64_MARK_32 ||
      found.offset == ZIP64_MARK_32) {
    if (auto wide = zip64_directory(file, *end_record)) return wide;
  }
  return found;
}

// zip64 extended information extra field: header ID 2 bytes (0x0001); data size 2; then, each
// only when its field in the header is 0xFFFFFFFF and in this order: original size 8,
// compressed size 8, relative header offset 8, disk start number 4.
void read_zip64_extra(const FileReader& extra, ZipDirectoryEntry& entry, bool wide_size,
                      bool wide_compressed, bool wide_offset) {
  std::int64_t at = 0;
  while (extra.size() - at >= 4) {
    std::uint16_t id = extra.u16le(at);
    std::uint16_t length = extra.u16le(at + 2);
    if (length > extra.size() - at - 4) return;
    if (id == ZIP64_EXTRA_ID) {
      FileReader field = extra.slice(at + 4, length);
      std::int64_t next = 0;
      auto wide = [&](std::uint64_t& value) {
        if (field.size() - next < 8) return;
        value = field.u64le(next);
        next += 8;
      };
      if (wide_size) wide(entry.size);
      if (wide_compressed) wide(entry.compressed_size);
      if (wide_offset) wide(entry.local_offset);
      return;
    }
    at += 4 + length;
  }
}

}  // namespace

const ZipDirectoryEntry* ZipDirectory::at_offset(std::uint64_t offset) const {
  auto it = std::lower_bound(
      entries.begin(), entries.end(), offset,
      [](const ZipDirectoryEntry& entry, std::uint64_t value) { return entry.local_offset < value; });
  return it != entries.end() && it->local_offset == offset ? &*it : nullptr;
}

ZipDirectory read_zip_directory(const FileReader& file, std::uint64_t max_entries) {
  ZipDirectory out;
  std::optional<Directory> directory;
  try {
    directory = directory_of(file);
  } catch (const ReaderError&) {
    return out;
  }
  if (!directory) return out;
  const std::uint64_t file_size = static_cast<std::uint64_t>(file.size());
  if (directory->offset > file_size || directory->size > file_size - directory->offset)
    return out;
  if (directory->entries > max_entries || directory->size > ZIP_DIRECTORY_BYTES) {
    out.found = ZipDirectory::Found::too_large;
    return out;
  }
  // Each record is at least CENTRAL_SIZE bytes: a count the directory cannot hold is a lie.
  if (directory->entries > directory->size / CENTRAL_SIZE) return out;

  // central file header signature 4 bytes (0x02014b50); version made by 2; version needed 2;
  // general purpose bit flag 2; compression method 2; last mod time 2; last mod date 2;
  // crc-32 4; compressed size 4; uncompressed size 4; file name length 2; extra field length 2;
  // file comment length 2; disk number start 2; internal attributes 2; external attributes 4;
  // relative offset of local header 4; file name; extra field; file comment.
  const std::int64_t start = static_cast<std::int64_t>(directory->offset);
  const std::int64_t end = start + static_cast<std::int64_t>(directory->size);
  Bytes window;
  std::int64_t window_at = start;
  // A reader of [at, at + length) of the directory, from the window, moved on when needed.
  auto view = [&](std::int64_t at, std::int64_t length) -> std::optional<FileReader> {
    if (length > end - at) return std::nullopt;
    if (at < window_at || at - window_at > static_cast<std::int64_t>(window.size()) - length) {
      window = file.read(at, std::min(WINDOW, end - at));
      window_at = at;
    }
    return FileReader(std::string_view(reinterpret_cast<const char*>(window.data()), window.size()))
        .slice(at - window_at, length);
  };
  try {
    out.entries.reserve(directory->entries);
    std::int64_t at = start;
    for (std::uint64_t i = 0; i < directory->entries; ++i) {
      std::optional<FileReader> head = view(at, CENTRAL_SIZE);
      if (!head || head->u32le(0) != CENTRAL_SIGNATURE) return ZipDirectory{};
      std::int64_t name_length = head->u16le(28);
      std::int64_t extra_length = head->u16le(30);
      std::int64_t comment_length = head->u16le(32);
      std::int64_t record_length = CENTRAL_SIZE + name_length + extra_length + comment_length;
      std::optional<FileReader> record = view(at, record_length);
      if (!record) return ZipDirectory{};
      ZipDirectoryEntry entry;
      entry.flags = record->u16le(8);
      entry.method = record->u16le(10);
      entry.crc32 = record->u32le(16);
      entry.compressed_size = record->u32le(20);
      entry.size = record->u32le(24);
      entry.local_offset = record->u32le(42);
      bool wide_size = entry.size == ZIP64_MARK_32;
      bool wide_compressed = entry.compressed_size == ZIP64_MARK_32;
      bool wide_offset = entry.local_offset == ZIP64_MARK_32;
      if (wide_size || wide_compressed || wide_offset)
        read_zip64_extra(record->slice(CENTRAL_SIZE + name_length, extra_length), entry, wide_size,
                         wide_compressed, wide_offset);
      out.entries.push_back(entry);
      at += record_length;
    }
  } catch (const ReaderError&) {
    return ZipDirectory{};
  }
  std::stable_sort(out.entries.begin(), out.entries.end(),
                   [](const ZipDirectoryEntry& a, const ZipDirectoryEntry& b) {
                     return a.local_offset < b.local_offset;
                   });
  out.found = ZipDirectory::Found::directory;
  return out;
}

}  // namespace sortwell
