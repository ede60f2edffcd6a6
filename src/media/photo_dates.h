// The date readers of photo formats: EXIF/TIFF, XMP, JPEG, PNG, WebP, HEIF and Canon CR3.
// Each takes a FileReader over the whole file and gives a plausible date or absent.
#pragma once

#include <cstdint>
#include <optional>

#include "media/date.h"
#include "media/file_reader.h"

namespace sortwell {

std::optional<Date> xmp_date(const std::optional<Bytes>& data);
std::optional<Date> tiff_date(const FileReader& reader, std::int64_t base);
std::optional<Date> tiff_file_date(const FileReader& reader);  // "tiff": tiff_date at 0
std::optional<Date> jpeg_date(const FileReader& reader);
std::optional<Date> png_date(const FileReader& reader);
std::optional<Date> webp_date(const FileReader& reader);
std::optional<Date> heif_date(const FileReader& reader);
std::optional<Date> cr3_date(const FileReader& reader);

}  // namespace sortwell
