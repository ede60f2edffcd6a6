// `sortwell reindex CLEAN`.
#include <filesystem>

#include "base/text.h"
#include "commands.h"
#include "platform/platform.h"
#include "tools/reindex.h"

namespace sortwell::cli {

namespace fs = std::filesystem;

// Unlike health and backup, this does not call not_filled_yet. The only requirement is that the
// resolved Clean folder exists as a folder.
int reindex_command(const std::vector<std::string>& args) {
  Words words = parse(args, "reindex");
  if (words.problem) return refuse(*words.problem);
  if (words.folders.size() != 1) return refuse("reindex takes the Clean folder.");
  fs::path destination;
  try {
    destination = resolved(words.folders[0]);
  } catch (const std::exception& error) {
    return refuse(cannot_start_text(error));
  }
  std::error_code error;
  // The error code is not read; only is_folder decides. The refusal names the folder as shown, and
  // the check uses its long_path form.
  if (!followed_status(long_path(destination), error).is_folder)
    return refuse("The Clean folder " + shown(destination) + " does not exist.");
  return run_in_terminal(
      [&](EventQueue& events, const StopFlag& stop) { run_reindex(destination, events, stop); });
}

}  // namespace sortwell::cli
