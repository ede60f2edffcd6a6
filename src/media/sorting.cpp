#include "media/sorting.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/unicode.h"
#include "media/boxes.h"
#include "media/file_reader.h"

namespace sortwell {

namespace {

// A PCRE2 pattern compiled once, with UTF and UCP so that \d and \s are Unicode's. Names that
// are not valid UTF-8 are still searched: only their valid parts can match.
class Pattern {
 public:
  explicit Pattern(std::string_view source, std::uint32_t options = 0) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                              PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | options, &error,
                              &offset, nullptr));
    if (!code_) throw std::logic_error("Bad pattern: " + std::string(source));
  }

  // The first match in `text`, as written there, or absent.
  std::optional<std::string_view> find(std::string_view text) const {
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> match(
        pcre2_match_data_create_from_pattern(code_.get(), nullptr), &pcre2_match_data_free);
    if (!match) throw std::bad_alloc();
    int found = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                            0, match.get(), nullptr);
    if (found < 0) return std::nullopt;
    PCRE2_SIZE* range = pcre2_get_ovector_pointer(match.get());
    return text.substr(range[0], range[1] - range[0]);
  }

  bool matches(std::string_view text) const { return find(text).has_value(); }

 private:
  std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code_{nullptr, &pcre2_code_free};
};

// The name patterns. The inline (?i) applies to every alternative of its pattern.
const Pattern& SCREENSHOT_NAME() {
  static const Pattern p(R"((?i)^(screenshot|screen ?shot))");
  return p;
}
const Pattern& RECORDING_NAME() {
  static const Pattern p(
      R"((?i)^(rpreplay|screen[ _-]?recording|screenrecord|screen[-_]\d{8}|record_screen|xrecorder))");
  return p;
}
const Pattern& EPISODE_NAME() {
  static const Pattern p(
      R"((?i)(?<![a-z0-9])(s\d{1,2}[ ._-]?e\d{1,3}|\d{1,2}x\d{2,3}|season[ ._-]?\d{1,2}|series[ ._-]?\d{1,2}|episode[ ._-]?\d{1,3})(?![a-z0-9]))");
  return p;
}
const Pattern& RELEASE_NAME() {
  static const Pattern p(
      R"((?i)(?<![a-z0-9])(480p|576p|720p|1080[pi]|2160p|hdtv|pdtv|web-?dl|web-?rip|blu-?ray|brrip|bdrip|dvdrip|dvdscr|hdrip|x264|x265|xvid|divx)(?![a-z0-9]))");
  return p;
}
const Pattern& FILM_YEAR() {
  static const Pattern p(R"(\((19[2-9]\d|20[0-4]\d)\))");
  return p;
}
const Pattern& CAMERA_NAME() {
  static const Pattern p(
      R"((?i)^(img|vid|mvi|mov|dsc[fn]?|pxl|gopr|g[phx]\d|mah|dji|sam|fb_img|snapchat|trim|video)[ _-]?\d|^\d{8}[ _-]\d{6}|^screen ?recording|^rpreplay)");
  return p;
}
// The whole text is a UUID in 8-4-4-4-12 form ($ must not match before a final line break).
const Pattern& UUID_NAME() {
  static const Pattern p(R"((?i)^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$)",
                         PCRE2_DOLLAR_ENDONLY);
  return p;
}

constexpr std::array<std::string_view, 3> SCREENSHOT_FOLDERS = {"screenshot", "screenshots",
                                                                "screen shots"};
constexpr std::array<std::string_view, 6> RECORDING_FOLDERS = {
    "screenrecord",    "screenrecords",    "screenrecorder",
    "screen recorder", "screen recording", "screen recordings"};

// Phone and tablet screens in pixels, in one orientation (both count).
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 30> SCREEN_SIZES = {{
    {320, 480},   {640, 960},   {640, 1136},  {750, 1334},  {768, 1024},  {828, 1792},
    {1080, 1920}, {1080, 2340}, {1080, 2400}, {1080, 2408}, {1125, 2436}, {1170, 2532},
    {1179, 2556}, {1206, 2622}, {1242, 2208}, {1242, 2688}, {1260, 2736}, {1284, 2778},
    {1290, 2796}, {1320, 2868}, {1440, 3088}, {1440, 3200}, {1488, 2266}, {1536, 2048},
    {1620, 2160}, {1640, 2360}, {1668, 2224}, {1668, 2388}, {2048, 2732}, {2064, 2752},
}};

struct EditingApp {
  std::string_view mark;  // lower case
  std::string_view app;
};
// Tried in this order; the first mark found names the app.
constexpr std::array<EditingApp, 12> EDITING_APPS = {{
    {"imovie", "iMovie"},
    {"final cut", "Final Cut"},
    {"finalcut", "Final Cut"},
    {"lumafusion", "LumaFusion"},
    {"kinemaster", "KineMaster"},
    {"videoleap", "Videoleap"},
    {"premiere", "Premiere"},
    {"capcut", "CapCut"},
    {"inshot", "InShot"},
    {"splice", "Splice"},
    {"clips", "Clips"},
    {"quik", "Quik"},
}};
// Marks that are ordinary words inside others ("myclips") and count only standing alone.
constexpr std::array<std::string_view, 2> EDITING_WHOLE_WORDS = {"clips", "splice"};

// Boxes whose children are searched for names, and boxes that never hold names.
constexpr std::array<std::string_view, 6> VIDEO_CONTAINERS = {"dinf", "edts", "mdia",
                                                              "minf", "trak", "udta"};
constexpr std::array<std::string_view, 5> VIDEO_NUMBER_BOXES = {"free", "mdat", "skip", "stbl",
                                                                "wide"};
constexpr int MAX_SEARCH_DEPTH = 10;
constexpr std::size_t MAX_COLLECTED = 4 * 1024 * 1024;
constexpr std::int64_t MAX_BOX_TEXT = 65'536;
constexpr int MAX_BOXES_PER_RANGE = 100'000;

constexpr double LONG_VIDEO = 1200;
constexpr double FILM_LENGTH = 2400;
constexpr std::uint64_t BIG_VIDEO = 734'003'200;  // 700 MiB

constexpr std::array<std::string_view, 4> LIVE_PHOTO_PHOTOS = {".jpg", ".jpeg", ".heic", ".heif"};
constexpr std::array<std::string_view, 2> LIVE_PHOTO_CLIPS = {".mov", ".mp4"};

constexpr std::int64_t PNG_HEAD = 65'536;

template <std::size_t N>
bool is_one_of(std::string_view value, const std::array<std::string_view, N>& set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Opens the file and runs `function` on a reader over it; the empty text on any failure.
template <typename F>
std::string with_reader(const std::filesystem::path& path, F function) {
  try {
    File file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return "";
    FileReader reader(file.get());
    return function(reader);
  } catch (...) {
    return "";
  }
}

// A name's extension as the copy run defines it: from the last dot on; none when the only dot
// is the first character.
std::string_view extension_in(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot);
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_lower_letter(char c) {
  return c >= 'a' && c <= 'z';
}

// Whether `mark` stands in the lower-cased text, as a whole word when it must.
bool mark_counts(std::string_view text, std::string_view mark) {
  bool whole_word = is_one_of(mark, EDITING_WHOLE_WORDS);
  for (std::size_t at = text.find(mark); at != std::string_view::npos;
       at = text.find(mark, at + 1)) {
    if (!whole_word) return true;
    bool before = at > 0 && is_lower_letter(text[at - 1]);
    std::size_t after = at + mark.size();
    if (!before && !(after < text.size() && is_lower_letter(text[after]))) return true;
  }
  return false;
}

// Collects the bodies of the descriptive boxes of a "moov" range (ISO/IEC 14496-12 and the
// QuickTime File Format): headers, handler names, data references, user data, metadata keys
// and values; never sample data or sample tables.
class NameCollector {
 public:
  explicit NameCollector(const FileReader& reader) : reader_(reader) {}

  // `items`: the range is the body of an "ilst", whose every child is one metadata item.
  void search(std::int64_t position, std::int64_t end, int depth, bool items) {
    for (int seen = 0; seen < MAX_BOXES_PER_RANGE; ++seen) {
      if (end - position < 8 || depth >= MAX_SEARCH_DEPTH || text_.size() >= MAX_COLLECTED) return;
      // ISO/IEC 14496-12, box header: unsigned int(32) size; unsigned int(32) type;
      // size == 1: unsigned int(64) largesize follows; size == 0: the box runs to the end.
      Bytes head = reader_.read(position, 8);
      std::uint64_t size = (std::uint64_t{head[0]} << 24) | (std::uint64_t{head[1]} << 16) |
                           (std::uint64_t{head[2]} << 8) | head[3];
      std::string type = fourcc(head, 4);
      std::int64_t header = 8;
      if (size == 1) {
        if (end - position < 16) return;
        size = reader_.u64be(position + 8);
        header = 16;
      } else if (size == 0) {
        size = static_cast<std::uint64_t>(end - position);
      }
      if (size < static_cast<std::uint64_t>(header) ||
          size > static_cast<std::uint64_t>(end - position))
        return;
      std::int64_t body = position + header;
      std::int64_t box_end = position + static_cast<std::int64_t>(size);
      if (items) {
        search(body, box_end, depth + 1, false);
      } else if (type == "ilst") {
        search(body, box_end, depth + 1, true);
      } else if (type == "meta") {
        // MP4 "meta" is a full box (version and flags, all zero); QuickTime's is not.
        std::int64_t children = body;
        if (box_end - body >= 4) {
          Bytes flags = reader_.read(body, 4);
          if (std::all_of(flags.begin(), flags.end(), [](std::uint8_t b) { return b == 0; }))
            children += 4;
        }
        search(children, box_end, depth + 1, false);
      } else if (is_one_of(type, VIDEO_CONTAINERS)) {
        search(body, box_end, depth + 1, false);
      } else if (!is_one_of(type, VIDEO_NUMBER_BOXES)) {
        Bytes text = reader_.read(body, std::min(box_end - body, MAX_BOX_TEXT));
        text_.append(reinterpret_cast<const char*>(text.data()), text.size());
      }
      position = box_end;
    }
  }

  std::string& text() { return text_; }

 private:
  const FileReader& reader_;
  std::string text_;
};

}  // namespace

bool is_uuid_name(std::string_view text) {
  return UUID_NAME().matches(text);
}

std::string png_screen(const FileReader& reader) {
  Bytes head = reader.read(0, std::min(reader.size(), PNG_HEAD));
  std::string_view bytes(reinterpret_cast<const char*>(head.data()), head.size());
  // Screenshot tools name themselves in a text chunk ("Software: ... Screenshot").
  if (bytes.find("Screenshot") != std::string_view::npos)
    return "marked as a screenshot inside the file";
  // PNG: signature(8), then the IHDR chunk: length(32) "IHDR" width(32) height(32) ...
  if (head.size() >= 24 && bytes.substr(12, 4) == "IHDR") {
    auto be = [&](std::size_t at) {
      return (std::uint32_t{head[at]} << 24) | (std::uint32_t{head[at + 1]} << 16) |
             (std::uint32_t{head[at + 2]} << 8) | head[at + 3];
    };
    std::uint32_t width = be(16), height = be(20);
    for (auto [w, h] : SCREEN_SIZES)
      if ((width == w && height == h) || (width == h && height == w))
        return "PNG exactly the size of a phone or tablet screen (" + std::to_string(width) +
               " x " + std::to_string(height) + ")";
  }
  return "";
}

std::string png_screen(const std::filesystem::path& path) {
  return with_reader(path, [](const FileReader& reader) { return png_screen(reader); });
}

std::string editing_app(const FileReader& reader) {
  NameCollector collector(reader);
  // Only the first top-level "moov" is searched; boxes after it are never read.
  if (auto moov = child(reader, 0, reader.size(), "moov"))
    collector.search(moov->first, moov->second, 0, false);
  std::string& text = collector.text();
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& [mark, app] : EDITING_APPS)
    if (mark_counts(text, mark)) return std::string(app);
  return "";
}

std::string editing_app(const std::filesystem::path& path, const std::optional<std::string>& fmt) {
  if (fmt != "mp4") return "";
  return with_reader(path, [](const FileReader& reader) { return editing_app(reader); });
}

std::string screenshot_reason(const std::filesystem::path& path, const std::string& kind,
                              const std::optional<std::string>& fmt,
                              const std::optional<std::string>& name) {
  std::string own_name = name ? *name : path.filename().string();
  auto in_folder = [&](const auto& folders) {
    for (const auto& part : path.parent_path().relative_path())
      if (is_one_of(std::string_view(fold_case(part.string())), folders)) return true;
    return false;
  };
  if (kind == "Photos") {
    if (SCREENSHOT_NAME().matches(own_name)) return "screenshot name";
    if (in_folder(SCREENSHOT_FOLDERS)) return "in a Screenshots folder";
    if (fmt == "png") return png_screen(path);
    return "";
  }
  if (kind == "Videos") {
    if (RECORDING_NAME().matches(own_name)) return "screen recording name";
    if (in_folder(RECORDING_FOLDERS)) return "in a screen recordings folder";
  }
  return "";
}

std::string film_or_tv(const std::string& name, std::optional<double> length, std::uint64_t size) {
  if (auto episode = EPISODE_NAME().find(name)) return "episode number " + std::string(*episode);
  if (auto tag = RELEASE_NAME().find(name)) return "download tag " + std::string(*tag);
  if (FILM_YEAR().matches(name) && !CAMERA_NAME().matches(name)) {
    bool long_enough = length ? *length >= FILM_LENGTH : size >= BIG_VIDEO;
    if (long_enough) return "film-style name with the year in brackets";
  }
  return "";
}

std::string worth_checking(const std::string& name, std::optional<double> length,
                           std::uint64_t size) {
  if (CAMERA_NAME().matches(name)) return "";
  if (length && *length >= LONG_VIDEO) {
    char minutes[64];
    std::snprintf(minutes, sizeof minutes, "%.0f", std::floor(*length / 60));
    return std::string(minutes) + " minutes long, no camera-style name";
  }
  if (!length && size >= BIG_VIDEO) return "large video, length unknown, no camera-style name";
  return "";
}

std::string length_text(std::optional<double> seconds) {
  // A reader never gives a negative or non-finite length; such a value has no text either.
  if (!seconds || !std::isfinite(*seconds) || *seconds < 0) return "";
  double whole = std::floor(*seconds);
  double hours = std::floor(whole / 3600);
  auto minutes = static_cast<int>(std::fmod(whole, 3600) / 60);
  auto secs = static_cast<int>(std::fmod(whole, 60));
  char text[400];
  std::snprintf(text, sizeof text, "%.0f:%02d:%02d", hours, minutes, secs);
  return text;
}

std::filesystem::path date_folder(const std::optional<Date>& date) {
  if (!date) return UNDATED;
  char year[8], month[16];
  std::snprintf(year, sizeof year, "%04d", date->year);
  std::snprintf(month, sizeof month, "%04d-%02d", date->year, date->month);
  return std::filesystem::path(year) / month;
}

std::map<std::string, std::string> live_photo_pairs(const std::vector<std::string>& names) {
  struct Group {
    std::vector<std::string> photos;
    std::vector<std::string> clips;
  };
  std::unordered_map<std::string, Group> groups;
  std::vector<std::string> order;  // group keys by their first name
  for (const auto& name : names) {
    std::string_view extension = extension_in(name);
    std::string key = fold_case(std::string_view(name).substr(0, name.size() - extension.size()));
    auto [group, is_new] = groups.try_emplace(key);
    if (is_new) order.push_back(key);
    std::string lower = lower_ascii(extension);
    if (is_one_of(std::string_view(lower), LIVE_PHOTO_PHOTOS)) group->second.photos.push_back(name);
    if (is_one_of(std::string_view(lower), LIVE_PHOTO_CLIPS)) group->second.clips.push_back(name);
  }

  std::map<std::string, std::string> pairs;
  std::unordered_map<std::string, bool> clip_taken;
  for (const auto& key : order) {
    const Group& group = groups[key];
    if (!group.photos.empty() && !group.clips.empty()) {
      pairs[group.photos.front()] = group.clips.front();
      clip_taken[group.clips.front()] = true;
    }
  }

  // A clip named after its photo's UUID with "_3" (as Photos libraries store them). A clip that
  // the first pass already gave to a photo of its own stem stays with that photo.
  for (const auto& name : names) {
    std::string_view extension = extension_in(name);
    if (!is_one_of(std::string_view(lower_ascii(extension)), LIVE_PHOTO_CLIPS)) continue;
    std::string_view stem = std::string_view(name).substr(0, name.size() - extension.size());
    if (!stem.ends_with("_3") || clip_taken.count(name)) continue;
    std::string_view photo_stem = stem.substr(0, stem.size() - 2);
    if (!is_uuid_name(photo_stem)) continue;
    auto group = groups.find(fold_case(photo_stem));
    if (group == groups.end() || group->second.photos.empty()) continue;
    const std::string& photo = group->second.photos.front();
    if (pairs.count(photo)) continue;
    pairs[photo] = name;
    clip_taken[name] = true;
  }
  return pairs;
}

}  // namespace sortwell
