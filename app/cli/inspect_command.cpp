// `sortwell inspect FILE... [--json] [--clean CLEAN]`.
#include <filesystem>
#include <optional>

#include "base/path_bytes.h"
#include "base/text.h"
#include "commands.h"
#include "run/inspect.h"

namespace sortwell::cli {

namespace fs = std::filesystem;

// Runs on this thread without run_in_terminal, so there is no stop handling or progress line. The
// exit status depends only on whether any file or entry was unreadable.
int inspect_command(const std::vector<std::string>& args) {
  Words words = parse(args, "inspect");
  if (words.problem) return refuse(*words.problem);
  if (words.folders.empty()) return refuse("inspect takes one or more files.");
  std::optional<std::string> clean_text = words.value("--clean");
  std::optional<fs::path> clean;
  try {
    if (clean_text) clean = resolved(*clean_text);
  } catch (const std::exception& error) {
    return refuse(cannot_start_text(error));
  }
  // Kept in an optional so that building it can sit in a try of its own while it is used after
  // that try. Only CleanUnreadable becomes a refusal here.
  std::optional<Inspector> inspector;
  try {
    inspector.emplace(clean);
  } catch (const CleanUnreadable& error) {
    return refuse(error.what());
  }
  bool json = words.has("--json");
  bool unreadable = false;
  for (const auto& file : words.folders) {
    // An archive a copy run reads as a folder: each of its entries.
    std::vector<Inspection> inspections = inspector->inspect_archive(path_of_bytes(file));
    // An empty list means the file is not read as an archive, so it is inspected as one file.
    if (inspections.empty()) inspections.push_back(inspector->inspect(path_of_bytes(file)));
    for (const Inspection& inspection : inspections) {
      // One unreadable file or entry is enough for exit 3, and the others are still printed.
      unreadable = unreadable || inspection.error.has_value();
      if (json) {
        say(inspection_json(inspection) + "\n");
      } else {
        for (const auto& line : inspection_lines(inspection)) say(line + "\n");
      }
    }
  }
  return unreadable ? EXIT_NEEDS_ATTENTION : EXIT_FINISHED;
}

}  // namespace sortwell::cli
