// Video dates and lengths of real files against exiftool and ffprobe: videos that ffmpeg makes
// here (with an Apple creation date and an editing app's name written by exiftool), and the
// phone, camera and muxer files of the shared corpus.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "base/clock.h"
#include "base/path_bytes.h"
#include "media/formats.h"
#include "media/sniffed_names.h"
#include "media/sorting.h"
#include "support/corpus.h"
#include "support/exiftool.h"
#include "support/opened.h"
#include "support/temp_folder.h"
#include "support/time_zone.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::have_program;
using testing::Opened;
using testing::output_of;
using testing::TempFolder;
using testing::ZoneSet;

std::string quoted(const fs::path& path) {
  return testing::shell_quote(path.string());
}

// Seconds since 1970 of a UTC calendar time (days from the civil calendar, as timegm counts
// them; Windows' C library has no timegm).
std::time_t utc_seconds(const std::tm& t) {
  long long y = t.tm_year + 1900 - (t.tm_mon < 2);
  long long era = (y >= 0 ? y : y - 399) / 400;
  long long year_of_era = y - era * 400;
  long long day_of_year = (153 * (t.tm_mon + (t.tm_mon < 2 ? 10 : -2)) + 2) / 5 + t.tm_mday - 1;
  long long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  long long days = era * 146097 + day_of_era - 719468;
  return static_cast<std::time_t>(days * 86400 + t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec);
}

// "2019:07:14 10:22:33" and its kin at the start of an exiftool value; a trailing "Z" marks UTC,
// which is shown here in the local zone as the readers do. Dates that no reader would accept
// (zeros, before 1990, beyond tomorrow) give absent.
std::optional<Date> exiftool_date(const std::string& value) {
  static const std::regex FORM(R"(^(\d{4}):(\d\d):(\d\d) (\d\d):(\d\d):(\d\d)(Z?))");
  std::smatch m;
  if (!std::regex_search(value, m, FORM)) return std::nullopt;
  Date d{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]),
         std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6])};
  if (!is_real_date(d) || d.year < 1990) return std::nullopt;
  if (m[7] == "Z") {
    std::tm utc{};
    utc.tm_year = d.year - 1900, utc.tm_mon = d.month - 1, utc.tm_mday = d.day;
    utc.tm_hour = d.hour, utc.tm_min = d.minute, utc.tm_sec = d.second;
    std::time_t t = utc_seconds(utc);
    std::tm local{};
    to_local_time(t, local);
    d = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
         local.tm_hour,        local.tm_min,     local.tm_sec};
  }
  std::time_t tomorrow = std::time(nullptr) + 86400;
  std::tm limit{};
  to_local_time(tomorrow, limit);
  Date latest{limit.tm_year + 1900, limit.tm_mon + 1, limit.tm_mday,
              limit.tm_hour,        limit.tm_min,     limit.tm_sec};
  if (d > latest) return std::nullopt;
  return d;
}

// exiftool's numeric durations, also in the "HH:MM:SS.fff" form it uses for some Matroska files.
std::optional<double> exiftool_seconds(const std::string& value) {
  if (value.empty() || value == "-") return std::nullopt;
  int h, m;
  double s;
  if (std::sscanf(value.c_str(), "%d:%d:%lf", &h, &m, &s) == 3) return h * 3600 + m * 60 + s;
  return std::strtod(value.c_str(), nullptr);
}

std::optional<double> ffprobe_seconds(const fs::path& path) {
  std::string out = output_of("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                              quoted(path) + " 2>/dev/null");
  if (out.empty() || out.starts_with("N/A")) return std::nullopt;
  return std::strtod(out.c_str(), nullptr);
}

std::string shown_date(const std::optional<Date>& d) {
  return d ? format_date(*d) : "absent";
}
std::string shown_length(const std::optional<double>& s) {
  return s ? std::to_string(*s) : "absent";
}

TEST(RealVideos, MadeByFfmpegAgreeWithExiftoolAndFfprobe) {
  if (!have_program("ffmpeg") || !have_program("ffprobe") || !have_program("exiftool"))
    GTEST_SKIP() << "ffmpeg, ffprobe or exiftool is missing";
  // A zone with a half-hour offset, for this process and for exiftool alike.
  ZoneSet zone("Asia/Kolkata");
  TempFolder folder;
  struct Made {
    const char* name;
    const char* format;
    const char* options;
    double seconds;
  } made[] = {
      {"plain.mp4", "mp4", "-c:v mpeg4", 7},  {"phone.mov", "mp4", "-c:v mpeg4", 12.5},
      {"camera.avi", "avi", "-c:v mpeg4", 9}, {"old.wmv", "asf", "-c:v wmv2", 6},
      {"muxed.mkv", "mkv", "-c:v mpeg4", 8},  {"web.webm", "mkv", "-c:v libvpx -b:v 50k", 3},
  };
  std::string names;
  for (const auto& m : made) {
    fs::path path = folder / m.name;
    std::string command =
        "ffmpeg -v error -y -f lavfi -i testsrc=duration=" + std::to_string(m.seconds) +
        ":size=64x48:rate=10 -metadata creation_time=2019-07-14T08:22:33Z " + m.options + " " +
        quoted(path);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    names += " " + quoted(path);
  }
  // What a phone and an editing app write: the wall-clock creation date under Apple's key, and
  // the app's name as the encoder.
  ASSERT_EQ(std::system(("exiftool -q -overwrite_original '-Keys:CreationDate=2019:07:14 "
                         "10:22:33+02:00' '-ItemList:Encoder=iMovie 10.2' " +
                         quoted(folder / "phone.mov"))
                            .c_str()),
            0);

  std::istringstream table(output_of(
      "exiftool -api QuickTimeUTC=1 -T -FileName -QuickTime:CreateDate -Keys:CreationDate "
      "-RIFF:DateTimeOriginal -ASF:CreationDate -Duration# -ASF:Preroll# " +
      names + " 2>/dev/null"));
  std::map<std::string, std::vector<std::string>> exif;
  for (std::string line; std::getline(table, line);) {
    std::vector<std::string> cells;
    std::istringstream row(line);
    for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
    if (cells.size() == 7) exif[cells[0]] = cells;
  }

  for (const auto& m : made) {
    SCOPED_TRACE(m.name);
    fs::path path = folder / m.name;
    ASSERT_TRUE(exif.count(m.name));
    const auto& cells = exif[m.name];
    std::optional<Date> expected;
    for (int column : {2, 1, 3, 4})  // Apple key first, as the reader does
      if (!expected) expected = exiftool_date(cells[column]);
    Opened opened(path);
    MediaInfo info = media_info(opened.reader, testing::format_of(m.format));
    std::optional<double> length =
        info.length ? info.length : video_length(opened.reader, testing::format_of(m.format));
    EXPECT_EQ(shown_date(info.date), shown_date(expected));
    ASSERT_TRUE(length.has_value());
    // exiftool's ASF Duration is the Play Duration, which includes the preroll (in ms).
    double preroll = std::string(m.format) == "asf" ? *exiftool_seconds(cells[6]) / 1000 : 0;
    EXPECT_NEAR(*length, *exiftool_seconds(cells[5]) - preroll, 0.5);
    EXPECT_NEAR(*length, *ffprobe_seconds(path), 0.5);
    EXPECT_NEAR(*length, m.seconds, 0.5);
  }
  // The Apple key's wall-clock time, not the header's UTC time moved to India.
  Opened phone(folder / "phone.mov"), plain(folder / "plain.mp4");
  EXPECT_EQ(media_info(phone.reader, FileFormat::mp4).date, (Date{2019, 7, 14, 10, 22, 33}));
  EXPECT_EQ(media_info(plain.reader, FileFormat::mp4).date, (Date{2019, 7, 14, 13, 52, 33}));
  EXPECT_EQ(editing_app(phone.reader, FileFormat::mp4), "iMovie");
  EXPECT_EQ(editing_app(plain.reader, FileFormat::mp4), "");
}

// A camera writes its own clock into the movie header; a phone writes UTC there. In India the
// camera's time stays as it was written and the phone's moves 5 h 30 min on.
TEST(RealVideos, CorpusCameraMoviesKeepTheirOwnClock) {
  SORTWELL_NEED_CORPUS();
  const fs::path corpus = testing::corpus() / "files" / "mp4-mov";
  ZoneSet zone("Asia/Kolkata");
  struct Case {
    const char* file;
    Date expected;
  } cases[] = {
      // Panasonic PV-SD4090: "pana" as the handlers' manufacturer; its photos beside it were
      // taken at 10:19:33 and 10:18:09 that morning.
      {"digicam_corpus__P1000244.MOV", {2023, 10, 21, 10, 20, 1}},
      // Pentax: a "TAGS" box in its user data.
      {"hachoir__pentax_320x240.mov", {2005, 8, 11, 14, 3, 54}},
      // No camera maker's box: the header's UTC time, 17:01:35, shown in India.
      {"media__sample.mp4", {2016, 5, 31, 22, 31, 35}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Opened opened(corpus / c.file);
    EXPECT_EQ(shown_date(media_info(opened.reader, FileFormat::mp4).date), shown_date(c.expected));
  }
}

// Corpus files whose reading here differs from exiftool's or ffprobe's, each for a reason
// that lies in how the readers are built to read the file.
const std::map<std::string, std::string> CORPUS_DIFFERENCES = {
    {"exiftool__ASF.wmv", "exiftool's Duration is the Play Duration with the 5 s preroll in it"},
    {"exiv2__sample_960x540.asf", "exiftool's Duration is the Play Duration with the preroll"},
    {"file-type__fixture.wmv.asf", "exiftool's Duration is the Play Duration with the preroll"},
    {"hachoir__matrix_ping_pong.wmv", "exiftool's Duration is the Play Duration with the preroll"},
    {"exiftool__Pentax.avi", "IDIT reads 2009/10/27 12:14:34; exiftool drops the seconds"},
    {"media__sample_fragmented.mp4",
     "fragmented: the movie header's duration is 0 and fragments are not read; ffprobe's "
     "143,165 s comes from the fragments' broken times"},
};
// Those of the differences above that only ffprobe finds.
const std::set<std::string> FOUND_BY_FFPROBE = {"media__sample_fragmented.mp4"};

TEST(RealVideos, CorpusAgreesWithExiftoolAndFfprobe) {
  SORTWELL_NEED_CORPUS();
  const fs::path corpus = testing::corpus();
  std::ifstream manifest(corpus / "manifest.tsv");
  bool probe = have_program("ffprobe");
  // The camcorders' dates are not in the manifest: without exiftool here they are not checked.
  bool exiftool = have_program("exiftool");
  ZoneSet zone("UTC");  // the manifest's QuickTime dates are the headers' UTC values

  std::string line;
  std::getline(manifest, line);
  std::vector<std::string> header;
  {
    std::istringstream row(line);
    for (std::string cell; std::getline(row, cell, '\t');) header.push_back(cell);
  }
  const std::map<std::string, const char*> FORMATS = {
      {"mp4-mov", "mp4"}, {"avi", "avi"}, {"asf", "asf"}, {"mkv", "mkv"}};
  // Camcorder files, by exiftool's FileType, and the tags that hold their dates, which the
  // manifest lacks: exiftool reads them here.
  const std::map<std::string, const char*> CAMCORDERS = {{"DV", "dv"}, {"M2TS", "mts"}};
  const std::vector<std::string> CAMCORDER_TAGS = {"DV:DateTimeOriginal", "H264:DateTimeOriginal"};
  std::vector<std::map<std::string, std::string>> rows;
  std::vector<fs::path> camcorder_files;
  int checked = 0;
  std::map<std::string, std::string> differences;
  while (std::getline(manifest, line)) {
    std::map<std::string, std::string> row;
    std::istringstream cells(line);
    std::size_t column = 0;
    for (std::string cell; std::getline(cells, cell, '\t'); ++column)
      if (column < header.size()) row[header[column]] = cell;
    if (CAMCORDERS.count(row["FileType"])) {
      if (!exiftool) continue;
      camcorder_files.push_back(corpus / path_of_bytes(row["path"]));
    }
    rows.push_back(std::move(row));
  }
  auto camcorder_dates = testing::exiftool_values(camcorder_files, CAMCORDER_TAGS);

  for (auto& row : rows) {
    std::string relative = row["path"];
    std::string folder = path_bytes(fs::path(relative).parent_path().filename());
    const char* format = nullptr;
    if (FORMATS.count(folder)) format = FORMATS.at(folder);
    if (CAMCORDERS.count(row["FileType"])) format = CAMCORDERS.at(row["FileType"]);
    if (!format) continue;
    fs::path path = corpus / path_of_bytes(relative);
    std::string name = path_bytes(path.filename());
    for (std::size_t i = 0; i < CAMCORDER_TAGS.size(); ++i)
      if (camcorder_dates.count(path)) row[CAMCORDER_TAGS[i]] = camcorder_dates.at(path)[i];

    std::optional<Date> expected;
    for (const char* tag : {"Keys:CreationDate", "QuickTime:CreateDate", "RIFF:DateTimeOriginal",
                            "ASF:CreationDate", "DV:DateTimeOriginal", "H264:DateTimeOriginal"})
      if (!expected) expected = exiftool_date(row[tag]);
    std::optional<double> expected_length;
    for (const char* tag : {"QuickTime:Duration", "RIFF:Duration", "Composite:Duration",
                            "ASF:PlayDuration", "Matroska:Duration"})
      if (!expected_length) expected_length = exiftool_seconds(row[tag]);

    Opened opened(path);
    MediaInfo info = media_info(opened.reader, testing::format_of(format));
    std::optional<double> length =
        info.length ? info.length : video_length(opened.reader, testing::format_of(format));
    ++checked;

    std::string found;
    if (info.date != expected)
      found += "date " + shown_date(info.date) + " vs exiftool " + shown_date(expected) + "; ";
    bool same_length = length.has_value() == expected_length.has_value() &&
                       (!length || std::fabs(*length - *expected_length) < 1.0);
    if (!same_length)
      found +=
          "length " + shown_length(length) + " vs exiftool " + shown_length(expected_length) + "; ";
    if (probe && length) {
      std::optional<double> probed = ffprobe_seconds(path);
      if (probed && std::fabs(*probed - *length) >= 1.0)
        found += "length " + shown_length(length) + " vs ffprobe " + shown_length(probed) + "; ";
    }
    if (!found.empty()) differences[name] = found;
  }
  EXPECT_GT(checked, 92);
  if (exiftool) {
    EXPECT_EQ(camcorder_dates.size(), 2u) << "the corpus's DV and AVCHD files, read by exiftool";
  }
  for (const auto& [name, found] : differences) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(CORPUS_DIFFERENCES.count(name)) << "unexplained: " << found;
  }
  for (const auto& [name, reason] : CORPUS_DIFFERENCES)
    if (probe || !FOUND_BY_FFPROBE.count(name)) {
      EXPECT_TRUE(differences.count(name)) << name << " now agrees; drop it from the list";
    }
}

}  // namespace
}  // namespace sortwell
