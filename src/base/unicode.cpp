#include "base/unicode.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace sortwell {

bool is_valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string readable_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  std::string out;
  out.reserve(text.size() + 8);
  for (int32_t i = 0; i < length;) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c >= 0) {
      out.append(text.substr(start, i - start));
    } else {
      // Escape only the first byte of the bad sequence; the rest is looked at again.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", s[start]);
      out += escaped;
      i = start + 1;
    }
  }
  return out;
}

std::string fold_case(std::string_view text) {
  // Plain ASCII, nearly every file name, folds to its lower case; ICU folds the rest.
  if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  std::string valid = readable_utf8(text);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(valid);
  u.foldCase(U_FOLD_CASE_DEFAULT);
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string to_nfc(std::string_view text) {
  std::string valid = readable_utf8(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return valid;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(valid);
  icu::UnicodeString normal = nfc->normalize(u, status);
  if (U_FAILURE(status)) return valid;
  std::string out;
  normal.toUTF8String(out);
  return out;
}

namespace {

int columns_of(UChar32 c) {
  if (u_getCombiningClass(c) != 0 || u_charType(c) == U_NON_SPACING_MARK ||
      u_charType(c) == U_ENCLOSING_MARK || c == 0x200B)
    return 0;
  int east_asian = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
  return east_asian == U_EA_WIDE || east_asian == U_EA_FULLWIDTH ? 2 : 1;
}

// The characters of valid UTF-8 text with their columns.
struct Glyph {
  std::string_view bytes;
  int columns;
};
std::vector<Glyph> glyphs(std::string_view text) {
  std::vector<Glyph> out;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    out.push_back({text.substr(start, i - start), c < 0 ? 1 : columns_of(c)});
  }
  return out;
}

}  // namespace

std::size_t display_width(std::string_view text) {
  std::string valid = readable_utf8(text);
  std::size_t width = 0;
  for (const Glyph& g : glyphs(valid)) width += g.columns;
  return width;
}

std::string fit_middle(std::string_view text, std::size_t width) {
  std::string valid = readable_utf8(text);
  if (display_width(valid) <= width) return valid;
  constexpr std::string_view DOTS = "...";
  if (width <= DOTS.size()) return std::string(DOTS.substr(0, width));
  std::vector<Glyph> all = glyphs(valid);
  std::size_t room = width - DOTS.size();
  std::size_t head_room = room / 2, tail_room = room - head_room;
  std::string head, tail;
  std::size_t used = 0;
  for (const Glyph& g : all) {
    if (used + g.columns > head_room) break;
    head += g.bytes;
    used += g.columns;
  }
  used = 0;
  std::vector<std::string_view> tail_parts;
  for (auto g = all.rbegin(); g != all.rend(); ++g) {
    if (used + g->columns > tail_room) break;
    tail_parts.push_back(g->bytes);
    used += g->columns;
  }
  for (auto part = tail_parts.rbegin(); part != tail_parts.rend(); ++part) tail += *part;
  return head + std::string(DOTS) + tail;
}

}  // namespace sortwell
