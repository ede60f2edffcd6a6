// What the sorting rules (sorting.cpp) and the editing-app search (editing_apps.cpp) share: a
// table lookup, and a reader's errors turned into "not recognised". Called only by those files.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

#include "media/file_reader.h"

namespace sortwell {

template <std::size_t N>
bool is_one_of(std::string_view value, const std::array<std::string_view, N>& set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

// Runs `function` on the reader; the empty text when the bytes are not what they claim or the
// drive will not give them.
template <typename F>
std::string never_failing(const FileReader& reader, F function) {
  try {
    return function(reader);
  } catch (const ReaderError&) {
    return "";
  } catch (const std::system_error&) {
    return "";
  }
}

}  // namespace sortwell
