/*
 * Reads a zip or tar archive in place through libarchive, which pulls the file's bytes through the
 * read, skip and seek callbacks below, all working on one State. The constructor reads a zip's
 * central directory once. open then builds a libarchive handle and resets the per-pass fields;
 * seek calls open again to go back. next reads one header into an ArchiveEntry and keeps it as
 * current, and stream may give that entry's bytes once, checking size and expansion bounds before
 * each chunk reaches the sink. A file-system error met in a callback is held in State and thrown
 * once the libarchive call returns.
 */
#include "source/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>

#include "base/path_bytes.h"
#include "platform/utf8_locale.h"
#include "source/zip_directory.h"

namespace sortwell {

namespace {

// Holes of a sparse tar entry are given to the sink as zeros, this many at a time.
constexpr std::size_t ZERO_CHUNK = 64 * 1024;

std::string error_text(archive* handle) {
  const char* text = archive_error_string(handle);
  return text && *text ? text : "unknown error";
}

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// libarchive says what went wrong with an entry only in words; these are its words (3.6).
ArchiveEntryError entry_error(archive* handle) {
  std::string text = error_text(handle);
  using Kind = ArchiveEntryError::Kind;
  if (text.starts_with("ZIP bad CRC"))
    return {Kind::bad_check_value,
            "The entry is damaged: its bytes do not match the check value (CRC-32) the archive "
            "holds for them (" + text + ")."};
  if (contains(text, "compression method") || contains(text, "Unsupported"))
    return {Kind::unsupported_method,
            "The entry is compressed in a way this program cannot read (" + text + ")."};
  // These fragments match the words whether their first letter is a capital or small.
  if (contains(text, "assphrase") || contains(text, "ncrypt"))
    return {Kind::encrypted, "The entry is encrypted: it cannot be read without its password."};
  return {Kind::damaged, "The entry is damaged: " + text + "."};
}

std::string in_quotes(const std::string& name) {
  return "\"" + name + "\"";
}

}  // namespace

struct ArchiveReader::State {
  FileReader bytes;
  FileStatus status;
  ZipDirectory directory;
  archive* handle = nullptr;
  std::int64_t position = 0;  // where the next read of the file starts
  // open does not reset this, so bytes read again after a seek back are counted again.
  std::uint64_t read_total = 0;
  // Holds the last block read. libarchive keeps using the buffer the read callback hands it until
  // the next call, so the block must live here.
  Bytes block;
  std::exception_ptr io_error;  // a file-system error met inside a callback from libarchive
  EntryNames names;
  std::size_t next_ordinal = 0;
  std::optional<ArchiveEntry> current;
  bool sparse = false;    // the current entry has holes
  bool streamed = false;  // the current entry's data has been read (or tried)
  bool ended = false;     // nothing more can be read
  bool is_zip = false;
  std::string last_name;       // of the last entry begun, for messages
  std::uint64_t given_total = 0;  // bytes given to sinks since the archive was opened

  State(const FileReader& bytes, const FileStatus& status) : bytes(bytes), status(status) {}
  ~State() { close(); }
  void close() {
    if (handle) archive_read_free(handle);
    handle = nullptr;
  }
  // Passes on a file-system error that a callback had to hold back from libarchive.
  void rethrow_io() {
    // An exception cannot pass through libarchive's C code, so a callback stores it and returns
    // ARCHIVE_FATAL. This throws it after the call and marks the archive ended.
    if (!io_error) return;
    std::exception_ptr error = io_error;
    io_error = nullptr;
    ended = true;
    std::rethrow_exception(error);
  }
};

namespace {

using State = ArchiveReader::State;

la_ssize_t read_callback(archive*, void* data, const void** buffer) {
  auto* s = static_cast<State*>(data);
  // Returning 0 tells libarchive the file has ended. A position past the end, which seek_callback
  // allows, reads as the end too.
  if (s->position >= s->bytes.size()) return 0;
  try {
    s->block = s->bytes.read_up_to(s->position, static_cast<std::int64_t>(ARCHIVE_READ_BLOCK));
  } catch (...) {
    s->io_error = std::current_exception();
    return ARCHIVE_FATAL;
  }
  s->position += static_cast<std::int64_t>(s->block.size());
  s->read_total += s->block.size();
  *buffer = s->block.data();
  return static_cast<la_ssize_t>(s->block.size());
}

la_int64_t skip_callback(archive*, void* data, la_int64_t request) {
  auto* s = static_cast<State*>(data);
  // libarchive accepts a skip shorter than it asked for. Clamping keeps the position within the
  // file, and a negative request skips nothing.
  std::int64_t left = std::max<std::int64_t>(0, s->bytes.size() - s->position);
  la_int64_t skipped = std::clamp<la_int64_t>(request, 0, left);
  s->position += skipped;
  return skipped;
}

la_int64_t seek_callback(archive*, void* data, la_int64_t offset, int whence) {
  auto* s = static_cast<State*>(data);
  std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->position : s->bytes.size();
  // Rejects a target that would overflow int64 or fall before the file's start.
  if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) ||
      base + offset < 0)
    return ARCHIVE_FATAL;
  s->position = base + offset;
  return s->position;
}

}  // namespace

ArchiveReader::ArchiveReader(const FileReader& bytes, const FileStatus& status)
    : state_(std::make_unique<State>(bytes, status)) {
  // Read before open, because open uses it to decide whether libarchive may read the zip through
  // its directory; reopening for seek reuses it.
  state_->directory = read_zip_directory(bytes, ZIP_DIRECTORY_ENTRIES);
  open();
}

ArchiveReader::~ArchiveReader() = default;

void ArchiveReader::open() {
  Utf8Locale utf8;
  State& s = *state_;
  // Resets everything a pass builds, so seek can read from the start again.
  s.close();
  s.position = 0;
  s.io_error = nullptr;
  s.names = EntryNames();
  s.next_ordinal = 0;
  s.current.reset();
  s.ended = false;
  s.last_name.clear();
  s.given_total = 0;
  s.handle = archive_read_new();
  if (!s.handle) throw std::bad_alloc();
  // libarchive holds a zip's whole central directory when it reads through it: only one this
  // program has read and bounded itself.
  if (s.directory.found == ZipDirectory::Found::directory)
    archive_read_support_format_zip_seekable(s.handle);
  archive_read_support_format_zip_streamable(s.handle);
  archive_read_support_format_tar(s.handle);
  archive_read_support_filter_gzip(s.handle);
  // A tar header's names, and a zip entry's not flagged UTF-8, are taken as UTF-8 (as exports
  // write them) where the locale guard does not make them so: on Windows libarchive would read
  // them in the code page. (There a name that is not UTF-8 cannot be kept as stored.)
  if (!locale_gives_names_as_stored()) archive_read_set_options(s.handle, "hdrcharset=UTF-8");
  // State sits behind a unique_ptr, so the address given to libarchive stays fixed for the
  // reader's life.
  archive_read_set_callback_data(s.handle, &s);
  archive_read_set_read_callback(s.handle, read_callback);
  archive_read_set_skip_callback(s.handle, skip_callback);
  archive_read_set_seek_callback(s.handle, seek_callback);
  int result = archive_read_open1(s.handle);
  // Checked before the result, so a file-system error passes as itself rather than as
  // NotAnArchive.
  s.rethrow_io();
  if (result < ARCHIVE_WARN) {
    std::string text = error_text(s.handle);
    s.close();
    throw NotAnArchive("Not an archive this program reads (" + text + ").");
  }
}

std::optional<ArchiveEntry> ArchiveReader::next() {
  Utf8Locale utf8;
  State& s = *state_;
  if (s.ended) return std::nullopt;
  s.current.reset();
  archive_entry* entry = nullptr;
  int result = archive_read_next_header(s.handle, &entry);
  s.rethrow_io();
  if (result == ARCHIVE_EOF) {
    s.ended = true;
    return std::nullopt;
  }
  // After ARCHIVE_FATAL the reader ends. A lesser failure still gives an entry, which is marked
  // damaged below.
  if (result == ARCHIVE_FATAL) {
    s.ended = true;
    std::string where = s.last_name.empty() ? "at its start" : "after " + in_quotes(s.last_name);
    throw ArchiveStopped(ArchiveStopped::Kind::cut_short, "",
                         "The archive ends early or is damaged " + where + " (" +
                             error_text(s.handle) +
                             "): it may be an incomplete download. Nothing after this point "
                             "can be read.");
  }
  // Checked before an ordinal is given, so ordinals 0 to ARCHIVE_MAX_ENTRIES - 1 are returned and
  // the header after them stops reading.
  if (s.next_ordinal >= ARCHIVE_MAX_ENTRIES) {
    s.ended = true;
    throw ArchiveStopped(ArchiveStopped::Kind::too_many, "",
                         "The archive holds more than " + std::to_string(ARCHIVE_MAX_ENTRIES) +
                             " entries; those after " + in_quotes(s.last_name) + " are not read.");
  }
  // The format is known only once the first header has been read.
  if (s.next_ordinal == 0)
    s.is_zip = (archive_format(s.handle) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP;

  ArchiveEntry out;
  out.ordinal = s.next_ordinal++;
  if (result < ARCHIVE_WARN) out.damaged = error_text(s.handle);
  // The name as stored where libarchive gives it so; on Windows, where it holds names as
  // UTF-16, that form (its narrow forms there pass through the ANSI code page, which cannot hold
  // most scripts). A name it could not read at all is empty, and the name rule names it.
  std::string stored_name;
  if (locale_gives_names_as_stored()) {
    const char* stored = archive_entry_pathname(entry);
    if (!stored) stored = archive_entry_pathname_utf8(entry);
    if (stored) stored_name = stored;
  } else if (const wchar_t* wide = archive_entry_pathname_w(entry)) {
    stored_name = path_bytes(std::filesystem::path(std::wstring(wide)));
  }
  mode_t type = archive_entry_filetype(entry);
  // A hard link is tested first, so it counts as a link whatever its file type says. Any type
  // besides these stays other.
  if (archive_entry_hardlink(entry) || type == AE_IFLNK)
    out.type = EntryType::link;
  else if (type == AE_IFREG)
    out.type = EntryType::file;
  else if (type == AE_IFDIR)
    out.type = EntryType::folder;
  // Folders do not pass through EntryNames, so only files are numbered apart. A folder does not
  // push a file of the same name to " (2)".
  out.name = out.type == EntryType::folder ? safe_entry_name(stored_name) : s.names.add(stored_name);
  if (archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0)
    out.size = static_cast<std::uint64_t>(archive_entry_size(entry));
  if (archive_entry_mtime_is_set(entry))
    out.mtime_ns = static_cast<std::int64_t>(archive_entry_mtime(entry)) * 1'000'000'000 +
                   archive_entry_mtime_nsec(entry);
  out.encrypted = archive_entry_is_data_encrypted(entry) > 0;
  s.sparse = archive_entry_sparse_count(entry) > 0;

  const ZipDirectoryEntry* listed = nullptr;
  if (s.is_zip && s.directory.found == ZipDirectory::Found::directory) {
    la_int64_t at = archive_read_header_position(s.handle);
    // The header's offset finds the entry in the central directory. With no match, the stream's
    // own facts are used.
    if (at >= 0) listed = s.directory.at_offset(static_cast<std::uint64_t>(at));
  }
  if (listed) {
    out.size = listed->size;
    // Bit 0 of a zip entry's flags marks it encrypted; either source marking it is enough.
    out.encrypted = out.encrypted || (listed->flags & 1) != 0;
    out.key = EntryKey{EntryKey::Basis::zip_directory, out.name, listed->size, listed->crc32};
  } else if (out.size) {
    out.key = EntryKey{EntryKey::Basis::archive_file, out.name, *out.size, 0,
                       s.status.size, s.status.mtime_ns, s.status.ctime_ns};
  }
  s.last_name = out.name;
  s.streamed = false;
  s.current = out;
  return out;
}

void ArchiveReader::stream(const EntrySink& sink) {
  Utf8Locale utf8;
  State& s = *state_;
  // streamed is set before any check, so an entry cannot be streamed twice, even after a failure.
  // seek reopens the archive for another try.
  if (!s.current || s.streamed) throw std::logic_error("No archive entry to stream");
  s.streamed = true;
  const ArchiveEntry& entry = *s.current;
  using Kind = ArchiveEntryError::Kind;
  if (entry.type != EntryType::file) throw std::logic_error("Only a file entry can be streamed");
  if (entry.damaged) throw ArchiveEntryError(Kind::damaged, "The entry is damaged: " + *entry.damaged + ".");
  if (entry.encrypted)
    throw ArchiveEntryError(Kind::encrypted,
                            "The entry is encrypted: it cannot be read without its password.");
  if (entry.size && *entry.size > ENTRY_SIZE_LIMIT)
    throw ArchiveEntryError(Kind::too_large, "The entry states a size above the limit of " +
                                                 std::to_string(ENTRY_SIZE_LIMIT) +
                                                 " bytes; it was not read.");

  // For a 10 MiB archive this is 64 MiB plus 1,000 MiB for all entries together. given_total is
  // reset only by open.
  const std::uint64_t archive_bound =
      EXPANSION_FREE + EXPANSION_LIMIT * static_cast<std::uint64_t>(s.bytes.size());
  // What libarchive has taken of the file (not what it has read ahead), and whether that is
  // counted in compressed blocks rather than byte by byte.
  const std::int64_t start = archive_filter_bytes(s.handle, -1);
  const std::uint64_t slack = archive_filter_count(s.handle) > 1 ? ARCHIVE_READ_BLOCK : 0;
  std::uint64_t given = 0;
  auto give = [&](const char* data, std::size_t length) {
    // Written as a subtraction, which cannot overflow: given never exceeds the stated size at this
    // point.
    if (entry.size && length > *entry.size - given)
      throw ArchiveEntryError(Kind::wrong_size,
                              "The entry holds more bytes than the archive states (" +
                                  std::to_string(*entry.size) + ").");
    std::uint64_t after = given + length;
    std::uint64_t taken =
        static_cast<std::uint64_t>(
            std::max<std::int64_t>(1, archive_filter_bytes(s.handle, -1) - start)) +
        slack;
    // For example, once 1 MiB of a plain archive has been taken, the entry may give up to about
    // 100 MiB (100 × 1,048,576 bytes) before after / 100 exceeds taken. The first 64 MiB pass in
    // any case.
    if ((after > EXPANSION_FREE && after / EXPANSION_LIMIT > taken) ||
        s.given_total + length > archive_bound)
      throw ArchiveEntryError(Kind::too_expanded,
                              "The entry expands to more than " + std::to_string(EXPANSION_LIMIT) +
                                  " times the space it takes in the archive (an archive bomb?); "
                                  "it was not read.");
    if (after > ENTRY_SIZE_LIMIT)
      throw ArchiveEntryError(Kind::too_large, "The entry is larger than the limit of " +
                                                   std::to_string(ENTRY_SIZE_LIMIT) + " bytes.");
    // The counts move only after the sink returns; anything the sink throws passes out of stream
    // unchanged.
    sink(data, length);
    given = after;
    s.given_total += length;
  };
  static const std::string zeros(ZERO_CHUNK, '\0');
  // Holes go through give in 64 KiB chunks, so zeros count toward every bound, just as stored
  // bytes do.
  auto give_zeros = [&](std::uint64_t count) {
    while (count > 0) {
      std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(count, ZERO_CHUNK));
      give(zeros.data(), length);
      count -= length;
    }
  };

  for (;;) {
    const void* buffer = nullptr;
    std::size_t length = 0;
    la_int64_t offset = 0;
    int result = archive_read_data_block(s.handle, &buffer, &length, &offset);
    s.rethrow_io();
    if (result == ARCHIVE_EOF) break;
    if (result == ARCHIVE_FATAL) {
      s.ended = true;
      throw ArchiveStopped(ArchiveStopped::Kind::cut_short, entry.name,
                           "The archive ends early or is damaged in the entry " +
                               in_quotes(entry.name) + " (" + error_text(s.handle) +
                               "): it may be an incomplete download. Nothing after this point "
                               "can be read.");
    }
    // ARCHIVE_WARN and ARCHIVE_FAILED stop this entry alone. entry_error names the kind from
    // libarchive's words, such as a zip CRC mismatch found at the entry's end.
    if (result != ARCHIVE_OK) throw entry_error(s.handle);
    // Blocks must come in order. A gap before the offset is a hole filled with zeros; an offset
    // behind what has been given is an overlap.
    if (offset < 0 || static_cast<std::uint64_t>(offset) < given)
      throw ArchiveEntryError(Kind::damaged, "The entry is damaged: its parts overlap.");
    give_zeros(static_cast<std::uint64_t>(offset) - given);
    give(static_cast<const char*>(buffer), length);
  }
  // A sparse entry may end in a hole.
  if (s.sparse && entry.size && given < *entry.size) give_zeros(*entry.size - given);
  // An entry with no stated size accepts any length.
  if (entry.size && given != *entry.size)
    throw ArchiveEntryError(Kind::wrong_size, "The entry holds fewer bytes (" +
                                                  std::to_string(given) +
                                                  ") than the archive states (" +
                                                  std::to_string(*entry.size) + ").");
}

std::optional<ArchiveEntry> ArchiveReader::seek(std::size_t ordinal) {
  State& s = *state_;
  // The current entry is returned as it is while unstreamed. Once it is streamed, or an earlier
  // ordinal is asked for, next_ordinal exceeds ordinal, so the archive is opened again and walked
  // from the start.
  if (s.current && s.current->ordinal == ordinal && !s.streamed) return s.current;
  if (s.next_ordinal > ordinal) open();
  while (std::optional<ArchiveEntry> entry = next())
    if (entry->ordinal == ordinal) return entry;
  return std::nullopt;
}

bool ArchiveReader::skips_cheaply() const {
  // Filter 0 is the outermost one. ARCHIVE_FILTER_NONE means the file is read as it is, so
  // skipping needs only seeks.
  return state_->handle && archive_filter_code(state_->handle, 0) == ARCHIVE_FILTER_NONE;
}

bool ArchiveReader::keys_from_directory() const {
  return state_->is_zip && state_->directory.found == ZipDirectory::Found::directory;
}

std::uint64_t ArchiveReader::bytes_read() const {
  return state_->read_total;
}

}  // namespace sortwell
