// What a file really is, and what reads it: one table with a row per format, in the order its
// signatures are tried, each row with the category and usual extension it gives, its format name
// and its date reader, length reader and damage check. Adding a format is adding a row.
//
// The copy run and the health check open each file once and call `read_head`, `sniff` and the
// three entry points below with a FileReader over it, on the job's worker thread. The entry
// points never fail on a file's contents: a file that is short, damaged or not what it claims
// gives no date, no length or no damage reason. What is not a reader's own error (a bug, no
// memory) passes on.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/names.h"
#include "media/date.h"
#include "media/file_reader.h"

namespace sortwell {

// The formats that have readers of their own. One value can stand for a family: `tiff` for the
// raw formats built on TIFF, `heif` for HEIC and AVIF, `mp4` for every ISO-BMFF and QuickTime
// movie, `mkv` for Matroska and WebM, `mts` for transport streams; `avis` is an AVIF image
// sequence, read as a photo.
enum class FileFormat {
  jpeg, png, gif, tiff, crw, raf, mrw, x3f, jxl, webp, heif, avis, cr3, mp4, avi, asf, mkv, dv,
  mts,
};

// "jpeg", "png", ..., as inspect shows it and the tests name it.
std::string_view format_name(FileFormat format);
// The format of that name, or absent.
std::optional<FileFormat> format_named(std::string_view name);

// What `sniff` tells from a file's first bytes: a category, or a Mac metadata file
// (AppleDouble), with the usual extension of the format and the format where a reader knows
// it. All absent when no signature matches.
struct Sniffed {
  std::optional<Category> category;
  bool apple_double = false;
  std::optional<std::string> extension;  // ".jpg"; "" for AppleDouble
  std::optional<FileFormat> format;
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

// The bytes `sniff` looks at.
constexpr std::size_t HEAD_SIZE = 512;

// Up to `length` bytes from the start of the file (fewer for a shorter file). Errors of the
// file system pass through.
std::string read_head(const FileReader& reader, std::size_t length = HEAD_SIZE);

// The first row whose signature matches the head; all absent when none does. `size` is the
// file's size from its status (only the BMP test uses it). Never fails.
Sniffed sniff(std::string_view head, std::uint64_t size);

// Whether the extension of `file_name` (case ignored) already names what `sniff` found: the
// usual extension or another name of the same contents (".jpeg", ".mpo" for JPEG; ".hif",
// ".heif", ".avif" for the HEIF family; ".webm" for Matroska; ".m2t" for a transport stream;
// ".pef", ".nef", ".dng" and the other raw extensions for TIFF; ...). False when nothing was
// recognised. The copy run asks it before adding the usual extension to a name.
bool extension_names_contents(std::string_view file_name, const Sniffed& sniffed);

struct MediaInfo {
  std::optional<Date> date;
  std::optional<double> length;  // seconds; formats whose header gives both (MP4) give both
  std::string date_place;        // where `date` was found, as FoundDate's `place` says it
};

using InfoReader = MediaInfo (*)(const FileReader&);
using LengthReader = std::optional<double> (*)(const FileReader&);
using DamageCheck = std::optional<std::string> (*)(const FileReader&);

// One row of the format table.
struct Format {
  std::optional<FileFormat> format;  // absent for what no reader knows (BMP, MPEG, music, PDF)
  bool (*matches)(std::string_view head, std::uint64_t size);
  std::optional<Category> category;  // absent: AppleDouble
  std::string_view extension;
  std::string_view also;  // other extensions of the same contents, lower case, space-separated
  InfoReader info;        // date (and, for some formats, length); null: none
  LengthReader length;    // null: none
  DamageCheck damage;     // null: none
};

// The date inside the file (and the length, where its format gives both at once); both absent
// when the format has no reader or the contents do not give them.
MediaInfo media_info(const FileReader& file, std::optional<FileFormat> format);

// A video's length in seconds, or absent.
std::optional<double> video_length(const FileReader& file, std::optional<FileFormat> format);

// A damage reason, or absent when the file looks whole, its format has no check, or it cannot
// be read (a failing drive is not called damage here).
std::optional<std::string> damage_check(const FileReader& file,
                                        std::optional<FileFormat> format);

}  // namespace sortwell
