// Archives by their names: which file names are archives the program may read in place, which
// archives are the numbered parts of one export ("takeout-20261216T101010Z-001.zip", "-002.zip",
// ...), and the names the entries inside an archive go by. An entry's stored name is outside
// input ("../../x", "/etc/x", NUL bytes, thousands of bytes, the same name twice): what comes out
// of here is a relative name of bounded length that is only ever a source name, shown in reports
// and used as a key; nothing is ever written under it (a kept copy is named by the Clean folder's
// own name rule).
// Pure functions of names, and EntryNames, which belongs to the one reader of one archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace sortwell {

// What an archive's name says it is. The contents decide in the end (archive_reader.h).
enum class ArchiveFormat { zip, tar, tar_gzip };

// ".zip", ".tar", ".tgz" or ".tar.gz", in any letter case; absent for any other name.
std::optional<ArchiveFormat> archive_format_by_name(std::string_view name);

// The name a Takeout export gives its archives begins with this, in any letter case.
inline constexpr std::string_view TAKEOUT_PREFIX = "takeout-";

// An archive's name (by archive_format_by_name) beginning with TAKEOUT_PREFIX.
bool is_takeout_name(std::string_view name);

// The parts of one export share their name up to a "-" and a number of at least this many digits
// just before the archive's extension.
constexpr std::size_t PART_NUMBER_DIGITS = 3;

// One export: its archives in one folder, by file name, in part order.
struct ArchiveExport {
  std::string name;  // the shared name: the first part's name without "-NNN"
  std::vector<std::string> parts;
  bool operator==(const ArchiveExport&) const = default;
};

// Groups the archives among `names` (one folder's file names) into exports: archives of one
// format whose names agree up to "-NNN" are the parts of one export, in the order of their
// numbers; any other archive is an export of one part. Exports come in the order of their first
// part's name; names that are not archives are left out.
std::vector<ArchiveExport> group_exports(const std::vector<std::string>& names);

// An entry's name is at most this many bytes, and each folder or file name in it at most
// ENTRY_PART_BYTES; longer ones are cut, a file name keeping its extension.
constexpr std::size_t ENTRY_NAME_BYTES = 4096;
constexpr std::size_t ENTRY_PART_BYTES = 255;

// The name an entry is shown and known by: its stored name split at "/" and "\" (archives made
// on Windows use both), with empty parts, "." and ".." dropped (never climbing out of the
// archive), NUL bytes made "_", and the cuts above. Empty when nothing is left. Bytes that are
// not UTF-8 are kept as they are, as a file name on a drive keeps them.
std::string safe_entry_name(std::string_view stored);

// Given to an entry whose name leaves nothing (stored as "/" or "../").
inline constexpr std::string_view UNNAMED_ENTRY = "unnamed";

// The names of one archive's entries, each told apart from those before it: a name already given
// gets " (2)", " (3)", ... before its extension. What was given is remembered by a 64-bit hash of
// each name, so the memory is bounded by the entry count (the reader bounds that); two names
// whose hashes meet, which is as rare as it is harmless, also get a number.
class EntryNames {
 public:
  // The name for the next entry stored as `stored`: safe_entry_name, or UNNAMED_ENTRY.
  std::string add(std::string_view stored);

 private:
  bool take(std::string_view name);
  std::unordered_set<std::uint64_t> given_;
};

// The folder part of an entry's name ("a/b" of "a/b/c.jpg"; "" at the archive's top) and its
// file name ("c.jpg").
std::string_view entry_folder(std::string_view name);
std::string_view entry_file_name(std::string_view name);

}  // namespace sortwell
