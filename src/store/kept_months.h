// The Clean folder's photos and videos counted by the month folder they are filed in
// ("Photos/2019/2019-05/IMG_1.JPG" is in 2019-05), for the timeline of the copy run's report page.
// The count is read from the index at the end of a run, grouped in SQL: one pass over the table,
// a row per month back. Called on the run's worker thread with its own index connection.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "store/sqlite.h"

namespace sortwell {

// The key of the photos and videos filed in the "Undated" folders.
inline constexpr const char* UNDATED_MONTH = "Undated";

// The month ("2019-05") or UNDATED_MONTH of a kept file by the place the index stores for it
// (relative to the Clean folder, names joined by "/"), when it is a photo or video in the
// "Photos" or "Videos" folders' dated or undated subfolders; absent for anything else, the
// sidecars kept beside a photo (".xmp", ".json") included.
std::optional<std::string> kept_month(std::string_view stored);

// The rows of `kept` counted by `kept_month` of their place; rows without one are left out.
std::map<std::string, std::uint64_t> kept_by_month(Database& db);

}  // namespace sortwell
