// Unicode text services through ICU: full case folding, NFC, and a readable form of byte
// strings that are not valid UTF-8 (names on old drives and Linux file systems).
// Stateless apart from ICU's own caches; safe on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sortwell {

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// `text` with every byte that is not part of a well-formed UTF-8 sequence written as "\xNN"
// (two upper-case hex digits). Valid text comes back unchanged.
std::string readable_utf8(std::string_view text);

// Unicode full case folding ("STRASSE" and "straße" both fold to "strasse"). Bytes that are
// not valid UTF-8 are first made readable, so the result is always valid UTF-8.
std::string fold_case(std::string_view text);

// Unicode normalisation form C; invalid UTF-8 is made readable first.
std::string to_nfc(std::string_view text);

// The columns a terminal gives the text: two for wide (East Asian) characters, none for
// combining marks, one for the rest. Invalid UTF-8 is made readable first.
std::size_t display_width(std::string_view text);

// The text cut to at most `width` columns by taking characters out of its middle, where
// "..." stands instead; unchanged when it fits.
std::string fit_middle(std::string_view text, std::size_t width);

}  // namespace sortwell
