// Unicode text services through utf8proc, the one Unicode library on every system, so that a
// name folds and composes alike wherever a Clean folder was filled: full case folding, NFC,
// character properties, and a readable form of byte strings that are not valid UTF-8 (names on
// old drives and Linux file systems). Stateless; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sortwell {

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// The code point that starts at byte `i`, with `i` moved past it; -1 for a byte that does not
// start a well-formed sequence (surrogates, overlong forms and cut sequences included), with
// `i` moved past that one byte.
std::int32_t next_code_point(std::string_view text, std::size_t& i);

// Where the character holding byte `i` of valid UTF-8 text starts.
std::size_t code_point_start(std::string_view text, std::size_t i);

// Unicode's White_Space property.
bool is_white_space(std::int32_t c);

// The value of a decimal digit of any script (Unicode category Nd): 0 to 9, or -1.
int decimal_digit_value(std::int32_t c);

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
