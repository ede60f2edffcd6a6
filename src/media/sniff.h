// What a file really is, from its first bytes: category, usual extension, format name.
// The copy run and the health check call `read_head` and `sniff` on their worker thread; the
// format name selects the date reader, the length reader and the damage check (readers.h).
// `sniff` keeps no state and reads nothing: it looks only at the head it is given.
#pragma once

#include <array>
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
  bool operator==(const Sniffed&) const = default;
};

// The ASF Header Object GUID as stored (little-endian fields),
// 75B22630-668E-11CF-A6D9-00AA0062CE6C.
inline constexpr std::string_view ASF_HEADER{
    "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16};
// ISO-BMFF major brands of still images (HEIF, HEIC, AVIF).
inline constexpr std::array<std::string_view, 10> PHOTO_BRANDS = {
    "avif", "avis", "heic", "heim", "heis", "heix", "hevc", "hevx", "mif1", "msf1"};
inline constexpr std::array<std::string_view, 3> AUDIO_BRANDS = {"M4A ", "M4B ", "M4P "};
// First box types of a QuickTime file written without "ftyp".
inline constexpr std::array<std::string_view, 6> OLD_QUICKTIME = {"free", "mdat", "moov",
                                                                  "pnot", "skip", "wide"};

// Up to `length` bytes from the start of the file (fewer for a shorter file). File-system
// errors pass through.
std::string read_head(const std::filesystem::path& path, std::size_t length = 512);

// The first signature that matches the head, in a fixed order; all three absent when none does.
// `size` is the file's size from its status (only the BMP test uses it). Never fails.
Sniffed sniff(std::string_view head, std::uint64_t size);

}  // namespace sortwell
