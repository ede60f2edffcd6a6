#include "media/dates.h"

namespace sortwell {

std::optional<Date> plausible(std::optional<Date> value) { return value; }
std::optional<Date> text_date(std::optional<std::string_view> text) { return std::nullopt; }
std::optional<Date> filename_date(std::string_view name) { return std::nullopt; }

}  // namespace sortwell
