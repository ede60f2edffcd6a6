// The date readers of photo formats: EXIF/TIFF and XMP (exif.cpp), JPEG, PNG, WebP, HEIF/AVIF,
// Canon CR3, JPEG XL, and the raw formats that are not plain TIFF, one file per family.
// `media_info` (formats.cpp) calls them through the format table on the job's worker thread, with a
// FileReader over a file it opened and closes again; tests and the fuzz target give them a
// FileReader over memory that must outlive the call.
//
// Each reader gives a plausible date or absent. A file that is short, damaged or simply not what
// the reader expects gives absent or makes the reader's errors (ReadOutsideFile, ShortRead) pass
// through; `media_info` turns those into no date. Every walk has a fixed bound and every read
// is capped, so no input makes a reader loop long or allocate much.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "media/date.h"
#include "media/file_reader.h"

namespace sortwell {

// XMP properties that hold the moment a picture was taken, in the order they are tried. An
// "xmp:" property is found under the old prefix "xap:" as well.
inline constexpr std::array<std::string_view, 4> XMP_DATE_TAGS = {
    "exif:DateTimeOriginal", "xmp:DateTimeOriginal", "photoshop:DateCreated", "xmp:CreateDate"};

// The user type of the "uuid" box in which a CR3 file keeps its metadata.
inline constexpr std::string_view CANON_CR3_UUID{
    "\x85\xC0\xB6\x87\x82\x0F\x11\xE0\x81\x11\xF4\xCE\x46\x2B\x6A\x48", 16};

// The first date of an XMP packet, searched as bytes; absent for absent or empty data.
std::optional<FoundDate> xmp_date(const std::optional<Bytes>& data);

// The date in the EXIF tags of the TIFF structure whose header is at `base` (Exif IFD, then
// IFD0), else in IFD0's XMP packet (tag 700); every offset in it counts from `base`. Errors of
// the reader pass through.
std::optional<FoundDate> tiff_date(const FileReader& reader, std::int64_t base);
// A TIFF file, or a raw file built on TIFF: tiff_date at offset 0, where the header's magic
// number may also be Olympus ORF's ("IIRO", "IIRS", "MMOR") or Panasonic RW2's ("IIU").
std::optional<FoundDate> tiff_file_date(const FileReader& reader);
// An EXIF block as PNG "eXIf" and WebP "EXIF" chunks hold it: a TIFF header at `start`, or
// "Exif" and two zero bytes first and the TIFF header after them.
std::optional<FoundDate> exif_block_date(const FileReader& reader, std::int64_t start);

std::optional<FoundDate> jpeg_date(const FileReader& reader);
std::optional<FoundDate> png_date(const FileReader& reader);
std::optional<FoundDate> webp_date(const FileReader& reader);
std::optional<FoundDate> heif_date(const FileReader& reader);
std::optional<FoundDate> avis_date(const FileReader& reader);
std::optional<FoundDate> cr3_date(const FileReader& reader);
std::optional<FoundDate> jxl_date(const FileReader& reader);
// Camera raw files in formats of their own: Fujifilm RAF, Minolta MRW, Sigma X3F (raw.cpp) and
// Canon CRW (ciff.cpp).
std::optional<FoundDate> raf_date(const FileReader& reader);
std::optional<FoundDate> mrw_date(const FileReader& reader);
std::optional<FoundDate> x3f_date(const FileReader& reader);
std::optional<FoundDate> crw_date(const FileReader& reader);

// Whether `bytes` begin with `prefix`.
inline bool begins_with(const Bytes& bytes, std::string_view prefix) {
  if (bytes.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (bytes[i] != static_cast<std::uint8_t>(prefix[i])) return false;
  return true;
}

}  // namespace sortwell
