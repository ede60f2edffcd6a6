// The queries on an Apple Photos library's database: which asset lies in which folder under
// which internal name, the name it had before import, and whether it is in Recently Deleted.
// The database is outside input; it is only ever read here through a private copy, with no code
// of its schema run and nothing written to it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace sortwell {

// One asset row. Rows whose folder or internal name is not text are passed over.
struct PhotosAsset {
  std::string directory;
  std::string internal_name;
  std::optional<std::string> original_name;  // absent when not text
  bool trashed = false;
};

// Calls `take` for every asset row of the database at `copy`. False when the database lacks
// the tables of any known version of Photos. Throws on any failure to read it.
bool each_photos_asset(const std::filesystem::path& copy,
                       const std::function<void(const PhotosAsset&)>& take);

}  // namespace sortwell
