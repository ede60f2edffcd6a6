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
// Raw formats that are TIFF but for the magic number: Olympus ORF, Panasonic RW2.
bool orf(std::string_view h, std::uint64_t) {
  return has(h, 0, "IIRO") || has(h, 0, "IIRS") || has(h, 0, "MMOR");
}
bool rw2(std::string_view h, std::uint64_t) {
  return has(h, 0, "IIU\x00"sv);
}
// Canon CIFF: byte order, header length, "HEAPCCDR".
bool crw(std::string_view h, std::uint64_t) {
  return (has(h, 0, "II") || has(h, 0, "MM")) && has(h, 6, "HEAPCCDR");
}
bool raf(std::string_view h, std::uint64_t) {
  return has(h, 0, "FUJIFILMCCD-RAW ");
}
bool mrw(std::string_view h, std::uint64_t) {
  return has(h, 0, "\x00MRM"sv);
}
bool x3f(std::string_view h, std::uint64_t) {
  return has(h, 0, "FOVb");
}
// JPEG XL (ISO/IEC 18181-2): the signature box, or a bare code stream.
bool jxl(std::string_view h, std::uint64_t) {
  return has(h, 0, "\x00\x00\x00\x0CJXL \x0D\x0A\x87\x0A"sv) || has(h, 0, "\xFF\x0A"sv);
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
bool avis(std::string_view h, std::uint64_t) {
  return brand(h) == "avis";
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
// The EBML header's DocType element among its first bytes: ID 42 82, a one-byte size, "webm"
// (some muxers pad it with zero bytes, up to a size of 8).
bool webm(std::string_view h, std::uint64_t size) {
  if (!matroska(h, size)) return false;
  std::string_view front = h.substr(0, 64);
  for (std::size_t at = front.find("webm"); at != std::string_view::npos;
       at = front.find("webm", at + 1)) {
    if (at < 3 || !has(front, at - 3, "\x42\x82")) continue;
    auto length = static_cast<unsigned char>(front[at - 1]);
    if (length >= 0x84 && length <= 0x88) return true;
  }
  return false;
}
bool asf(std::string_view h, std::uint64_t) {
  return has(h, 0, ASF_HEADER);
}
// DV (IEC 61834): the first DIF block is a header block: section 0, sequence 0, block 0, then
// the DSF bit (525/60 or 625/50) and reserved ones.
bool dv(std::string_view h, std::uint64_t) {
  return has(h, 0, "\x1F\x07\x00"sv) && (byte_at(h, 3, 0x3F) || byte_at(h, 3, 0xBF));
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
// Ogg whose first packet is a Theora header (the first page: 27 header bytes, a segment table
// of byte 26's count, then the packet: 80 "theora").
bool ogg_theora(std::string_view h, std::uint64_t size) {
  return ogg(h, size) && h.size() > 26 &&
         has(h, 27 + static_cast<unsigned char>(h[26]), "\x80theora");
}
bool aiff(std::string_view h, std::uint64_t) {
  return has(h, 0, "FORM") && (has(h, 8, "AIFF") || has(h, 8, "AIFC"));
}
bool pdf(std::string_view h, std::uint64_t) {
  return has(h, 0, "%PDF-");
}

// A date reader as an info reader.
template <std::optional<FoundDate> (*READ)(const FileReader&)>
MediaInfo date_only(const FileReader& reader) {
  std::optional<FoundDate> found = READ(reader);
  if (!found) return {};
  return {found->date, std::nullopt, std::move(found->place)};
}

MediaInfo movie_info(const FileReader& reader) {
  VideoInfo info = video_info(reader);
  return {info.date, info.length, std::move(info.date_place)};
}

std::optional<double> movie_length(const FileReader& reader) {
  return video_info(reader).length;
}

constexpr auto PHOTOS = Category::photos;
constexpr auto VIDEOS = Category::videos;
constexpr auto MUSIC = Category::music;

// Other extensions that name the same contents, per family.
constexpr std::string_view JPEG_NAMES = ".jpeg .jpe .jfif .jfi .jif .mpo .jps";
constexpr std::string_view TIFF_NAMES =
    ".tiff .dng .cr2 .nef .nrw .arw .sr2 .srf .pef .srw .erf .kdc .dcr .iiq .3fr .mef .mos .gpr";
constexpr std::string_view HEIF_NAMES = ".avif .heic .heif .hif .avifs .heics .heifs";
constexpr std::string_view MOVIE_NAMES = ".mp4 .m4v .mov .qt .3gp .3g2 .3gpp .3gp2";
constexpr std::string_view MATROSKA_NAMES = ".mkv .webm .mk3d";
constexpr std::string_view TS_NAMES = ".mts .m2ts .m2t .ts .tod";
constexpr std::string_view MPEG_NAMES = ".mpeg .mpe .m1v .m2v .m2p .vob .mod";

// format, signature, category, extension, other extensions, info, length, damage
constexpr Format FORMATS[] = {
    {std::nullopt, apple_double, std::nullopt, "", "", nullptr, nullptr, nullptr},
    {FileFormat::jpeg, jpeg, PHOTOS, ".jpg", JPEG_NAMES, date_only<jpeg_date>, nullptr, jpeg_damage},
    {FileFormat::png, png, PHOTOS, ".png", ".apng", date_only<png_date>, nullptr, png_damage},
    {FileFormat::gif, gif, PHOTOS, ".gif", "", nullptr, nullptr, gif_damage},
    {FileFormat::tiff, tiff, PHOTOS, ".tif", TIFF_NAMES, date_only<tiff_file_date>, nullptr, nullptr},
    {FileFormat::tiff, orf, PHOTOS, ".orf", "", date_only<tiff_file_date>, nullptr, nullptr},
    {FileFormat::tiff, rw2, PHOTOS, ".rw2", ".rwl .raw", date_only<tiff_file_date>, nullptr, nullptr},
    {FileFormat::crw, crw, PHOTOS, ".crw", "", date_only<crw_date>, nullptr, nullptr},
    {FileFormat::raf, raf, PHOTOS, ".raf", "", date_only<raf_date>, nullptr, nullptr},
    {FileFormat::mrw, mrw, PHOTOS, ".mrw", "", date_only<mrw_date>, nullptr, nullptr},
    {FileFormat::x3f, x3f, PHOTOS, ".x3f", "", date_only<x3f_date>, nullptr, nullptr},
    {FileFormat::jxl, jxl, PHOTOS, ".jxl", "", date_only<jxl_date>, nullptr, nullptr},
    {std::nullopt, bmp, PHOTOS, ".bmp", ".dib", nullptr, nullptr, nullptr},
    {FileFormat::webp, webp, PHOTOS, ".webp", "", date_only<webp_date>, nullptr, riff_damage},
    {FileFormat::avi, avi, VIDEOS, ".avi", "", date_only<avi_date>, avi_length, riff_damage},
    {std::nullopt, wav, MUSIC, ".wav", "", nullptr, nullptr, nullptr},
    {FileFormat::avis, avis, PHOTOS, ".avif", HEIF_NAMES, date_only<avis_date>, nullptr, heif_damage},
    {FileFormat::heif, avif, PHOTOS, ".avif", HEIF_NAMES, date_only<heif_date>, nullptr, heif_damage},
    {FileFormat::heif, heic, PHOTOS, ".heic", HEIF_NAMES, date_only<heif_date>, nullptr, heif_damage},
    {FileFormat::cr3, cr3, PHOTOS, ".cr3", "", date_only<cr3_date>, nullptr, cr3_damage},
    {std::nullopt, m4a, MUSIC, ".m4a", ".m4b .m4p", nullptr, nullptr, nullptr},
    {FileFormat::mp4, mov, VIDEOS, ".mov", MOVIE_NAMES, movie_info, movie_length, movie_damage},
    {FileFormat::mp4, three_gp, VIDEOS, ".3gp", MOVIE_NAMES, movie_info, movie_length, movie_damage},
    {FileFormat::mp4, m4v, VIDEOS, ".m4v", MOVIE_NAMES, movie_info, movie_length, movie_damage},
    {FileFormat::mp4, other_ftyp, VIDEOS, ".mp4", MOVIE_NAMES, movie_info, movie_length, movie_damage},
    {FileFormat::mp4, old_quicktime, VIDEOS, ".mov", MOVIE_NAMES, movie_info, movie_length, movie_damage},
    {FileFormat::mkv, webm, VIDEOS, ".webm", MATROSKA_NAMES, nullptr, mkv_length, nullptr},
    {FileFormat::mkv, matroska, VIDEOS, ".mkv", MATROSKA_NAMES, nullptr, mkv_length, nullptr},
    {FileFormat::asf, asf, VIDEOS, ".wmv", ".asf", date_only<asf_date>, asf_length, nullptr},
    {FileFormat::dv, dv, VIDEOS, ".dv", ".dif", date_only<dv_date>, nullptr, nullptr},
    {std::nullopt, mpeg, VIDEOS, ".mpg", MPEG_NAMES, nullptr, nullptr, nullptr},
    {FileFormat::mts, mts, VIDEOS, ".mts", TS_NAMES, date_only<mts_date>, nullptr, nullptr},
    {FileFormat::mts, m2ts, VIDEOS, ".m2ts", TS_NAMES, date_only<mts_date>, nullptr, nullptr},
    {std::nullopt, flac, MUSIC, ".flac", "", nullptr, nullptr, nullptr},
    {std::nullopt, mp3, MUSIC, ".mp3", "", nullptr, nullptr, nullptr},
    {std::nullopt, ogg_theora, VIDEOS, ".ogv", "", nullptr, nullptr, nullptr},
    {std::nullopt, ogg, MUSIC, ".ogg", ".oga .opus", nullptr, nullptr, nullptr},
    {std::nullopt, aiff, MUSIC, ".aif", ".aiff .aifc", nullptr, nullptr, nullptr},
    {std::nullopt, pdf, Category::documents, ".pdf", "", nullptr, nullptr, nullptr},
};

// Whether `extension` (lower case) is one of the words of `list`.
bool listed(std::string_view list, std::string_view extension) {
  while (!list.empty()) {
    std::size_t space = list.find(' ');
    if (list.substr(0, space) == extension) return true;
    list = space == std::string_view::npos ? std::string_view() : list.substr(space + 1);
  }
  return false;
}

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
    sniffed.format = row.format;
    return sniffed;
  }
  return Sniffed{};
}

bool extension_names_contents(std::string_view file_name, const Sniffed& sniffed) {
  if (!sniffed.category || !sniffed.extension) return false;
  std::string extension = lower_ascii(extension_of(file_name));
  if (extension.empty()) return false;
  // Every row that gives this category and usual extension: a family shares its names.
  for (const Format& row : FORMATS)
    if (row.category == sniffed.category && row.extension == *sniffed.extension &&
        (extension == row.extension || listed(row.also, extension)))
      return true;
  return false;
}

std::string_view format_name(FileFormat format) {
  switch (format) {
    case FileFormat::jpeg: return "jpeg";
    case FileFormat::png: return "png";
    case FileFormat::gif: return "gif";
    case FileFormat::tiff: return "tiff";
    case FileFormat::crw: return "crw";
    case FileFormat::raf: return "raf";
    case FileFormat::mrw: return "mrw";
    case FileFormat::x3f: return "x3f";
    case FileFormat::jxl: return "jxl";
    case FileFormat::webp: return "webp";
    case FileFormat::heif: return "heif";
    case FileFormat::avis: return "avis";
    case FileFormat::cr3: return "cr3";
    case FileFormat::mp4: return "mp4";
    case FileFormat::avi: return "avi";
    case FileFormat::asf: return "asf";
    case FileFormat::mkv: return "mkv";
    case FileFormat::dv: return "dv";
    case FileFormat::mts: return "mts";
  }
  return "";
}

std::optional<FileFormat> format_named(std::string_view name) {
  for (const Format& row : FORMATS)
    if (row.format && format_name(*row.format) == name) return row.format;
  return std::nullopt;
}

namespace {

// The first row of this format (its readers are the family's), or null.
const Format* row_of(std::optional<FileFormat> format) {
  if (!format) return nullptr;
  for (const Format& row : FORMATS)
    if (row.format == format) return &row;
  return nullptr;
}

}  // namespace

MediaInfo media_info(const FileReader& file, std::optional<FileFormat> format) {
  const Format* row = row_of(format);
  if (!row || !row->info) return {};
  try {
    return row->info(file);
  } catch (const ReaderError&) {
    return {};
  } catch (const std::system_error&) {
    return {};  // the drive would not give the bytes: no date read
  }
}

std::optional<double> video_length(const FileReader& file, std::optional<FileFormat> format) {
  const Format* row = row_of(format);
  if (!row || !row->length) return std::nullopt;
  try {
    return row->length(file);
  } catch (const ReaderError&) {
    return std::nullopt;
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

std::optional<std::string> damage_check(const FileReader& file, std::optional<FileFormat> format) {
  const Format* row = row_of(format);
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
