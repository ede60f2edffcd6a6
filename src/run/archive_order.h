// The order in which an archive's entries are taken, the copy run's and `inspect`'s: the walk's
// order of a folder tree, so that an archive read in place is taken as it would be unpacked.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/unicode.h"

namespace sortwell {

// As the walk takes a folder's names: by their folded form, then as they are.
inline bool name_before(const std::string& a, const std::string& b) {
  return std::tuple(fold_case(a), std::string_view(a)) <
         std::tuple(fold_case(b), std::string_view(b));
}

// The folders of an entry's name ("a/b" gives "a", "b").
inline std::vector<std::string> folder_parts(std::string_view folder) {
  std::vector<std::string> parts;
  while (!folder.empty()) {
    std::size_t slash = folder.find('/');
    parts.emplace_back(folder.substr(0, slash));
    if (slash == std::string_view::npos) break;
    folder.remove_prefix(slash + 1);
  }
  return parts;
}

// The walk's order of folders (entry names' folder parts): each before what lies in it,
// subfolders in name order.
inline bool folder_before(const std::string& a, const std::string& b) {
  std::vector<std::string> first = folder_parts(a), second = folder_parts(b);
  return std::lexicographical_compare(first.begin(), first.end(), second.begin(), second.end(),
                                      name_before);
}

}  // namespace sortwell
