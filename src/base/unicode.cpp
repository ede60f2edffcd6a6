#include "base/unicode.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdio>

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

}  // namespace sortwell
