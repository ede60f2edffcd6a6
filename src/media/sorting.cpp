#include "media/sorting.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "base/path_bytes.h"
#include "base/unicode.h"
#include "media/boxes.h"
#include "media/file_reader.h"
#include "media/pattern.h"
#include "media/sorting_parts.h"

namespace sortwell {

namespace {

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
// Episode numbers and download tags. The whole patterns hold the loose forms too ("8x05",
// "Season 2", "Episode 1", "1080p"), which a family's own clip can carry as well ("4x100 relay",
// "Christmas Episode 1", "Holiday 1080p"); the strict ones only what a download says.
const Pattern& EPISODE_NAME() {
  static const Pattern p(
      R"((?i)(?<![a-z0-9])(s\d{1,2}[ ._-]?e\d{1,3}|\d{1,2}x\d{2,3}|season[ ._-]?\d{1,2}|series[ ._-]?\d{1,2}|episode[ ._-]?\d{1,3})(?![a-z0-9]))");
  return p;
}
const Pattern& STRICT_EPISODE_NAME() {
  static const Pattern p(R"((?i)(?<![a-z0-9])(s\d{1,2}[ ._-]?e\d{1,3})(?![a-z0-9]))");
  return p;
}
const Pattern& RELEASE_NAME() {
  static const Pattern p(
      R"((?i)(?<![a-z0-9])(480p|576p|720p|1080[pi]|2160p|hdtv|pdtv|web-?dl|web-?rip|blu-?ray|brrip|bdrip|dvdrip|dvdscr|hdrip|x264|x265|xvid|divx)(?![a-z0-9]))");
  return p;
}
const Pattern& STRICT_RELEASE_NAME() {
  static const Pattern p(
      R"((?i)(?<![a-z0-9])(hdtv|pdtv|web-?dl|web-?rip|blu-?ray|brrip|bdrip|dvdrip|dvdscr|hdrip|x264|x265|xvid|divx)(?![a-z0-9]))");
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
                         Pattern::Mode::text, true);
  return p;
}

// What macOS, iOS, Windows and Android name screenshots and screen recordings in other
// languages, matched at the start of a name after case folding and NFC. A typographic apostrophe
// (U+2019) in an entry stands for the straight one too: case folding does not join them.
constexpr std::string_view SCREENSHOT_WORDS[] = {
    "Bildschirmfoto",
    "Capture d’écran",
    "Captura de pantalla",
    "Schermafbeelding",
    "Schermata",
    "Captura de Tela",
    "Captura de ecrã",
    "Skärmavbild",
    "Skærmbillede",
    "Skjermbilde",
    "Näyttökuva",
    "Zrzut ekranu",
    "Snímek obrazovky",
    "Snímka obrazovky",
    "Képernyőfotó",
    "Снимок экрана",
    "Знімок екрана",
    "Ekran Resmi",
    "Ekran görüntüsü",
    "Στιγμιότυπο οθόνης",
    "スクリーンショット",
    "截屏",
    "屏幕截图",
    "螢幕截圖",
    "螢幕快照",
    "스크린샷",
};
constexpr std::string_view RECORDING_WORDS[] = {
    "Bildschirmaufnahme",
    "Enregistrement de l’écran",
    "Grabación de pantalla",
    "Schermopname",
    "Registrazione schermo",
    "Gravação de Tela",
    "Gravação do ecrã",
    "Skärminspelning",
    "Skærmoptagelse",
    "Skjermopptak",
    "Näytön tallennus",
    "Nagranie ekranu",
    "Záznam obrazovky",
    "Запись экрана",
    "Запис екрана",
    "Ekran Kaydı",
    "画面収録",
    "屏幕录制",
    "螢幕錄影",
    "화면 기록",
};
constexpr std::string_view TYPOGRAPHIC_APOSTROPHE = "\u2019";

// The folders where a Clean folder files screenshots and screen recordings, folded.
constexpr std::string_view CLEAN_UMBRELLA = "not from my camera";
constexpr std::string_view CLEAN_SCREENSHOTS = "screenshots";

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

// Below this length a video's loose film or TV signs (an "NxNN" number, season or episode, a
// bare resolution tag) do not count.
constexpr double LOOSE_SIGNS_LENGTH = 600;
constexpr double LONG_VIDEO = 1200;
constexpr double FILM_LENGTH = 2400;
constexpr std::uint64_t BIG_VIDEO = 734'003'200;  // 700 MiB

constexpr std::array<std::string_view, 4> LIVE_PHOTO_PHOTOS = {".jpg", ".jpeg", ".heic", ".heif"};
constexpr std::array<std::string_view, 2> LIVE_PHOTO_CLIPS = {".mov", ".mp4"};

constexpr std::int64_t PNG_HEAD = 65'536;

// A name as the word tables compare it: case-folded, then in NFC.
std::string comparable(std::string_view name) {
  return to_nfc(fold_case(name));
}

// The comparable forms of a word table, each with a typographic apostrophe also with a straight
// one.
template <std::size_t N>
std::vector<std::string> comparable_words(const std::string_view (&words)[N]) {
  std::vector<std::string> out;
  for (std::string_view word : words) {
    std::string folded = comparable(word);
    out.push_back(folded);
    for (std::size_t at = folded.find(TYPOGRAPHIC_APOSTROPHE); at != std::string::npos;
         at = folded.find(TYPOGRAPHIC_APOSTROPHE, at + 1))
      folded.replace(at, TYPOGRAPHIC_APOSTROPHE.size(), "'");
    if (folded != out.back()) out.push_back(folded);
  }
  return out;
}

bool starts_with_any(const std::string& name, const std::vector<std::string>& words) {
  return std::any_of(words.begin(), words.end(),
                     [&](const std::string& word) { return name.starts_with(word); });
}

bool is_screenshot_name(const std::string& name) {
  static const std::vector<std::string> WORDS = comparable_words(SCREENSHOT_WORDS);
  return SCREENSHOT_NAME().matches(name) || starts_with_any(comparable(name), WORDS);
}

bool is_recording_name(const std::string& name) {
  static const std::vector<std::string> WORDS = comparable_words(RECORDING_WORDS);
  return RECORDING_NAME().matches(name) || starts_with_any(comparable(name), WORDS);
}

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

std::string screenshot_reason(const std::filesystem::path& path, Category kind,
                              std::optional<FileFormat> fmt, const std::string& name,
                              const FileReader& file) {
  std::vector<std::string> folders;
  for (const auto& part : path.parent_path().relative_path())
    folders.push_back(fold_case(path_bytes(part)));
  auto in_folder = [&](const auto& names) {
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::string& folder) { return is_one_of(folder, names); });
  };
  if (kind == Category::photos) {
    if (is_screenshot_name(name)) return "screenshot name";
    if (in_folder(SCREENSHOT_FOLDERS)) return "in a Screenshots folder";
    if (fmt == FileFormat::png) return never_failing(file, [](const FileReader& r) { return png_screen(r); });
    return "";
  }
  if (kind == Category::videos) {
    if (is_recording_name(name)) return "screen recording name";
    if (in_folder(RECORDING_FOLDERS)) return "in a screen recordings folder";
    // A screen recording that an earlier Clean folder filed goes back where it was.
    for (std::size_t i = 1; i < folders.size(); ++i)
      if (folders[i - 1] == CLEAN_UMBRELLA && folders[i] == CLEAN_SCREENSHOTS)
        return "in the Screenshots folder of a Clean folder";
  }
  return "";
}

std::string film_or_tv(const std::string& name, std::optional<double> length, std::uint64_t size) {
  bool loose_signs_count = !length || *length >= LOOSE_SIGNS_LENGTH;
  const Pattern& episode_name = loose_signs_count ? EPISODE_NAME() : STRICT_EPISODE_NAME();
  const Pattern& release_name = loose_signs_count ? RELEASE_NAME() : STRICT_RELEASE_NAME();
  if (auto episode = episode_name.find(name)) return "episode number " + std::string(*episode);
  if (auto tag = release_name.find(name)) return "download tag " + std::string(*tag);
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
    std::string extension = extension_of(name);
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
    std::string extension = extension_of(name);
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
