/*
 * Small, stateless helpers for names, paths, display texts and hashing. Extensions are matched
 * against fixed lower-case lists, and display texts are built up from digit grouping and unit
 * steps. `fingerprint` streams a file once through OpenSSL's MD5 and SHA-256 and checks the file's
 * status on both sides of the read. `suggest_drive` rounds the needed bytes, plus growth room, up
 * to a catalogue drive size.
 */
#include "run/helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <typeinfo>
#include <vector>

#include "platform/unicode.h"
#include "run/errors.h"

namespace sortwell {

namespace {

// Entries are lower case with the leading dot, as `category` compares
// `lower_ascii(extension_of(name))`; only the last extension counts, so "photo.jpg.bak" is Other.
constexpr std::array<std::string_view, 15> PHOTOS = {
    ".arw", ".bmp", ".cr2", ".cr3", ".dng",  ".gif",  ".jpg", ".nef",
    ".png", ".tif", ".heic", ".heif", ".jpeg", ".tiff", ".webp"};
constexpr std::array<std::string_view, 11> VIDEOS = {".3gp", ".avi", ".m4v", ".mkv",
                                                     ".mov", ".mp4", ".mpg", ".mts",
                                                     ".wmv", ".m2ts", ".mpeg"};
constexpr std::array<std::string_view, 10> MUSIC = {".aac", ".aif", ".m4a",  ".mp3",  ".ogg",
                                                    ".wav", ".wma", ".aiff", ".flac", ".opus"};
constexpr std::array<std::string_view, 10> DOCUMENTS = {".csv", ".doc", ".pdf",  ".ppt",  ".rtf",
                                                        ".txt", ".xls", ".docx", ".pptx", ".xlsx"};
// Matched against the whole case-folded name, not the extension.
constexpr std::array<std::string_view, 3> HOUSEKEEPING = {".ds_store", "thumbs.db", "desktop.ini"};

// Ascending, in decimal GB; `suggest_drive` takes the first entry that fits.
constexpr std::array<int, 18> DRIVE_SIZES_GB = {128,   256,   500,   1000,  2000,  3000,
                                                4000,  5000,  6000,  8000,  10000, 12000,
                                                14000, 16000, 18000, 20000, 22000, 24000};
// Adds a quarter for growth: 400 GB needed asks for 500 GB.
constexpr double ROOM_TO_GROW = 1.25;

// Blocks at least this large have their MD5 computed on a second thread beside the SHA-256;
// below it, starting a thread costs more than it saves.
constexpr std::size_t PARALLEL_DIGEST_BYTES = 256 * 1024;

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view value) {
  for (auto member : set)
    if (member == value) return true;
  return false;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes just past the inserted text, so a replacement that contains `from` is not
  // scanned again.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Inserts "," every three digits into the integer part of a plain decimal number text.
std::string group_digits(const std::string& digits) {
  std::size_t end = digits.find('.');
  if (end == std::string::npos) end = digits.size();
  std::size_t begin = (!digits.empty() && digits[0] == '-') ? 1 : 0;
  std::string out = digits.substr(0, begin);
  for (std::size_t i = begin; i < end; ++i) {
    out += digits[i];
    std::size_t left = end - i - 1;
    if (left > 0 && left % 3 == 0) out += ',';
  }
  out += digits.substr(end);
  return out;
}

std::string hex(const unsigned char* bytes, unsigned length) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out(length * 2, '0');
  for (unsigned i = 0; i < length; ++i) {
    // High nibble first, so the byte 0xAB gives "ab".
    out[2 * i] = DIGITS[bytes[i] >> 4];
    out[2 * i + 1] = DIGITS[bytes[i] & 15];
  }
  return out;
}

struct DigestDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Digest = std::unique_ptr<EVP_MD_CTX, DigestDeleter>;

Digest new_digest(const EVP_MD* kind) {
  // Throws when the context cannot be made or started; the unique_ptr frees a made context either
  // way.
  Digest d(EVP_MD_CTX_new());
  if (!d || EVP_DigestInit_ex(d.get(), kind, nullptr) != 1)
    throw std::runtime_error("Cannot start a digest");
  return d;
}

struct stat stat_or_throw(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    throw std::filesystem::filesystem_error("Cannot read file status", path,
                                            std::error_code(errno, std::generic_category()));
  return st;
}

std::int64_t mtime_ns_of(const struct stat& st) {
#if defined(__APPLE__)
  // Seconds and nanoseconds are folded into one nanosecond count, so the change check in
  // `fingerprint` sees sub-second moves.
  return static_cast<std::int64_t>(st.st_mtimespec.tv_sec) * 1'000'000'000 +
         st.st_mtimespec.tv_nsec;
#else
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
#endif
}

}  // namespace

std::string extension_of(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // A name whose only dot leads, such as ".profile", has no extension; "a." gives ".".
  if (dot == std::string_view::npos || dot == 0) return "";
  return std::string(name.substr(dot));
}

std::string stem_of(std::string_view name) {
  return std::string(name.substr(0, name.size() - extension_of(name).size()));
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string category(const std::filesystem::path& path) {
  std::string ext = lower_ascii(extension_of(path.filename().string()));
  if (contains(PHOTOS, ext)) return "Photos";
  if (contains(VIDEOS, ext)) return "Videos";
  if (contains(MUSIC, ext)) return "Music";
  if (contains(DOCUMENTS, ext)) return "Documents";
  return "Other";
}

std::string long_path_text(std::string_view text, Os os) {
  if (os != Os::windows) return std::string(text);
  // A path that already has the prefix is kept; "\\server\share" becomes "\\?\UNC\server\share",
  // and any other path just gets "\\?\" in front.
  if (text.starts_with("\\\\?\\")) return std::string(text);
  if (text.starts_with("\\\\")) return "\\\\?\\UNC\\" + std::string(text.substr(2));
  return "\\\\?\\" + std::string(text);
}

std::filesystem::path long_path(const std::filesystem::path& path, Os os) {
  if (os != Os::windows) return path;
  return std::filesystem::path(long_path_text(path.string(), os));
}

std::string shown_text(std::string_view text, Os os) {
  std::string out;
  // The 8-character "\\?\UNC\" becomes "\\", so "\\?\UNC\server\share" shows as "\\server\share";
  // the 4-character "\\?\" is simply dropped.
  if (text.starts_with("\\\\?\\UNC\\"))
    out = "\\\\" + std::string(text.substr(8));
  else if (text.starts_with("\\\\?\\"))
    out = std::string(text.substr(4));
  else
    out = std::string(text);
  return readable_utf8(out);
}

std::string shown(const std::filesystem::path& path, Os os) {
  return shown_text(path.native(), os);
}

std::string display_name(const std::filesystem::path& path) {
  return readable_utf8(path.filename().native());
}

std::string describe(const std::exception& error) {
  std::string text = error.what();
  // libstdc++ words a file-system error "filesystem error: <what>: <system message> [<path>]".
  constexpr std::string_view FS_PREFIX = "filesystem error: ";
  // The prefix is stripped only from filesystem_error messages that carry it; other messages are
  // kept whole.
  if (dynamic_cast<const std::filesystem::filesystem_error*>(&error) && text.starts_with(FS_PREFIX))
    text.erase(0, FS_PREFIX.size());
  text = readable_utf8(text);
  // The check comes after `readable_utf8`, so it tests the text that would be shown.
  if (text.empty()) {
    if (dynamic_cast<const RunAborted*>(&error)) return "RunAborted";
    if (dynamic_cast<const CopyMismatch*>(&error)) return "CopyMismatch";
    return "Error";
  }
  // The UNC form is replaced first; otherwise the plain "\\?\" rule would leave "UNC\" behind.
  replace_all(text, "\\\\?\\UNC\\", "\\\\");
  replace_all(text, "\\\\?\\", "");
  return text;
}

std::string cell(std::string_view value) {
  if (value.empty()) return "";
  char first = value[0];
  // These leading characters can make a spreadsheet read the cell as a formula; the apostrophe
  // keeps it as text.
  if (first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' ||
      first == '\r')
    return "'" + std::string(value);
  return std::string(value);
}

std::string thousands(std::uint64_t number) { return group_digits(std::to_string(number)); }

std::string size_text(std::uint64_t bytes) {
  static constexpr const char* UNITS[] = {"bytes", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  // The division stops at TB, so larger sizes stay in TB: 1536 gives "1.5 KB", and below 1024 the
  // exact count is shown, as in "1,023 bytes".
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  if (unit == 0) return thousands(bytes) + " bytes";
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", value);
  return group_digits(text) + " " + UNITS[unit];
}

std::string duration_text(double seconds) {
  // The negated test also sends NaN here, since every comparison with NaN is false.
  if (!(seconds >= 60)) return "under a minute";  // also NaN and negatives
  // Whole minutes, truncated: 11100 s is 185 min, which gives "3 h 5 min"; 172800 s is 48 h, which
  // gives "2 days 0 h".
  auto whole = static_cast<std::uint64_t>(seconds);
  std::uint64_t minutes = whole / 60;
  if (minutes < 60) return std::to_string(minutes) + " min";
  std::uint64_t hours = minutes / 60;
  minutes %= 60;
  if (hours < 48) return std::to_string(hours) + " h " + std::to_string(minutes) + " min";
  return std::to_string(hours / 24) + " days " + std::to_string(hours % 24) + " h";
}

Fingerprint fingerprint(const std::filesystem::path& path) {
  // This status is taken before opening, to be compared with the one taken after the read.
  struct stat before = stat_or_throw(path);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw std::filesystem::filesystem_error("Cannot open file", path,
                                            std::error_code(errno, std::generic_category()));
  // Closes the descriptor on every exit, thrown errors included.
  std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
#if defined(__linux__)
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  Digest sha = new_digest(EVP_sha256());
  Digest md5 = new_digest(EVP_md5());
  // One block buffer per thread, kept between files: a fresh 4 MiB buffer per file would cost
  // more than hashing a small file.
  thread_local std::vector<unsigned char> block(CHUNK_SIZE);
  for (;;) {
    ssize_t n = ::read(fd, block.data(), block.size());
    if (n == 0) break;
    if (n < 0) {
      // A read interrupted by a signal is retried rather than reported.
      if (errno == EINTR) continue;
      throw std::filesystem::filesystem_error("Cannot read file", path,
                                              std::error_code(errno, std::generic_category()));
    }
    auto size = static_cast<std::size_t>(n);
    if (size < PARALLEL_DIGEST_BYTES) {
      EVP_DigestUpdate(sha.get(), block.data(), size);
      EVP_DigestUpdate(md5.get(), block.data(), size);
    } else {
      // Large blocks: the two digests of the same bytes on two cores at once.
      // `block` is thread-local: the other thread is handed its address, not its name.
      const unsigned char* data = block.data();
      EVP_MD_CTX* md5_context = md5.get();
      // The lambda captures copies of the pointers and the size, not the thread-local `block`. The
      // join must come before the next `read` overwrites the block and before the MD5 context is
      // touched again.
      std::thread second([=] { EVP_DigestUpdate(md5_context, data, size); });
      EVP_DigestUpdate(sha.get(), data, size);
      second.join();
    }
  }
  struct stat after = stat_or_throw(path);
  // A size or modification time that moved means the digests may mix two versions, so no
  // fingerprint is returned.
  if (after.st_size != before.st_size || mtime_ns_of(after) != mtime_ns_of(before))
    throw std::runtime_error("File changed while it was being read");
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  Fingerprint result;
  // The size comes from the after-status, which the check just matched with the before-status.
  result.size = static_cast<std::uint64_t>(after.st_size);
  // `length` is set by each call: 16 bytes for MD5 and 32 for SHA-256, which give 32 and 64 hex
  // digits.
  EVP_DigestFinal_ex(md5.get(), out, &length);
  result.md5 = hex(out, length);
  EVP_DigestFinal_ex(sha.get(), out, &length);
  result.sha256 = hex(out, length);
  return result;
}

bool is_housekeeping(std::string_view name) {
  if (contains(HOUSEKEEPING, fold_case(name))) return true;
  return name.starts_with("._") || name.starts_with(COPY_PREFIX) ||
         name.starts_with(REVIEW_PREFIX);
}

std::uint64_t file_size(const std::filesystem::path& path) {
  std::error_code error;
  // An error is returned as 0, the same as an empty file.
  FileStatus st = link_status(path, error);
  return error ? 0 : st.size;
}

std::string suggest_drive(std::uint64_t needed) {
  // 3 TB needed gives 3750 GB wanted, which picks the 4000 entry and gives "4 TB". Beyond 24000
  // the size is rounded up to whole TB: 30 TB needed gives 37500 GB wanted and "38 TB".
  double wanted = static_cast<double>(needed) * ROOM_TO_GROW / 1e9;
  double size = 0;
  bool found = false;
  for (int entry : DRIVE_SIZES_GB) {
    if (entry >= wanted) {
      size = entry;
      found = true;
      break;
    }
  }
  if (!found) size = std::ceil(wanted / 1000) * 1000;
  auto whole = static_cast<std::uint64_t>(size);
  if (whole >= 1000) return std::to_string(whole / 1000) + " TB";
  return std::to_string(whole) + " GB";
}

std::string uuid_hex() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("No random numbers available");
  // Fixes the version nibble and variant bits while the other bits stay random.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return hex(bytes, sizeof bytes);
}

double monotonic_seconds() {
  using namespace std::chrono;
  // The steady clock's epoch is unspecified, so only differences between two readings mean
  // anything.
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace sortwell
