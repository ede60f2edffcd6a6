// Video dates and lengths: MP4/QuickTime, AVI, ASF and Matroska/WebM.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "media/date.h"
#include "media/file_reader.h"

namespace sortwell {

struct VideoInfo {
  std::optional<Date> date;
  std::optional<double> length;  // seconds
};

VideoInfo video_info(const FileReader& reader);
std::optional<Date> apple_creation_date(const FileReader& reader, std::int64_t start,
                                        std::int64_t end);
std::optional<Date> from_timestamp(double seconds);
std::optional<Date> avi_date(const FileReader& reader);
std::optional<Date> asf_date(const FileReader& reader);
std::optional<double> avi_length(const FileReader& reader);
std::optional<double> asf_length(const FileReader& reader);
std::optional<double> mkv_length(const FileReader& reader);

}  // namespace sortwell
