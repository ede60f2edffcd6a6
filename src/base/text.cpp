/*
 * Turns values into the text that reports, HTML pages, CSV cells and messages show. This covers
 * escaping and shown paths without the long-path prefix. It also builds error sentences from
 * libstdc++'s file-system wording and plain reasons, and gives byte sizes, durations and a
 * suggested drive size. Shown text goes through readable_utf8 so that names that are not valid
 * UTF-8 still read.
 */
#include "base/text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/errors.h"
#include "base/path_bytes.h"
#include "base/unicode.h"

namespace sortwell {

namespace {

// Drive sizes offered, in GB and ascending; suggest_drive takes the first one not below the need.
constexpr int DRIVE_SIZES_GB[] = {128,  256,   500,   1000,  2000,  3000,  4000,  5000,  6000,
                                  8000, 10000, 12000, 14000, 16000, 18000, 20000, 22000, 24000};
// The need is multiplied by this before a size is picked, leaving a quarter more room.
constexpr double ROOM_TO_GROW = 1.25;

// Inserts "," every three digits into the integer part of a plain decimal number text.
std::string group_digits(const std::string& digits) {
  // Only the digits before the point are grouped, and a leading minus is kept apart. A comma
  // follows each digit whose count of digits still to come before the point is a positive multiple
  // of three. For example, "-1234567.5" gives "-1,234,567.5".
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

}  // namespace

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#x27;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string url_path_escape(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  auto unreserved = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-' || c == '~';
  };
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // '/' stays so a path keeps its folders; every other byte outside the unreserved set becomes %
    // and its two hex digits, so "a b/é" gives "a%20b/%C3%A9".
    if (c == '/' || unreserved(byte)) {
      out += c;
    } else {
      out += '%';
      out += HEX[byte >> 4];
      out += HEX[byte & 0xF];
    }
  }
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that itself contains `from` is
  // not replaced again.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::string hex_text(const unsigned char* bytes, std::size_t length) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out(length * 2, '0');
  for (std::size_t i = 0; i < length; ++i) {
    out[2 * i] = DIGITS[bytes[i] >> 4];
    out[2 * i + 1] = DIGITS[bytes[i] & 15];
  }
  return out;
}

std::string without_long_prefix(std::string_view text) {
  // "\\?\UNC\server\share" returns to "\\server\share" and "\\?\C:\x" to "C:\x"; the UNC form is
  // tested first because it also starts with the shorter prefix.
  if (text.starts_with("\\\\?\\UNC\\")) return "\\\\" + std::string(text.substr(8));
  if (text.starts_with("\\\\?\\")) return std::string(text.substr(4));
  return std::string(text);
}

std::string shown_text(std::string_view text, Os os) {
  std::string out = without_long_prefix(text);
  // Windows takes "/" too, but shows and types "\": a path joined from both reads as one.
  if (os == Os::windows) std::replace(out.begin(), out.end(), '/', '\\');
  return readable_utf8(out);
}

std::string shown(const std::filesystem::path& path, Os os) {
  return shown_text(path_bytes(path), os);
}

std::string display_name(const std::filesystem::path& path) {
  return readable_utf8(path_bytes(path.filename()));
}

std::string describe(const std::exception& error) {
  std::string text = error.what();
  // libstdc++ words a file-system error "filesystem error: <what>: <system message> [<path>]".
  constexpr std::string_view FS_PREFIX = "filesystem error: ";
  // Only a filesystem_error has the library's prefix dropped; another error whose text starts with
  // the same words keeps it.
  if (dynamic_cast<const std::filesystem::filesystem_error*>(&error) && text.starts_with(FS_PREFIX))
    text.erase(0, FS_PREFIX.size());
  text = readable_utf8(text);
  // An error with no text is named by its kind, so a reason is never shown empty.
  if (text.empty()) {
    if (dynamic_cast<const RunAborted*>(&error)) return "RunAborted";
    if (dynamic_cast<const CopyMismatch*>(&error)) return "CopyMismatch";
    return "Error";
  }
  replace_all(text, "\\\\?\\UNC\\", "\\\\");
  replace_all(text, "\\\\?\\", "");
  return text;
}

std::string plain_reason(const std::error_code& code) {
  switch (static_cast<std::errc>(code.value())) {
    case std::errc::permission_denied:
    case std::errc::operation_not_permitted:
      return "no permission";
    case std::errc::no_such_file_or_directory:
      return "it is not there";
    case std::errc::no_space_on_device:
      return "the drive is full";
    case std::errc::read_only_file_system:
      return "the drive is read-only";
    case std::errc::io_error:
      return "the drive could not read or write it (input/output error)";
    case std::errc::filename_too_long:
      return "the name is too long for the drive";
    case std::errc::not_a_directory:
      return "a file stands where a folder should be";
    case std::errc::is_a_directory:
      return "it is a folder";
    case std::errc::file_exists:
      return "something of that name is already there";
    case std::errc::too_many_files_open:
    case std::errc::too_many_files_open_in_system:
      return "too many files are open";
    case std::errc::too_many_symbolic_link_levels:
      return "it is a link";
    case std::errc::illegal_byte_sequence:
      return "the name holds characters this system refuses";
    case std::errc::device_or_resource_busy:  // also Windows' sharing and lock violations
      return "another program is using it";
    default:
      break;
  }
  // Other codes fall back to the system's message, its first letter lowered so that it reads on
  // after ": ".
  std::string text = code.message();
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

namespace {

bool is_temporary(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  // Matched by prefix and ending alone, with no check of the digits between.
  return name.ends_with(".partial") &&
         (name.starts_with(".sortwell-") || name.starts_with(".review-"));
}

}  // namespace

std::string explain(const std::exception& error, const std::filesystem::path& subject) {
  const auto* fs_error = dynamic_cast<const std::filesystem::filesystem_error*>(&error);
  // Anything other than a filesystem_error carrying a code gets describe's wording.
  if (!fs_error || !fs_error->code()) return describe(error);
  // libstdc++ words it "filesystem error: <action>: <system message> [<path>] [<path>]".
  std::string action = fs_error->what();
  constexpr std::string_view FS_PREFIX = "filesystem error: ";
  if (action.starts_with(FS_PREFIX)) action.erase(0, FS_PREFIX.size());
  // From "filesystem error: cannot copy: No such file or directory [a] [b]" only "cannot copy" is
  // kept and then capitalised. With `subject` being a, the result is "Cannot copy: it is not there
  // (b).".
  action = action.substr(0, action.find(": "));
  if (!action.empty())
    action[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(action[0])));
  std::string sentence = action + ": " + plain_reason(fs_error->code());
  std::vector<std::string> places;
  for (const std::filesystem::path* path : {&fs_error->path1(), &fs_error->path2()}) {
    // The file the sentence is about is left out of the brackets, and an empty path2 adds nothing.
    if (path->empty() || *path == subject) continue;
    places.push_back(is_temporary(*path) ? "the temporary copy" : shown(*path));
  }
  if (!places.empty()) {
    sentence += " (";
    for (std::size_t i = 0; i < places.size(); ++i) sentence += (i ? ", " : "") + places[i];
    sentence += ")";
  }
  return sentence + ".";
}

std::string cell(std::string_view value) {
  if (value.empty()) return "";
  char first = value[0];
  // A value starting with one of these characters gets a leading apostrophe, so a spreadsheet
  // opening the CSV shows it as text rather than taking it as a formula.
  if (first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' ||
      first == '\r')
    return "'" + std::string(value);
  return std::string(value);
}

std::string thousands(std::uint64_t number) {
  return group_digits(std::to_string(number));
}

std::string size_text(std::uint64_t bytes) {
  static constexpr const char* UNITS[] = {"bytes", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  // Divides by 1024 until the value is under 1024, stopping at TB. So 1536 gives "1.5 KB", while
  // 1023 stays "1,023 bytes" with no decimal.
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
  if (!(seconds >= 60)) return "under a minute";  // also NaN and negatives
  // Whole minutes under an hour, hours and minutes under two days, then days and hours: 3700 gives
  // "1 h 1 min" and 200000 gives "2 days 7 h".
  auto whole = static_cast<std::uint64_t>(seconds);
  std::uint64_t minutes = whole / 60;
  if (minutes < 60) return std::to_string(minutes) + " min";
  std::uint64_t hours = minutes / 60;
  minutes %= 60;
  if (hours < 48) return std::to_string(hours) + " h " + std::to_string(minutes) + " min";
  return std::to_string(hours / 24) + " days " + std::to_string(hours % 24) + " h";
}

std::string suggest_drive(std::uint64_t needed) {
  // A need of 300 GB becomes 375 GB wanted, so "500 GB" is suggested. Past the table, the wanted
  // size is rounded up to whole TB, so 20 TB needed gives "25 TB".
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

}  // namespace sortwell
