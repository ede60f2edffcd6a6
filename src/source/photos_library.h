// Apple Photos libraries met in a source: the real names of their originals (the names the
// files had before import), which items are in Recently Deleted, and how many live only in
// iCloud. The library's database is never opened where it lies: it is copied (with its
// write-ahead log) into a private work folder inside the run's staging folder, read there and
// deleted, so nothing inside the library is ever opened for writing. Everything a database
// holds is outside input: a real name only ever becomes a single, safe file name.
// One `PhotoLibraries` belongs to one copy run, on its worker thread; the copy run calls
// `open_library` when its walk reaches a library folder, before any folder inside it, and
// `real_name` for every file it hands on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "source/source_filter.h"

namespace sortwell {

inline constexpr const char* LIBRARY_TRASHED =
    "In Recently Deleted in the Apple Photos library - not copied";
inline constexpr const char* PHOTOS_PERMISSION_HINT =
    "macOS would not let this program read a protected folder (the Photos library or Messages). "
    "To include it: open System Settings > Privacy & Security > Full Disk Access, switch on "
    "Terminal (the app you start this program from), quit and reopen Terminal, then run again. "
    "Or, in the Photos app, export your photos to a folder (File > Export > Export Unmodified "
    "Original) and choose that folder instead.";

// A real name longer than this many characters is cut to CUT_STEM_CHARACTERS of its stem.
constexpr std::size_t MAX_NAME_CHARACTERS = 200;
constexpr std::size_t CUT_STEM_CHARACTERS = 150;
// File systems count a name's bytes (255 at most); this leaves room within that for the
// suffix "_" and 32 hex digits that the free-name choice may add.
constexpr std::size_t MAX_NAME_BYTES = 222;

// Where a library keeps its database: this file in its folder "database", with the
// write-ahead log beside it.
inline constexpr const char* LIBRARY_DATABASE_FOLDER = "database";
inline constexpr const char* LIBRARY_DATABASE = "Photos.sqlite";
inline constexpr const char* LIBRARY_DATABASE_LOG = "Photos.sqlite-wal";

inline constexpr const char* UNRECOGNISED_LIBRARY = "this version of Photos is not recognised";

// One asset of a library: its name before import (possibly empty), and whether it is in
// Recently Deleted.
struct LibraryEntry {
  std::string real_name;
  bool trashed = false;
};

// (folded directory, folded internal name without its extension) to the asset's entry.
using LibraryNames = std::map<std::pair<std::string, std::string>, LibraryEntry>;

struct LibraryRead {
  LibraryNames names;
  std::uint64_t icloud_only = 0;  // items whose file is not in the library
  std::string trouble;            // empty when all went well
};

// Reads a library's names through a private copy of its database, made in a new folder
// (LIBRARY_DB_FOLDER...) inside `work_area` and deleted before returning. Copy and read
// failures become the trouble text; a failure to make the work folder is thrown.
LibraryRead read_library_names(const std::filesystem::path& library,
                               const std::filesystem::path& work_area);

// Makes the folder with any missing parents (an existing folder is fine); gives its path text.
std::string ensure_folder(const std::filesystem::path& folder);

// The name to give a library file in the Clean folder: the real name made safe, or the name on
// disk when the real name cannot serve. Always one file-name component, never "." or "..".
std::string library_file_name(const std::optional<std::string>& real_name,
                              const std::filesystem::path& disk_path);

// The name a file is to be known by (absent: its own), and whether it is in Recently Deleted.
struct RealName {
  std::optional<std::string> name;
  bool trashed = false;
};

// The copy run's tallies that opening a library feeds.
struct LibraryTallies {
  std::uint64_t photo_libraries = 0;
  std::uint64_t icloud_only = 0;
};

// The names of every library met in one copy run (its `library_names`).
class PhotoLibraries {
 public:
  // Counts the library, reads its names through a private copy of its database made in
  // `staging`, and reports in the log through `notify`.
  void open_library(const std::filesystem::path& library, const std::filesystem::path& staging,
                    const std::function<void(const std::string&)>& notify, LibraryTallies& tallies);

  // For a file the walk hands on, with the kind and place `special_place` gave for its folder.
  RealName real_name(const SpecialPlace& where, const std::filesystem::path& folder,
                     const std::string& file_name) const;

 private:
  // Library folder path text to its names.
  std::map<std::string, LibraryNames> library_names_;
};

}  // namespace sortwell
