// libFuzzer target for the archive reader: the input is a whole file, read as an archive from
// memory. Every entry is listed and every file entry streamed to a sink that only counts; then
// the same bytes are indexed as a one-part Takeout export, and the zip central directory reader
// runs on them alone.
//
// Beyond the sanitizers, these are checked: only the reader's own errors come out (NotAnArchive,
// ArchiveEntryError, ArchiveStopped); every entry's name is relative and safe (no empty, "." or
// ".." part, no NUL, no "\", bounded in length); an entry never gives more bytes than it states;
// and the archive as a whole never gives more than the archive-bomb bound. That memory stays
// bounded is what libFuzzer's -rss_limit_mb and -malloc_limit_mb check.
#include <cstdint>
#include <string>
#include <string_view>

#include "source/archive_reader.h"
#include "source/takeout_index.h"
#include "source/zip_directory.h"

namespace {

using namespace sortwell;

void check_name(const std::string& name, EntryType type) {
  if (name.empty() && type != EntryType::folder) __builtin_trap();
  // A number EntryNames adds (" (12345)") may pass the bound by a little.
  if (name.size() > ENTRY_NAME_BYTES + 32) __builtin_trap();
  if (name.find('\0') != std::string::npos || name.find('\\') != std::string::npos)
    __builtin_trap();
  std::string_view rest = name;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    if (part.empty() || part == "." || part == "..") __builtin_trap();
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
}

void read_entries(std::string_view bytes) {
  FileReader reader_bytes(bytes);
  ArchiveReader reader(reader_bytes, FileStatus{});
  std::uint64_t total = 0;
  try {
    while (std::optional<ArchiveEntry> entry = reader.next()) {
      check_name(entry->name, entry->type);
      if (entry->type != EntryType::file) continue;
      std::uint64_t given = 0;
      try {
        reader.stream([&](const char*, std::size_t length) { given += length; });
      } catch (const ArchiveEntryError&) {
      }
      if (entry->size && given > *entry->size) __builtin_trap();
      total += given;
      if (total > EXPANSION_FREE + EXPANSION_LIMIT * bytes.size()) __builtin_trap();
    }
  } catch (const ArchiveStopped&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    read_entries(bytes);
  } catch (const NotAnArchive&) {
  }
  try {
    FileReader reader_bytes(bytes);
    ArchiveReader reader(reader_bytes, FileStatus{});
    TakeoutIndex index;
    try {
      index.add_part(reader, 0);
    } catch (const ArchiveStopped&) {
    }
    index.sidecars("Takeout", {"IMG_1.JPG"}, {});
  } catch (const NotAnArchive&) {
  }
  // Every entry of a central directory takes a record of at least 46 bytes of the file.
  ZipDirectory directory = read_zip_directory(FileReader(bytes), ZIP_DIRECTORY_ENTRIES);
  if (directory.entries.size() > size / 46) __builtin_trap();
  return 0;
}
