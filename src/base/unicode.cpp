#include "base/unicode.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace sortwell {

std::int32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto* s = reinterpret_cast<const utf8proc_uint8_t*>(text.data()) + i;
  utf8proc_int32_t c = -1;
  utf8proc_ssize_t length = utf8proc_iterate(s, static_cast<utf8proc_ssize_t>(text.size() - i), &c);
  if (length <= 0 || c < 0) {
    ++i;
    return -1;
  }
  i += static_cast<std::size_t>(length);
  return c;
}

std::size_t code_point_start(std::string_view text, std::size_t i) {
  while (i > 0 && i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    if (next_code_point(text, i) < 0) return false;
  }
  return true;
}

std::string readable_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    if (next_code_point(text, i) >= 0) {
      out.append(text.substr(start, i - start));
    } else {
      // Only the first byte of a bad sequence is escaped; the rest is looked at again.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(text[start]));
      out += escaped;
    }
  }
  return out;
}

namespace {

std::string mapped(std::string_view valid, int options) {
  utf8proc_uint8_t* out = nullptr;
  utf8proc_ssize_t length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(valid.data()),
                                         static_cast<utf8proc_ssize_t>(valid.size()), &out,
                                         static_cast<utf8proc_option_t>(options));
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(out, &std::free);
  // Fails only on invalid input (made readable before) or when memory runs out.
  if (length < 0) return std::string(valid);
  return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length));
}

}  // namespace

std::string fold_case(std::string_view text) {
  // Plain ASCII, nearly every file name, folds to its lower case without the library.
  if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  // Full folding, without normalising: "ß" becomes "ss", a decomposed "é" stays decomposed.
  return mapped(readable_utf8(text), UTF8PROC_CASEFOLD);
}

std::string to_nfc(std::string_view text) {
  return mapped(readable_utf8(text), UTF8PROC_STABLE | UTF8PROC_COMPOSE);
}

bool is_white_space(std::int32_t c) {
  if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
  utf8proc_category_t kind = utf8proc_category(c);
  return kind == UTF8PROC_CATEGORY_ZS || kind == UTF8PROC_CATEGORY_ZL ||
         kind == UTF8PROC_CATEGORY_ZP;
}

int decimal_digit_value(std::int32_t c) {
  if (c < 0 || utf8proc_category(c) != UTF8PROC_CATEGORY_ND) return -1;
  // Unicode encodes decimal digits only in runs of ten, 0 to 9 in order, so a digit's value is
  // how far it stands into its run (runs may follow one another directly).
  int before = 0;
  while (c - before - 1 >= 0 && utf8proc_category(c - before - 1) == UTF8PROC_CATEGORY_ND) ++before;
  return before % 10;
}

namespace {

int columns_of(std::int32_t c) {
  const utf8proc_property_t* property = utf8proc_get_property(c);
  if (property->combining_class != 0 || property->category == UTF8PROC_CATEGORY_MN ||
      property->category == UTF8PROC_CATEGORY_ME || c == 0x200B)
    return 0;
  // Unassigned code points in the ideograph blocks are wide already (East Asian Width's
  // default for them), so text from a newer Unicode lines up the same.
  if (property->category == UTF8PROC_CATEGORY_CN &&
      ((c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
       (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FFFD) ||
       (c >= 0x30000 && c <= 0x3FFFD)))
    return 2;
  return property->charwidth == 2 ? 2 : 1;
}

// The characters of valid UTF-8 text with their columns.
struct Glyph {
  std::string_view bytes;
  int columns;
};
std::vector<Glyph> glyphs(std::string_view text) {
  std::vector<Glyph> out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    std::int32_t c = next_code_point(text, i);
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
