// Small helpers every job uses: a file's category by extension, the long and shown forms of a
// path, an error's text for people, the spreadsheet guard for report cells, size and duration
// texts, a file's fingerprint, the OS clutter test, the backup drive to suggest. Everything a
// report, a log line or the index shows passes through `shown`, `describe`, `cell`, `size_text`
// or `duration_text`, so their exact output is part of the program's look.
// Stateless; called on the job's worker thread.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace sortwell {

// Block size of every read that feeds a digest.
constexpr std::size_t CHUNK_SIZE = 4 * 1024 * 1024;

// Prefixes of the program's own unfinished copies.
inline constexpr std::string_view COPY_PREFIX = ".sortwell-";
inline constexpr std::string_view REVIEW_PREFIX = ".review-";
inline constexpr std::string_view PARTIAL_SUFFIX = ".partial";

// (size, MD5 as 32 lower-case hex digits, SHA-256 as 64). Equal only when all three are.
struct Fingerprint {
  std::uint64_t size = 0;
  std::string md5;
  std::string sha256;
  bool operator==(const Fingerprint&) const = default;
};

// The part of a file name from its last dot on; "" when the only dot is the first character or
// there is none; "." for a name ending in a dot. Case is kept.
std::string extension_of(std::string_view name);
// The name without `extension_of` it.
std::string stem_of(std::string_view name);
// ASCII lower case (the extension rules lower-case only; they never fold).
std::string lower_ascii(std::string_view text);

// "Photos", "Videos", "Music", "Documents" or "Other", by the extension of the path's name.
std::string category(const std::filesystem::path& path);

// On Windows, the "\\?\" or "\\?\UNC\" form that long paths need; elsewhere unchanged.
std::string long_path_text(std::string_view text, Os os = CURRENT_OS);
std::filesystem::path long_path(const std::filesystem::path& path, Os os = CURRENT_OS);

// The reverse of `long_path`, as a person would type the path. Bytes that are not UTF-8 are
// shown escaped as "\xNN".
std::string shown_text(std::string_view text, Os os = CURRENT_OS);
std::string shown(const std::filesystem::path& path, Os os = CURRENT_OS);

// The path's file name as text, with bytes that are not UTF-8 escaped as "\xNN".
std::string display_name(const std::filesystem::path& path);

// An error's message for the user; its kind's name when the message is empty. Long-path
// prefixes are removed wherever they stand.
std::string describe(const std::exception& error);

// The value guarded for spreadsheets: a leading "=", "+", "-", "@", tab or carriage return
// gets an apostrophe in front.
std::string cell(std::string_view value);

// Thousands separated by ",": 1234567 gives "1,234,567".
std::string thousands(std::uint64_t number);

// "1,023 bytes", "1.0 KB", "1,500.0 TB": units of 1024.
std::string size_text(std::uint64_t bytes);

// "under a minute", "59 min", "3 h 5 min", "2 days 0 h".
std::string duration_text(double seconds);

// Reads the file once in CHUNK_SIZE blocks, feeding MD5 and SHA-256 from the same block.
// Throws the file system's errors, and std::runtime_error("File changed while it was being
// read") when size or modification time moved during the read.
Fingerprint fingerprint(const std::filesystem::path& path);

// Thumbs.db and its kin, Mac "._" files, and the program's own unfinished copies.
bool is_housekeeping(std::string_view name);

// Size of the path itself (links not followed); 0 on any error.
std::uint64_t file_size(const std::filesystem::path& path);

// The backup drive size to buy for `needed` bytes, in drive makers' decimal units: "500 GB".
std::string suggest_drive(std::uint64_t needed);

// 32 lower-case hex digits of a fresh random UUID (version 4).
std::string uuid_hex();

// Seconds on a monotonic clock.
double monotonic_seconds();

}  // namespace sortwell
