// What the source filter's rules (source_filter.cpp) and its special places (special_places.cpp)
// share: path elements as text, and where a subfolder lies given where its parent lies. Called
// only by those two files, on the job's worker thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "source/source_filter.h"

namespace sortwell {

// A path element as UTF-8 text (the raw bytes on POSIX).
std::string name_text(const std::filesystem::path& name);

// The folder names of a path below its root; empty and "." elements are dropped.
std::vector<std::filesystem::path> folder_names(const std::filesystem::path& path);

// Where a subfolder lies, given where its parent lies; `memory` keeps the answers of
// `is_system_library` for the walk.
SpecialPlace place_below(const SpecialPlace& parent, const std::filesystem::path& folder,
                         const std::string& name, const std::string& folded,
                         LibraryMemory& memory);

}  // namespace sortwell
