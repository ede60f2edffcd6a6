// What `sniff` gave, in the words the tables of the tests use: the kind as its folder name (or
// "AppleDouble"), the extension and the format name.
#pragma once

#include <optional>
#include <string>

#include "media/formats.h"

namespace sortwell::testing {

struct SniffedNames {
  std::optional<std::string> kind;
  std::optional<std::string> extension;
  std::optional<std::string> format;
  bool operator==(const SniffedNames&) const = default;
};

inline SniffedNames names_of(const Sniffed& sniffed) {
  SniffedNames names{std::nullopt, sniffed.extension, sniffed.format};
  if (sniffed.apple_double) names.kind = "AppleDouble";
  if (sniffed.category) names.kind = category_name(*sniffed.category);
  return names;
}

}  // namespace sortwell::testing
