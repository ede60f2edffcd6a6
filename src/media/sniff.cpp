#include "media/sniff.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

namespace sortwell {

std::string read_head(const std::filesystem::path& path, std::size_t length) {
  // Plain open and read: a buffered stream would also ask for the file's status, once per file
  // of the run.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw std::filesystem::filesystem_error("Cannot open file", path,
                                            std::error_code(errno, std::generic_category()));
  std::string head(length, '\0');
  std::size_t got = 0;
  while (got < length) {
    ssize_t n = ::read(fd, head.data() + got, length - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      throw std::filesystem::filesystem_error("Cannot read file", path,
                                              std::error_code(error, std::generic_category()));
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  head.resize(got);
  return head;
}

namespace {

// The bytes at `offset` equal `expected`; a head too short for them does not match.
bool has(std::string_view head, std::size_t offset, std::string_view expected) {
  return head.size() >= offset && head.size() - offset >= expected.size() &&
         head.substr(offset, expected.size()) == expected;
}

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& table, std::string_view value) {
  return std::find(table.begin(), table.end(), value) != table.end();
}

Sniffed result(const char* kind, const char* extension, std::optional<std::string> format = {}) {
  return Sniffed{kind, extension, std::move(format)};
}

// ISO/IEC 14496-12 "ftyp": the major brand is the four bytes after the box type. Compatible
// brands are never looked at.
Sniffed from_brand(std::string_view head) {
  if (head.size() < 12) return result("Videos", ".mp4", "mp4");
  std::string_view brand = head.substr(8, 4);
  if (one_of(PHOTO_BRANDS, brand))
    return result("Photos", brand.starts_with("avi") ? ".avif" : ".heic", "heif");
  if (brand == "crx ") return result("Photos", ".cr3", "cr3");
  if (one_of(AUDIO_BRANDS, brand)) return result("Music", ".m4a");
  if (brand == "qt  ") return result("Videos", ".mov", "mp4");
  if (brand.starts_with("3g")) return result("Videos", ".3gp", "mp4");
  if (brand == "M4V ") return result("Videos", ".m4v", "mp4");
  return result("Videos", ".mp4", "mp4");
}

bool byte_at(std::string_view head, std::size_t offset, unsigned char value) {
  return head.size() > offset && static_cast<unsigned char>(head[offset]) == value;
}

}  // namespace

Sniffed sniff(std::string_view head, std::uint64_t size) {
  using namespace std::string_view_literals;
  if (has(head, 0, "\x00\x05\x16\x07"sv)) return Sniffed{"AppleDouble", "", std::nullopt};
  if (has(head, 0, "\xFF\xD8\xFF")) return result("Photos", ".jpg", "jpeg");
  if (has(head, 0, "\x89PNG\r\n\x1A\n")) return result("Photos", ".png", "png");
  if (has(head, 0, "GIF87a") || has(head, 0, "GIF89a")) return result("Photos", ".gif", "gif");
  if (has(head, 0, "II\x2A\x00"sv) || has(head, 0, "MM\x00\x2A"sv))
    return result("Photos", ".tif", "tiff");
  // BITMAPFILEHEADER: "BM", then bfSize (32-bit little-endian), the whole file's size.
  if (has(head, 0, "BM") && head.size() >= 6) {
    std::uint32_t stored = 0;
    for (int i = 5; i >= 2; --i) stored = (stored << 8) | static_cast<unsigned char>(head[i]);
    if (stored == size) return result("Photos", ".bmp");
  }
  // RIFF: "RIFF", the chunk size, then the form type. An unknown form falls through.
  if (has(head, 0, "RIFF")) {
    if (has(head, 8, "WEBP")) return result("Photos", ".webp", "webp");
    if (has(head, 8, "AVI ")) return result("Videos", ".avi", "avi");
    if (has(head, 8, "WAVE")) return result("Music", ".wav");
  }
  if (has(head, 4, "ftyp")) return from_brand(head);
  if (head.size() >= 8 && one_of(OLD_QUICKTIME, head.substr(4, 4)))
    return result("Videos", ".mov", "mp4");
  if (has(head, 0, "\x1A\x45\xDF\xA3")) return result("Videos", ".mkv", "mkv");
  if (has(head, 0, ASF_HEADER)) return result("Videos", ".wmv", "asf");
  if (has(head, 0, "\x00\x00\x01\xBA"sv) || has(head, 0, "\x00\x00\x01\xB3"sv))
    return result("Videos", ".mpg");
  // MPEG-2 transport stream: a 0x47 sync byte every 188 bytes; M2TS puts a 4-byte time code
  // before each packet (192 bytes).
  if (byte_at(head, 0, 0x47) && byte_at(head, 188, 0x47) && byte_at(head, 376, 0x47))
    return result("Videos", ".mts");
  if (byte_at(head, 4, 0x47) && byte_at(head, 196, 0x47) && byte_at(head, 388, 0x47))
    return result("Videos", ".m2ts");
  if (has(head, 0, "fLaC")) return result("Music", ".flac");
  if (has(head, 0, "ID3")) return result("Music", ".mp3");
  if (has(head, 0, "OggS")) return result("Music", ".ogg");
  if (has(head, 0, "FORM") && (has(head, 8, "AIFF") || has(head, 8, "AIFC")))
    return result("Music", ".aif");
  if (has(head, 0, "%PDF-")) return result("Documents", ".pdf");
  return Sniffed{};
}

}  // namespace sortwell
