// `sortwell health CLEAN`.
#include <filesystem>

#include "base/text.h"
#include "commands.h"
#include "tools/check_run.h"
#include "tools/health_check.h"

namespace sortwell::cli {

namespace fs = std::filesystem;

// Takes exactly one folder. A folder for which not_filled_yet holds is refused with exit 2 before
// any worker thread starts.
int health_command(const std::vector<std::string>& args) {
  Words words = parse(args, "health");
  if (words.problem) return refuse(*words.problem);
  if (words.folders.size() != 1)
    return refuse("health takes one folder: a Clean folder, or a backup of one.");
  fs::path destination;
  try {
    destination = resolved(words.folders[0]);
    if (not_filled_yet(destination)) return refuse(NOT_FILLED_YET);
  } catch (const std::exception& error) {
    return refuse(cannot_start_text(error));
  }
  // destination is captured by reference. It stays alive because run_in_terminal joins the worker
  // before returning.
  return run_in_terminal([&](EventQueue& events, const StopFlag& stop) {
    run_health_check(destination, events, stop);
  });
}

}  // namespace sortwell::cli
