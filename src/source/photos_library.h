// Apple Photos libraries met in a source: the real names of their originals (the names the
// files had before import), which items are in Recently Deleted, and how many live only in
// iCloud. The library's database is only ever copied into a private work folder and read
// there. One `PhotoLibraries` belongs to one copy run, on its worker thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "source/source_filter.h"
#include "store/placement.h"

namespace sortwell {

inline constexpr const char* LIBRARY_TRASHED =
    "In Recently Deleted in the Apple Photos library - not copied";
inline constexpr const char* PHOTOS_PERMISSION_HINT =
    "macOS would not let this program read a protected folder (the Photos library or Messages). "
    "To include it: open System Settings > Privacy & Security > Full Disk Access, switch on "
    "Terminal (the app you start this program from), quit and reopen Terminal, then run again. "
    "Or, in the Photos app, export your photos to a folder (File > Export > Export Unmodified "
    "Original) and choose that folder instead.";

// The name a file is to be known by (absent: its own), and whether it is in Recently Deleted.
struct RealName {
  std::optional<std::string> name;
  bool trashed = false;
};

// The copy run's tallies and log that opening a library feeds.
struct LibraryTallies {
  std::uint64_t photo_libraries = 0;
  std::uint64_t icloud_only = 0;
};

class PhotoLibraries {
 public:
  // Counts the library, reads its names through a private copy of its database made in
  // `staging`, and reports in the log through `notify`.
  void open_library(const std::filesystem::path& library, const std::filesystem::path& staging,
                    const std::function<void(const std::string&)>& notify,
                    LibraryTallies& tallies);

  // For a file the walk hands on, with the kind and place `special_place` gave for its folder.
  RealName real_name(const SpecialPlace& where, const std::filesystem::path& folder,
                     const std::string& file_name) const;

 private:
  // Library folder path text to its names (layout is private to this room).
  std::map<std::string, std::map<std::string, std::pair<std::string, bool>>> names_;
};

}  // namespace sortwell
