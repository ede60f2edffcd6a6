// Dates as the media tests compare them: the text the reports write, or "absent".
#pragma once

#include <optional>
#include <string>

#include "media/date.h"
#include "media/file_reader.h"

namespace sortwell::testing {

inline std::string shown(const std::optional<Date>& date) {
  return date ? format_date(*date) : "absent";
}
inline std::string shown(const std::optional<FoundDate>& found) {
  return found ? format_date(found->date) : "absent";
}

// A reader's date without its place.
inline std::optional<Date> date_only(const std::optional<FoundDate>& found) {
  if (!found) return std::nullopt;
  return found->date;
}

// The date `reader_function` finds in `bytes`, as text.
template <typename Reader>
std::string date_of(Reader reader_function, const std::string& bytes) {
  FileReader reader(bytes);
  return shown(reader_function(reader));
}

}  // namespace sortwell::testing
