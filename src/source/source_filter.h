// Which folders of a source are read: system, program, trash, thumbnail and sample folders are
// left out; Apple Photos libraries and a Mac's own Library folder are entered only where their
// originals, Messages attachments and iCloud Drive lie. The copy run asks at every folder of
// its walk; `count_source` counts by the same rules so its totals match what the walk hands on.
// Runs on the job's worker thread.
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

// A folder's path text to whether it is a Mac's own Library folder; one per walk.
using LibraryMemory = std::map<std::string, bool>;

// Where a folder lies: kind "photos" (an Apple Photos library) or "library" (a Mac's own
// Library folder), and the folder names below that special folder. Both absent elsewhere.
struct SpecialPlace {
  std::optional<std::string> kind;
  std::optional<std::vector<std::string>> place;
};

using Reporter = std::function<void(const std::filesystem::path&, const std::string&)>;
using Tick = std::function<void(std::uint64_t files, std::uint64_t bytes)>;

std::set<std::string> subfolder_names(const std::filesystem::path& folder);
std::string system_folder_reason(const std::filesystem::path& folder, const std::string& name);
bool is_system_library(const std::filesystem::path& folder);
SpecialPlace special_place(const std::filesystem::path& source, const std::filesystem::path& folder,
                           LibraryMemory* memory = nullptr);
std::optional<std::set<std::string>> allowed_subfolders(
    const std::optional<std::string>& kind, const std::optional<std::vector<std::string>>& place);

// The subfolder names to enter, in order; every other subfolder is reported through `skip` or
// `problem`.
std::vector<std::string> usable_folders(const std::filesystem::path& folder,
                                        const std::vector<std::string>& names,
                                        const Reporter& skip = nullptr,
                                        const Reporter& problem = nullptr,
                                        const std::optional<std::set<std::string>>& allowed = {},
                                        const std::string& reason = LIBRARY_SKIPPED);

// (files, bytes) of exactly the files the copy run's walk hands on.
std::pair<std::uint64_t, std::uint64_t> count_source(const std::filesystem::path& source,
                                                     const std::atomic<bool>& stop,
                                                     const Tick& tick);

// Whether two absolute folders are the same or one lies inside the other (compared as text,
// component by component; case-blind on Windows). On macOS "/" does not overlap "/Volumes/...".
bool folders_overlap(const std::string& a, const std::string& b, Os os = CURRENT_OS);

// Names compared after full Unicode case folding, ties broken by the raw names.
bool folded_less(const std::string& a, const std::string& b);

}  // namespace sortwell
