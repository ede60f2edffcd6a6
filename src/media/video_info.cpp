/*
 * Gives the video date and length entry points their results without reading a byte: each one
 * returns an empty VideoInfo or an absent value, whatever the reader holds.
 */
#include "media/video_info.h"

namespace sortwell {

// An empty VideoInfo, with no date, no length and an empty date_place.
VideoInfo video_info(const FileReader& reader) { return {}; }
std::optional<Date> apple_creation_date(const FileReader& reader, std::int64_t start,
                                        std::int64_t end) {
  return std::nullopt;
}
// Absent for any number of seconds, so no timestamp becomes a date.
std::optional<Date> from_timestamp(double seconds) { return std::nullopt; }
std::optional<Date> avi_date(const FileReader& reader) { return std::nullopt; }
std::optional<Date> asf_date(const FileReader& reader) { return std::nullopt; }
std::optional<double> avi_length(const FileReader& reader) { return std::nullopt; }
std::optional<double> asf_length(const FileReader& reader) { return std::nullopt; }
std::optional<double> mkv_length(const FileReader& reader) { return std::nullopt; }

}  // namespace sortwell
