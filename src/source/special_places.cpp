// The special folders whose inside is read only in part: an Apple Photos library, entered only
// where its originals lie, and a Mac's own Library folder, only for its Messages attachments
// and iCloud Drive. Where a folder lies, and which subfolders may be entered there.
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"
#include "source/source_filter.h"
#include "source/source_filter_parts.h"

namespace sortwell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view PHOTO_LIBRARY_SUFFIXES[] = {".photoslibrary", ".photolibrary",
                                                       ".aplibrary"};

// A place (the folded folder names below the special folder) to the only subfolders that may
// be entered there.
using PlaceTable = std::map<std::vector<std::string>, std::set<std::string>>;

const PlaceTable& library_paths() {
  static const PlaceTable LIBRARY_PATHS = {
      {{}, {"scopes", "masters", "originals"}},
      {{"scopes"}, {"momentshared"}},
      {{"scopes", "momentshared"}, {"originals"}},
  };
  return LIBRARY_PATHS;
}

const PlaceTable& system_library_paths() {
  static const PlaceTable SYSTEM_LIBRARY_PATHS = {
      {{}, {"sms", "messages", "mobile documents"}},
      {{"messages"}, {"attachments"}},
      {{"sms"}, {"attachments"}},
  };
  return SYSTEM_LIBRARY_PATHS;
}

bool is_photo_library_name(std::string_view folded) {
  for (std::string_view suffix : PHOTO_LIBRARY_SUFFIXES)
    if (folded.ends_with(suffix)) return true;
  return false;
}

}  // namespace

// Where a subfolder lies, given where its parent lies: the innermost special folder wins, so a
// subfolder that is one itself starts a new place, and otherwise the parent's place grows by the
// subfolder's name.
SpecialPlace place_below(const SpecialPlace& parent, const fs::path& folder,
                         const std::string& name, const std::string& folded,
                         LibraryMemory& memory) {
  if (is_photo_library_name(folded)) return {PlaceKind::photos_library, std::vector<std::string>{}};
  if (folded == "library") {
    auto [known, added] = memory.try_emplace(name_text(folder), false);
    if (added) known->second = is_system_library(folder);
    if (known->second) return {PlaceKind::mac_library, std::vector<std::string>{}};
  }
  if (!parent.kind) return {};
  SpecialPlace here = parent;
  here.place->push_back(name);
  return here;
}

namespace {

// Where the chosen folder itself lies: only a Photos library counts there.
SpecialPlace place_of_source(const fs::path& source) {
  std::vector<fs::path> names = folder_names(source);
  std::string own = names.empty() ? "" : name_text(names.back());
  if (is_photo_library_name(fold_case(own)))
    return {PlaceKind::photos_library, std::vector<std::string>{}};
  return {};
}

}  // namespace

SpecialPlace special_place(const fs::path& source, const fs::path& folder, LibraryMemory* memory) {
  if (source.root_path() != folder.root_path()) return {};
  std::vector<fs::path> above = folder_names(source);
  std::vector<fs::path> chain = folder_names(folder);
  if (chain.size() < above.size() || !std::equal(above.begin(), above.end(), chain.begin()))
    return {};
  LibraryMemory fresh;
  if (!memory) memory = &fresh;
  // Going down from the source gives the same answer as searching up from the folder for the
  // innermost special folder: each level either starts a new place or extends its parent's.
  SpecialPlace where = place_of_source(source);
  fs::path here = source;
  for (std::size_t i = above.size(); i < chain.size(); ++i) {
    here /= chain[i];
    std::string name = name_text(chain[i]);
    where = place_below(where, here, name, fold_case(name), *memory);
  }
  return where;
}

std::optional<std::set<std::string>> allowed_subfolders(
    const std::optional<PlaceKind>& kind, const std::optional<std::vector<std::string>>& place) {
  if (!kind || !place) return std::nullopt;
  const PlaceTable* table =
      *kind == PlaceKind::photos_library ? &library_paths() : &system_library_paths();
  std::vector<std::string> folded;
  folded.reserve(place->size());
  for (const auto& name : *place) folded.push_back(fold_case(name));
  auto found = table->find(folded);
  if (found == table->end()) return std::nullopt;
  return found->second;
}

}  // namespace sortwell
