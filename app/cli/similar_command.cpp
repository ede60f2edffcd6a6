// `sortwell similar CLEAN`.
#include <filesystem>

#include "base/text.h"
#include "commands.h"
#include "platform/platform.h"
#include "tools/similar_photos.h"

namespace sortwell::cli {

namespace fs = std::filesystem;

// Has the same shape as reindex, but a resolving error is worded by describe instead of
// cannot_start_text, and the refusal does not name the folder.
int similar_command(const std::vector<std::string>& args) {
  Words words = parse(args, "similar");
  if (words.problem) return refuse(*words.problem);
  if (words.folders.size() != 1) return refuse("similar takes one Clean folder.");
  fs::path destination;
  try {
    destination = resolved(words.folders[0]);
  } catch (const std::exception& error) {
    return refuse(describe(error));
  }
  std::error_code error;
  // The resolved path is checked as it is, without long_path. The error code is ignored and only
  // is_folder decides.
  if (!followed_status(destination, error).is_folder)
    return refuse("The Clean folder does not exist.");
  return run_in_terminal([&](EventQueue& events, const StopFlag& stop) {
    run_similar_photos(destination, events, stop);
  });
}

}  // namespace sortwell::cli
