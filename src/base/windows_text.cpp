/*
 * Converts names between UTF-16 and WTF-8 by hand. On the way out, surrogate pairs join into one
 * code point and a lone surrogate keeps its three-byte form. On the way back, any byte that starts
 * no accepted sequence becomes a surrogate based on U+DC00, so every byte string decodes to some
 * UTF-16.
 */
#include "base/windows_text.h"

namespace sortwell {

namespace {

// Encodes `c` in one to four bytes chosen by its range. A surrogate number comes out as three
// bytes, which strict UTF-8 forbids but WTF-8 keeps. For example, U+00E9 gives 0xC3 0xA9.
void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_high(std::uint32_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool is_low(std::uint32_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

}  // namespace

std::string wtf8_of_utf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    if (is_high(c) && i + 1 < text.size() && is_low(text[i + 1])) {
      // Joins the pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    append_utf8(out, c);
  }
  return out;
}

std::u16string utf16_of_wtf8(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const auto continues = [&](std::size_t i) {
    return i < bytes.size() && (byte(i) & 0xC0) == 0x80;
  };
  for (std::size_t i = 0; i < bytes.size();) {
    std::uint32_t b = byte(i);
    std::uint32_t c = 0;
    std::size_t length = 0;
    if (b < 0x80) {
      c = b, length = 1;
    } else if (b >= 0xC2 && b <= 0xDF && continues(i + 1)) {
      c = ((b & 0x1F) << 6) | (byte(i + 1) & 0x3F), length = 2;
    } else if (b >= 0xE0 && b <= 0xEF && continues(i + 1) && continues(i + 2)) {
      c = ((b & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F), length = 3;
      if (c < 0x800) length = 0;  // overlong
    } else if (b >= 0xF0 && b <= 0xF4 && continues(i + 1) && continues(i + 2) && continues(i + 3)) {
      c = ((b & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) | ((byte(i + 2) & 0x3F) << 6) |
          (byte(i + 3) & 0x3F);
      // A four-byte form is kept only for U+10000 to U+10FFFF, which rejects overlong forms and
      // numbers beyond Unicode.
      length = c >= 0x10000 && c <= 0x10FFFF ? 4 : 0;
    }
    // A surrogate pair written as two three-byte sequences is not WTF-8: wtf8_of_utf16 joins
    // pairs, so only a lone surrogate may stand as three bytes.
    if (length == 3 && is_high(c) && i + 4 < bytes.size() && byte(i + 3) == 0xED &&
        (byte(i + 4) & 0xF0) == 0xB0)
      length = 0;
    // A byte that fits no accepted sequence becomes U+DC00 plus its value (0xFF gives U+DCFF), and
    // decoding resumes at the very next byte.
    if (length == 0) {
      out += static_cast<char16_t>(0xDC00 + b);
      ++i;
      continue;
    }
    // Splits back into a pair: 0x1F600 gives D83D DE00.
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += length;
  }
  return out;
}

}  // namespace sortwell
