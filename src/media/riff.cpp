// AVI dates and lengths (RIFF/AVI and the OpenDML extension). The chunks that matter stand in
// the "hdrl" list near the start, so a plain search of the first 64 KiB finds them without
// walking the RIFF tree.
#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "media/dates.h"
#include "media/video_info.h"

namespace sortwell {

namespace {

// Bytes of the IDIT text looked at.
constexpr std::uint32_t MAX_IDIT_TEXT = 64;

constexpr std::array<std::string_view, 7> WEEKDAYS = {"sun", "mon", "tue", "wed",
                                                      "thu", "fri", "sat"};
constexpr std::array<std::string_view, 12> MONTHS = {"jan", "feb", "mar", "apr", "may", "jun",
                                                     "jul", "aug", "sep", "oct", "nov", "dec"};

std::uint32_t u32le_at(std::string_view bytes, std::size_t at) {
  auto b = [&](std::size_t k) { return std::uint32_t{static_cast<std::uint8_t>(bytes[at + k])}; };
  return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
}

bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The words of the text joined by single spaces.
std::string folded_space(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    if (i > start) {
      if (!out.empty()) out += ' ';
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

// The index of a three-letter name in `names`, case ignored, or -1.
template <std::size_t N>
int name_index(std::string_view word, const std::array<std::string_view, N>& names) {
  if (word.size() != 3) return -1;
  std::string lower(word);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == lower) return static_cast<int>(i);
  return -1;
}

// A run of `min` to `max` ASCII digits as a number, or -1.
int digits(std::string_view word, std::size_t min, std::size_t max) {
  if (word.size() < min || word.size() > max) return -1;
  int value = 0;
  for (char c : word) {
    if (!is_digit(c)) return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The C library's asctime form "Sun Jul 14 10:22:33 2019" that many cameras write into IDIT,
// read without the locale (the weekday is not checked against the date).
std::optional<Date> english_date(const std::string& text) {
  std::vector<std::string_view> words;
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t space = rest.find(' ');
    words.push_back(rest.substr(0, space));
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  }
  if (words.size() != 5) return std::nullopt;
  if (name_index(words[0], WEEKDAYS) < 0) return std::nullopt;
  int month = name_index(words[1], MONTHS);
  int day = digits(words[2], 1, 2);
  int year = digits(words[4], 4, 4);
  std::string_view time = words[3];
  std::size_t first = time.find(':');
  std::size_t second = first == std::string_view::npos ? first : time.find(':', first + 1);
  if (month < 0 || day < 0 || year < 0 || second == std::string_view::npos) return std::nullopt;
  int hour = digits(time.substr(0, first), 1, 2);
  int minute = digits(time.substr(first + 1, second - first - 1), 1, 2);
  int sec = digits(time.substr(second + 1), 1, 2);
  if (hour < 0 || minute < 0 || sec < 0) return std::nullopt;
  Date date{year, month + 1, day, hour, minute, sec};
  if (!is_real_date(date)) return std::nullopt;
  return plausible(date);
}

Bytes head(const FileReader& reader) {
  return reader.read(0, std::min(reader.size(), VIDEO_HEAD));
}

}  // namespace

std::optional<FoundDate> avi_date(const FileReader& reader) {
  Bytes block = head(reader);
  std::string_view bytes = text_of(block);
  // RIFF/AVI: the "IDIT" chunk (ckID "IDIT", ckSize(32 LE), then the recording time as text).
  std::size_t at = bytes.find("IDIT");
  if (at == std::string_view::npos || bytes.size() - at < 8) return std::nullopt;
  std::size_t length = std::min<std::size_t>(u32le_at(bytes, at + 4), MAX_IDIT_TEXT);
  std::string_view raw = bytes.substr(at + 8, length);
  raw = raw.substr(0, raw.find('\0'));
  std::string ascii;
  for (char c : raw)
    if (static_cast<unsigned char>(c) < 0x80) ascii += c;
  std::string text = folded_space(ascii);
  std::optional<Date> date = text_date(text);
  if (!date) date = english_date(text);
  if (!date) return std::nullopt;
  return FoundDate{*date, "the AVI recording time (IDIT chunk)"};
}

std::optional<double> avi_length(const FileReader& reader) {
  Bytes block = head(reader);
  std::string_view bytes = text_of(block);
  // RIFF/AVI MainAVIHeader after ckID "avih" and ckSize: dwMicroSecPerFrame(32)
  // dwMaxBytesPerSec(32) dwPaddingGranularity(32) dwFlags(32) dwTotalFrames(32) ...
  std::size_t at = bytes.find("avih");
  if (at == std::string_view::npos || bytes.size() - at < 28) return std::nullopt;
  std::uint32_t per_frame = u32le_at(bytes, at + 8);
  std::uint32_t frames = u32le_at(bytes, at + 24);
  // OpenDML: ckID "dmlh", ckSize, dwGrandFrames(32): the frames of every RIFF part of a file
  // larger than 1 GiB, where "avih" counts only the first.
  std::size_t extended = bytes.find("dmlh");
  if (extended != std::string_view::npos && bytes.size() - extended >= 12)
    frames = std::max(frames, u32le_at(bytes, extended + 8));
  if (per_frame == 0 || frames == 0) return std::nullopt;
  return static_cast<double>(per_frame) * static_cast<double>(frames) / 1'000'000.0;
}

}  // namespace sortwell
