/*
 * Every date reader here returns absent for any input. tiff_file_date only passes offset 0 on to
 * tiff_date.
 */
#include "media/photo_dates.h"

namespace sortwell {

std::optional<Date> xmp_date(const std::optional<Bytes>& data) { return std::nullopt; }
std::optional<Date> tiff_date(const FileReader& reader, std::int64_t base) { return std::nullopt; }
std::optional<Date> tiff_file_date(const FileReader& reader) { return tiff_date(reader, 0); }
std::optional<Date> jpeg_date(const FileReader& reader) { return std::nullopt; }
std::optional<Date> png_date(const FileReader& reader) { return std::nullopt; }
std::optional<Date> webp_date(const FileReader& reader) { return std::nullopt; }
std::optional<Date> heif_date(const FileReader& reader) { return std::nullopt; }
std::optional<Date> cr3_date(const FileReader& reader) { return std::nullopt; }

}  // namespace sortwell
