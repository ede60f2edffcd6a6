// The texts people read: paths as they would type them, an error's message, the spreadsheet
// guard for report cells, counts, sizes and durations, and the drive size to buy. Everything a
// report, a log line or the index shows passes through here, so the exact output is part of the
// program's look. Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/os.h"

namespace sortwell {

// A path's text as a person would type it: the Windows long-path prefixes "\\?\" and
// "\\?\UNC\" taken off and, on Windows, every "/" given as "\"; bytes that are not UTF-8
// escaped as "\xNN".
std::string shown_text(std::string_view text, Os os = CURRENT_OS);
// The text of a path without its Windows long-path prefix ("\\?\C:\a" is "C:\a", "\\?\UNC\s\a"
// is "\\s\a"), its bytes as they are.
std::string without_long_prefix(std::string_view text);
std::string shown(const std::filesystem::path& path, Os os = CURRENT_OS);

// The path's file name as text, with bytes that are not UTF-8 escaped as "\xNN".
std::string display_name(const std::filesystem::path& path);

// An error's message for the user; its kind's name when the message is empty. Long-path
// prefixes are removed wherever they stand.
std::string describe(const std::exception& error);

// An error as a sentence for a report row or a refusal: a file-system error's action and, in
// plain words, why ("Cannot open file: no permission."), with the path it names unless that is
// `subject` (the file the row is about) or one of our temporary copies ("the temporary copy").
// Other errors as `describe` gives them.
std::string explain(const std::exception& error, const std::filesystem::path& subject = {});

// Why a system call failed, in plain words ("no permission", "the drive is full").
std::string plain_reason(const std::error_code& code);

// The value guarded for spreadsheets: a leading "=", "+", "-", "@", tab or carriage return
// gets an apostrophe in front.
std::string cell(std::string_view value);

// Thousands separated by ",": 1234567 gives "1,234,567".
std::string thousands(std::uint64_t number);

// "1,023 bytes", "1.0 KB", "1,500.0 TB": units of 1024.
std::string size_text(std::uint64_t bytes);

// "under a minute", "59 min", "3 h 5 min", "2 days 0 h".
std::string duration_text(double seconds);

// The backup drive size to buy for `needed` bytes, in drive makers' decimal units: "500 GB".
std::string suggest_drive(std::uint64_t needed);

// Lower-case hex digits of the bytes.
std::string hex_text(const unsigned char* bytes, std::size_t length);

// `text` with every `from` replaced by `to`.
void replace_all(std::string& text, std::string_view from, std::string_view to);

// The text for an HTML page: "&", "<", ">", '"' and "'" as character references, so that outside
// text (file and folder names) shows as text wherever it stands, in an element or an attribute.
std::string html_escape(std::string_view text);

// The text for the path of a URL: every byte but the unreserved characters and "/"
// percent-encoded, from its bytes ("a b/c#1.jpg" gives "a%20b/c%231.jpg").
std::string url_path_escape(std::string_view text);

}  // namespace sortwell
