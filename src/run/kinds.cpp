/*
 * Maps file categories to kinds, and kinds to their label, Clean-folder path and dated flag,
 * through one table indexed by the kind's value. It also gives the text for a date source.
 */
#include "run/kinds.h"

namespace sortwell {

namespace {

// In the order of Kind, so that a kind is its own index.
constexpr KindInfo KINDS[] = {
    {Kind::photos, "Photos", "Photos", true},
    {Kind::videos, "Videos", "Videos", true},
    {Kind::edited, "My edited videos", "My edited videos", true},
    {Kind::screenshots, "Not from my camera/Screenshots", "Not from my camera/Screenshots", true},
    {Kind::films_tv, "Not from my camera/Films and TV", "Not from my camera/Films and TV", false},
    {Kind::music, "Music", "Music", false},
    {Kind::documents, "Documents", "Documents", false},
    {Kind::other, "Other", "Other", false},
};

// Checked at compile time, so a table reordered against `Kind` stops the build; `kind_info` relies
// on that order.
constexpr bool in_kind_order() {
  for (std::size_t i = 0; i < std::size(KINDS); ++i)
    if (KINDS[i].kind != static_cast<Kind>(i)) return false;
  return true;
}
static_assert(in_kind_order());

}  // namespace

const KindInfo& kind_info(Kind kind) {
  return KINDS[static_cast<std::size_t>(kind)];
}

// Nothing here maps to `edited`, `screenshots` or `films_tv`. A category value outside the listed
// cases falls back to `other`.
Kind kind_of(Category category) {
  switch (category) {
    case Category::photos:
      return Kind::photos;
    case Category::videos:
      return Kind::videos;
    case Category::music:
      return Kind::music;
    case Category::documents:
      return Kind::documents;
    case Category::other:
      return Kind::other;
  }
  return Kind::other;
}

bool is_dated_category(Kind kind) {
  return kind == Kind::photos || kind == Kind::videos;
}

// An absent source yields `""`, which `inspection_lines` shows as an undated category.
const char* date_source_text(std::optional<DateSource> source) {
  if (!source) return "";
  switch (*source) {
    case DateSource::inside_file:
      return "inside file";
    case DateSource::file_name:
      return "file name";
    case DateSource::none:
      return "none";
  }
  return "";
}

}  // namespace sortwell
