#include "media/formats.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "media/damage.h"
#include "media/photo_dates.h"
#include "media/video_info.h"

namespace sortwell {

namespace {

using namespace std::string_view_literals;

// The bytes at `offset` equal `expected`; a head too short for them does not match.
bool has(std::string_view head, std::size_t offset, std::string_view expected) {
  return head.size() >= offset && head.size() - offset >= expected.size() &&
         head.substr(offset, expected.size()) == expected;
}

bool byte_at(std::string_view head, std::size_t offset, unsigned char value) {
  return head.size() > offset && static_cast<unsigned char>(head[offset]) == value;
}

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& table, std::string_view value) {
  return std::find(table.begin(), table.end(), value) != table.end();
}

// Signatures, one per row, in the order they are tried.
bool apple_double(std::string_view h, std::uint64_t) {
  return has(h, 0, "\x00\x05\x16\x07"sv);
}
bool jpeg(std::string_view h, std::uint64_t) {
  return has(h, 0, "\xFF\xD8\xFF");
}
bool png(std::string_view h, std::uint64_t) {
  return has(h, 0, "\x89PNG\r\n\x1A\n");
}
bool gif(std::string_view h, std::uint64_t) {
  return has(h, 0, "GIF87a") || has(h, 0, "GIF89a");
}
bool tiff(std::string_view h, std::uint64_t) {
  return has(h, 0, "II\x2A\x00"sv) || has(h, 0, "MM\x00\x2A"sv);
}
// BITMAPFILEHEADER: "BM", then bfSize (32-bit little-endian), the whole file's size.
bool bmp(std::string_view h, std::uint64_t size) {
  if (!has(h, 0, "BM") || h.size() < 6) return false;
  std::uint32_t stored = 0;
  for (int i = 5; i >= 2; --i) stored = (stored << 8) | static_cast<unsigned char>(h[i]);
  return stored == size;
}
// RIFF: "RIFF", the chunk size, then the form type. An unknown form matches no row.
bool webp(std::string_view h, std::uint64_t) {
  return has(h, 0, "RIFF") && has(h, 8, "WEBP");
}
bool avi(std::string_view h, std::uint64_t) {
  return has(h, 0, "RIFF") && has(h, 8, "AVI ");
}
bool wav(std::string_view h, std::uint64_t) {
  return has(h, 0, "RIFF") && has(h, 8, "WAVE");
}
// ISO/IEC 14496-12 "ftyp": the major brand is the four bytes after the box type. Compatible
// brands are never looked at.
std::optional<std::string_view> brand(std::string_view h) {
  if (!has(h, 4, "ftyp")) return std::nullopt;
  return h.size() < 12 ? std::string_view() : h.substr(8, 4);
}
bool avif(std::string_view h, std::uint64_t) {
  auto b = brand(h);
  return b && one_of(PHOTO_BRANDS, *b) && b->starts_with("avi");
}
bool heic(std::string_view h, std::uint64_t) {
  auto b = brand(h);
  return b && one_of(PHOTO_BRANDS, *b);
}
bool cr3(std::string_view h, std::uint64_t) {
  return brand(h) == "crx ";
}
bool m4a(std::string_view h, std::uint64_t) {
  auto b = brand(h);
  return b && one_of(AUDIO_BRANDS, *b);
}
bool mov(std::string_view h, std::uint64_t) {
  return brand(h) == "qt  ";
}
bool three_gp(std::string_view h, std::uint64_t) {
  auto b = brand(h);
  return b && b->starts_with("3g");
}
bool m4v(std::string_view h, std::uint64_t) {
  return brand(h) == "M4V ";
}
bool other_ftyp(std::string_view h, std::uint64_t) {
  return brand(h).has_value();
}
bool old_quicktime(std::string_view h, std::uint64_t) {
  return h.size() >= 8 && one_of(OLD_QUICKTIME, h.substr(4, 4));
}
bool matroska(std::string_view h, std::uint64_t) {
  return has(h, 0, "\x1A\x45\xDF\xA3");
}
bool asf(std::string_view h, std::uint64_t) {
  return has(h, 0, ASF_HEADER);
}
bool mpeg(std::string_view h, std::uint64_t) {
  return has(h, 0, "\x00\x00\x01\xBA"sv) || has(h, 0, "\x00\x00\x01\xB3"sv);
}
// MPEG-2 transport stream: a 0x47 sync byte every 188 bytes; M2TS puts a 4-byte time code
// before each packet (192 bytes).
bool mts(std::string_view h, std::uint64_t) {
  return byte_at(h, 0, 0x47) && byte_at(h, 188, 0x47) && byte_at(h, 376, 0x47);
}
bool m2ts(std::string_view h, std::uint64_t) {
  return byte_at(h, 4, 0x47) && byte_at(h, 196, 0x47) && byte_at(h, 388, 0x47);
}
bool flac(std::string_view h, std::uint64_t) {
  return has(h, 0, "fLaC");
}
bool mp3(std::string_view h, std::uint64_t) {
  return has(h, 0, "ID3");
}
bool ogg(std::string_view h, std::uint64_t) {
  return has(h, 0, "OggS");
}
bool aiff(std::string_view h, std::uint64_t) {
  return has(h, 0, "FORM") && (has(h, 8, "AIFF") || has(h, 8, "AIFC"));
}
bool pdf(std::string_view h, std::uint64_t) {
  return has(h, 0, "%PDF-");
}

// A date reader as an info reader.
template <std::optional<Date> (*READ)(const FileReader&)>
MediaInfo date_only(const FileReader& reader) {
  return {READ(reader), std::nullopt};
}

MediaInfo movie_info(const FileReader& reader) {
  VideoInfo info = video_info(reader);
  return {info.date, info.length};
}

std::optional<double> movie_length(const FileReader& reader) {
  return video_info(reader).length;
}

constexpr auto PHOTOS = Category::photos;
constexpr auto VIDEOS = Category::videos;
constexpr auto MUSIC = Category::music;

// name, signature, category, extension, info, length, damage
constexpr Format FORMATS[] = {
    {"", apple_double, std::nullopt, "", nullptr, nullptr, nullptr},
    {"jpeg", jpeg, PHOTOS, ".jpg", date_only<jpeg_date>, nullptr, jpeg_damage},
    {"png", png, PHOTOS, ".png", date_only<png_date>, nullptr, png_damage},
    {"gif", gif, PHOTOS, ".gif", nullptr, nullptr, gif_damage},
    {"tiff", tiff, PHOTOS, ".tif", date_only<tiff_file_date>, nullptr, nullptr},
    {"", bmp, PHOTOS, ".bmp", nullptr, nullptr, nullptr},
    {"webp", webp, PHOTOS, ".webp", date_only<webp_date>, nullptr, riff_damage},
    {"avi", avi, VIDEOS, ".avi", date_only<avi_date>, avi_length, riff_damage},
    {"", wav, MUSIC, ".wav", nullptr, nullptr, nullptr},
    {"heif", avif, PHOTOS, ".avif", date_only<heif_date>, nullptr, heif_damage},
    {"heif", heic, PHOTOS, ".heic", date_only<heif_date>, nullptr, heif_damage},
    {"cr3", cr3, PHOTOS, ".cr3", date_only<cr3_date>, nullptr, cr3_damage},
    {"", m4a, MUSIC, ".m4a", nullptr, nullptr, nullptr},
    {"mp4", mov, VIDEOS, ".mov", movie_info, movie_length, movie_damage},
    {"mp4", three_gp, VIDEOS, ".3gp", movie_info, movie_length, movie_damage},
    {"mp4", m4v, VIDEOS, ".m4v", movie_info, movie_length, movie_damage},
    {"mp4", other_ftyp, VIDEOS, ".mp4", movie_info, movie_length, movie_damage},
    {"mp4", old_quicktime, VIDEOS, ".mov", movie_info, movie_length, movie_damage},
    {"mkv", matroska, VIDEOS, ".mkv", nullptr, mkv_length, nullptr},
    {"asf", asf, VIDEOS, ".wmv", date_only<asf_date>, asf_length, nullptr},
    {"", mpeg, VIDEOS, ".mpg", nullptr, nullptr, nullptr},
    {"", mts, VIDEOS, ".mts", nullptr, nullptr, nullptr},
    {"", m2ts, VIDEOS, ".m2ts", nullptr, nullptr, nullptr},
    {"", flac, MUSIC, ".flac", nullptr, nullptr, nullptr},
    {"", mp3, MUSIC, ".mp3", nullptr, nullptr, nullptr},
    {"", ogg, MUSIC, ".ogg", nullptr, nullptr, nullptr},
    {"", aiff, MUSIC, ".aif", nullptr, nullptr, nullptr},
    {"", pdf, Category::documents, ".pdf", nullptr, nullptr, nullptr},
};

}  // namespace

std::string read_head(const FileReader& reader, std::size_t length) {
  Bytes head = reader.read_up_to(0, static_cast<std::int64_t>(length));
  return std::string(text_of(head));
}

Sniffed sniff(std::string_view head, std::uint64_t size) {
  for (const Format& row : FORMATS) {
    if (!row.matches(head, size)) continue;
    Sniffed sniffed;
    sniffed.category = row.category;
    sniffed.apple_double = !row.category;
    sniffed.extension = std::string(row.extension);
    if (!row.name.empty()) sniffed.format = std::string(row.name);
    return sniffed;
  }
  return Sniffed{};
}

const Format* format_named(const std::optional<std::string>& name) {
  if (!name) return nullptr;
  for (const Format& row : FORMATS)
    if (row.name == *name) return &row;
  return nullptr;
}

MediaInfo media_info(const FileReader& file, const std::optional<std::string>& format) {
  const Format* row = format_named(format);
  if (!row || !row->info) return {};
  try {
    return row->info(file);
  } catch (const ReaderError&) {
    return {};
  } catch (const std::system_error&) {
    return {};  // the drive would not give the bytes: no date read
  }
}

std::optional<double> video_length(const FileReader& file,
                                   const std::optional<std::string>& format) {
  const Format* row = format_named(format);
  if (!row || !row->length) return std::nullopt;
  try {
    return row->length(file);
  } catch (const ReaderError&) {
    return std::nullopt;
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

std::optional<std::string> damage_check(const FileReader& file,
                                        const std::optional<std::string>& format) {
  const Format* row = format_named(format);
  if (!row || !row->damage) return std::nullopt;
  try {
    return row->damage(file);
  } catch (const ReaderError&) {
    return "file structure looks broken";
  } catch (const std::system_error&) {
    return std::nullopt;  // could not be read: not called damaged here
  }
}

}  // namespace sortwell
