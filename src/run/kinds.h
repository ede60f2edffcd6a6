// Where a kept file goes: its kind, the kind's folder in the Clean folder and whether that
// folder has dated subfolders, and where a file's date came from. The copy run chooses with
// these; the texts people read are made from them at the edge.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/names.h"

namespace sortwell {

enum class Kind { photos, videos, edited, screenshots, films_tv, music, documents, other };

// The folder under the Clean folder that holds the top level of everything kept.
inline constexpr const char* UMBRELLA = "Not from my camera";

struct KindInfo {
  Kind kind;
  const char* label;   // the "category" column of unique_files.csv
  const char* folder;  // under the Clean folder
  bool dated;          // has year and year-month subfolders
};

const KindInfo& kind_info(Kind kind);
Kind kind_of(Category category);
// Photos and videos: the kinds that are dated and type-checked.
bool is_dated_category(Kind kind);

// The label of a Live Photo clip in unique_files.csv.
inline constexpr const char* CLIP_LABEL = "Photos (Live Photo clip)";

enum class DateSource { inside_file, file_name, none };

// "inside file", "file name", "none"; "" for kinds that are not dated.
const char* date_source_text(std::optional<DateSource> source);

}  // namespace sortwell
