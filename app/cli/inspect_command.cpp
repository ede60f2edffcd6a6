// `sortwell inspect FILE... [--json] [--clean CLEAN]`.
#include <cstdio>
#include <filesystem>
#include <optional>

#include "base/text.h"
#include "commands.h"
#include "run/inspect.h"

namespace sortwell::cli {

namespace fs = std::filesystem;

int inspect_command(const std::vector<std::string>& args) {
  // "--clean" takes the word after it; the rest are flags and files.
  std::vector<std::string> rest;
  std::optional<std::string> clean_text;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--clean") {
      if (i + 1 == args.size() || clean_text) return refuse("--clean takes one Clean folder.");
      clean_text = args[++i];
    } else {
      rest.push_back(args[i]);
    }
  }
  Words words = parse(rest, {"--json"});
  if (words.unknown) return refuse("unknown option " + *words.unknown + " (see sortwell --help).");
  if (words.folders.empty()) return refuse("inspect takes one or more files.");
  std::optional<fs::path> clean;
  try {
    if (clean_text) clean = resolved(*clean_text);
  } catch (const std::exception& error) {
    return refuse(cannot_start_text(error));
  }
  std::optional<Inspector> inspector;
  try {
    inspector.emplace(clean);
  } catch (const CleanUnreadable& error) {
    return refuse(error.what());
  }
  bool json = words.has("--json");
  bool unreadable = false;
  for (const auto& file : words.folders) {
    Inspection inspection = inspector->inspect(fs::path(file));
    unreadable = unreadable || inspection.error.has_value();
    if (json) {
      std::printf("%s\n", inspection_json(inspection).c_str());
    } else {
      for (const auto& line : inspection_lines(inspection)) std::printf("%s\n", line.c_str());
    }
    std::fflush(stdout);
  }
  return unreadable ? EXIT_NEEDS_ATTENTION : EXIT_FINISHED;
}

}  // namespace sortwell::cli
