// The window's help table: one entry per help button, each with the title and the text of the
// information box that the button opens. Plain constant data, read on the window's thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace sortwell {

// The face of every help button.
inline constexpr const char* INFO_ICON =
#if defined(__APPLE__)
    "\u24D8";
#else
    "i";
#endif

struct HelpEntry {
  std::string_view name;  // the button's entry: "source", "destination", "dry", ...
  std::string_view title;
  std::string text;  // paragraphs separated by one empty line
};

// The entries in table order: source, destination, dry, reread, archives, start, health, similar,
// backup.
std::span<const HelpEntry> help_entries();

// The entry named `name`; std::out_of_range for a name not in the table.
const HelpEntry& help_entry(std::string_view name);

}  // namespace sortwell
