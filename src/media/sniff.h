// What a file really is, from its first bytes: category, usual extension, format name.
// The format name selects the date reader, the length reader and the damage check (readers.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sortwell {

struct Sniffed {
  std::optional<std::string> kind;       // "Photos", "Videos", "Music", "Documents", "AppleDouble"
  std::optional<std::string> extension;  // ".jpg"; "" for AppleDouble
  std::optional<std::string> format;     // "jpeg", "png", ... (see readers.h)
};

// Up to `length` bytes from the start of the file (fewer for a shorter file). File-system
// errors pass through.
std::string read_head(const std::filesystem::path& path, std::size_t length = 512);

// Never fails, reads nothing.
Sniffed sniff(std::string_view head, std::uint64_t size);

}  // namespace sortwell
