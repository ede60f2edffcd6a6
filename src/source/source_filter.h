// Which folders of a source are read. System, program, update, trash, thumbnail, sample,
// developer and cache folders are left out, and so are folders reached through links and the
// Reports folder of an earlier Clean folder; an Apple Photos library is entered only where its
// originals lie, and a Mac's own Library folder only for its Messages attachments and iCloud Drive.
// The folder the user chose is always read: only the folders below it are judged.
//
// The copy run asks `special_place`, `allowed_subfolders` and `usable_folders` at every folder
// of its walk; `count_source` walks by the same rules first, so its totals are exactly the files
// the walk hands on. `folders_overlap` guards the choice of source, Clean and backup folders.
// Folder names are compared after full Unicode case folding. Everything here runs on the job's
// worker thread; a `LibraryMemory` belongs to one walk and must outlive the calls given it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace sortwell {

inline constexpr const char* LIBRARY_SKIPPED =
    "Apple Photos library: previews, edited versions and internal files - not scanned (only the "
    "original photos and videos are copied)";
inline constexpr const char* SYSTEM_LIBRARY_SKIPPED =
    "Mac Library folder (app data, settings and caches) - not scanned (its Messages attachments "
    "and iCloud Drive are)";
inline constexpr const char* EARLIER_REPORTS =
    "Reports folder of a Clean folder made by this program (its own logs and records) - not "
    "scanned";
inline constexpr const char* LINKED_FOLDER = "Linked folder (symlink or junction) - not scanned";
// Ends the Windows app-data reason: the way to include such a folder after all.
inline constexpr const char* CHOOSE_INSIDE =
    " (to include it, choose a folder inside it as the source)";

// A Library folder's path text to whether it is a Mac's own (`is_system_library`); one per walk.
using LibraryMemory = std::map<std::string, bool>;

// The special folders whose inside is read only in part.
enum class PlaceKind {
  photos_library,  // an Apple Photos library
  mac_library,     // a Mac's own Library folder
};

// Where a folder lies: inside which kind of special folder, and the folder names from below that
// special folder down to the folder. Both absent elsewhere.
struct SpecialPlace {
  std::optional<PlaceKind> kind;
  std::optional<std::vector<std::string>> place;
};

// Takes a path and a reason (skip) or a problem text (problem).
using Reporter = std::function<void(const std::filesystem::path&, const std::string&)>;
using Tick = std::function<void(std::uint64_t files, std::uint64_t bytes)>;

// Folded names of the folder's direct subfolders; links to folders do not count. Empty when
// the folder cannot be listed.
std::set<std::string> subfolder_names(const std::filesystem::path& folder);

// Why the subfolder `name` of `folder` is left out, or "" when it may be read. Names are tried
// against the tables first; the disk is looked at only for the few names that need it.
std::string system_folder_reason(const std::filesystem::path& folder, const std::string& name);

// Whether the folder holds "Caches", "Preferences" or "Application Support": the signs of a
// Library folder kept by macOS or iOS for its apps, which a user's own "Library" lacks.
bool is_system_library(const std::filesystem::path& folder);

// Where `folder` lies below `source` (absent pair when it is not `source` or below it). The
// innermost Photos library or Mac Library folder wins; the source's own name never makes it a
// Mac Library folder. `memory` keeps the answers of `is_system_library` for a whole walk; a
// fresh one serves a call without it.
SpecialPlace special_place(const std::filesystem::path& source, const std::filesystem::path& folder,
                           LibraryMemory* memory = nullptr);

// The only subfolder names (folded) that may be entered at this place, or absent when the
// folder is read normally.
std::optional<std::set<std::string>> allowed_subfolders(
    const std::optional<PlaceKind>& kind, const std::optional<std::vector<std::string>>& place);

// The subfolder names to enter, sorted stably by their folded form. Every other subfolder is
// reported through `skip` (with `reason` when outside `allowed`, else the rule's reason) or,
// when it cannot even be checked, through `problem`; without reporters they are left out
// silently.
std::vector<std::string> usable_folders(const std::filesystem::path& folder,
                                        const std::vector<std::string>& names,
                                        const Reporter& skip = nullptr,
                                        const Reporter& problem = nullptr,
                                        const std::optional<std::set<std::string>>& allowed = {},
                                        const std::string& reason = LIBRARY_SKIPPED);

// (files, bytes) of exactly the files the copy run's walk hands on, by the same folder rules,
// without reading any file's contents. Ends early, with what it has, when `stop` is set; calls
// `tick` with the running totals after each folder. Never fails: what cannot be read is left
// out.
std::pair<std::uint64_t, std::uint64_t> count_source(const std::filesystem::path& source,
                                                     const std::atomic<bool>& stop,
                                                     const Tick& tick);

// Whether two absolute folders are the same or one lies inside the other (compared as text,
// component by component; case-blind on Windows). On macOS "/" does not overlap "/Volumes/...".
bool folders_overlap(const std::string& a, const std::string& b, Os os = CURRENT_OS);

}  // namespace sortwell
