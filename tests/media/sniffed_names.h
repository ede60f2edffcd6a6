// What `sniff` gave, in the words the tables of the tests use: the kind as its folder name (or
// "AppleDouble"), the extension and the format name.
#pragma once

#include <optional>
#include <stdexcept>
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
  SniffedNames names{std::nullopt, sniffed.extension, std::nullopt};
  if (sniffed.format) names.format = std::string(format_name(*sniffed.format));
  if (sniffed.apple_double) names.kind = "AppleDouble";
  if (sniffed.category) names.kind = category_name(*sniffed.category);
  return names;
}

// The format a test's table names; a name no format has is the table's mistake.
inline std::optional<FileFormat> format_of(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  std::optional<FileFormat> format = format_named(*name);
  if (!format) throw std::invalid_argument("no format is named " + *name);
  return format;
}

}  // namespace sortwell::testing
