// The pure conversions under the Windows side of the platform layer, built and tested on every
// system: names between Windows' UTF-16 and the bytes we store (WTF-8), and times between
// Windows' FILETIME ticks and nanoseconds since 1970. Stateless; safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sortwell {

// UTF-16 as UTF-8, where a surrogate without its partner is written as the three bytes UTF-8
// would give its number (WTF-8). Different UTF-16 texts never give the same bytes.
std::string wtf8_of_utf16(std::u16string_view text);

// The inverse of wtf8_of_utf16. A byte that does not fit (bytes written on another system)
// becomes the lone surrogate U+DC00 plus the byte, so such names stay apart from each other
// and from every valid name.
std::u16string utf16_of_wtf8(std::string_view bytes);

// FILETIME counts 100-nanosecond ticks since 1601-01-01 UTC.
constexpr std::int64_t WINDOWS_EPOCH_TICKS = 116'444'736'000'000'000;
constexpr std::int64_t windows_time_to_ns(std::int64_t ticks) {
  return (ticks - WINDOWS_EPOCH_TICKS) * 100;
}
// Rounded down to a whole tick, so that times before 1970 round the same way as after.
constexpr std::int64_t ns_to_windows_time(std::int64_t ns) {
  std::int64_t ticks = ns / 100;
  if (ns % 100 < 0) --ticks;
  return ticks + WINDOWS_EPOCH_TICKS;
}

}  // namespace sortwell
