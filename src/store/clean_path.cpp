/*
 * Turns where a kept file lies into the text the index stores, and that text back into a place on
 * the drive. `of` stores the names below the Clean folder when the target lies inside it and the
 * full path otherwise. `on_drive` resolves both forms, and `inside` puts its result through the
 * same lexical test `of` uses. `by_text` needs no drive and takes either separator.
 */
#include "store/clean_path.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "base/path_bytes.h"
#include "base/text.h"
#include "base/unicode.h"
#include "platform/platform.h"

namespace sortwell {

namespace fs = std::filesystem;

namespace {

// A place starts at "Review" or at any category folder name, compared exactly, case included.
bool starts_a_place(const std::string& name) {
  return name == "Review" || std::find(std::begin(CATEGORY_FOLDERS), std::end(CATEGORY_FOLDERS),
                                       name) != std::end(CATEGORY_FOLDERS);
}

// The names of `path` below `base` joined by "/" (the drive's bytes); absent when it is not
// below it.
std::optional<std::string> names_below(const fs::path& base, const fs::path& path) {
  // The library's lexical steps misread a Windows long-form path ("\\?\" reads as a folder
  // named "?"): they are taken on the plain form, which names the same place.
  auto plain = [](const fs::path& p) {
    return path_of_bytes(without_long_prefix(path_bytes(p))).lexically_normal();
  };
  fs::path relative = plain(path).lexically_relative(plain(base));
  // An empty result (the same folder, or no relative form), a leading ".." or a leading "." means
  // the path is not below `base`; for example, base /c and path /c/Photos/a.jpg give
  // "Photos/a.jpg".
  if (relative.empty() || relative.is_absolute() || *relative.begin() == ".." ||
      *relative.begin() == ".")
    return std::nullopt;
  std::string text;
  for (const auto& name : relative) {
    if (!text.empty()) text += '/';
    text += path_bytes(name);
  }
  return text;
}

}  // namespace

CleanPath CleanPath::of(const fs::path& clean_io, const fs::path& target) {
  std::optional<std::string> inside = names_below(clean_io, target);
  return CleanPath(inside ? readable_utf8(*inside) : shown(target));
}

fs::path CleanPath::on_drive(const fs::path& clean_io) const {
  // A relative stored place is joined below the current Clean folder, with no check that a file is
  // there.
  if (!is_absolute_text(stored_)) return join_names(clean_io, stored_);
  fs::path absolute = path_of_bytes(stored_);
  std::vector<fs::path> parts(absolute.begin(), absolute.end());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Only the first "Review" or category name is tried. When nothing is there the loop breaks,
    // and the stored path is used as it stands, in long form.
    if (!starts_a_place(path_bytes(parts[i]))) continue;
    fs::path moved = clean_io;
    for (std::size_t j = i; j < parts.size(); ++j) moved /= parts[j];
    std::error_code error;
    if (link_status(moved, error).exists) return moved;
    break;
  }
  return long_path(absolute);
}

std::optional<std::string> CleanPath::inside(const fs::path& clean_io) const {
  return names_below(clean_io, on_drive(clean_io));
}

std::optional<std::string> CleanPath::by_text() const {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : stored_) {
    if (c == '/' || c == '\\') {
      if (!piece.empty()) pieces.push_back(std::move(piece));
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));

  // A leading separator or a drive letter marks a full path, so "D:\Old\Clean\Music\x.mp3" gives
  // "Music/x.mp3". A relative "Photos//a.jpg" comes back as "Photos/a.jpg", since empty pieces are
  // dropped.
  bool absolute = (!stored_.empty() && (stored_[0] == '/' || stored_[0] == '\\')) ||
                  (stored_.size() >= 2 && std::isalpha(static_cast<unsigned char>(stored_[0])) &&
                   stored_[1] == ':');
  auto first = pieces.begin();
  if (absolute) first = std::find_if(pieces.begin(), pieces.end(), starts_a_place);
  if (first == pieces.end()) return std::nullopt;
  std::string place;
  for (auto it = first; it != pieces.end(); ++it) place += (place.empty() ? "" : "/") + *it;
  return place;
}

}  // namespace sortwell
