// Dates from text: the plausibility rule every date must pass, date texts as files write them,
// and dates in file names.
#pragma once

#include <optional>
#include <string_view>

#include "media/date.h"

namespace sortwell {

// No date before this year is ever used.
constexpr int EARLIEST_YEAR = 1990;

std::optional<Date> plausible(std::optional<Date> value);
std::optional<Date> text_date(std::optional<std::string_view> text);
std::optional<Date> filename_date(std::string_view name);

}  // namespace sortwell
