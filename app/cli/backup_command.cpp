// `sortwell backup CLEAN FOLDER`.
#include <filesystem>

#include "base/text.h"
#include "commands.h"
#include "platform/platform.h"
#include "tools/backup.h"
#include "tools/backup_room.h"
#include "tools/check_run.h"

namespace sortwell::cli {

namespace fs = std::filesystem;

int backup_command(const std::vector<std::string>& args) {
  Words words = parse(args, "backup");
  if (words.problem) return refuse(*words.problem);
  if (words.folders.size() != 2)
    return refuse("backup takes the Clean folder and the folder to back it up to.");
  fs::path destination, backup;
  try {
    // The window's checks, in the window's order.
    destination = resolved(words.folders[0]);
    if (not_filled_yet(destination)) return refuse(NOT_FILLED_YET);
    fs::path chosen = resolved(words.folders[1]);
    backup = backup_target(chosen, destination);
    if (auto refusal = backup_refusal(destination, backup)) return refuse(*refusal);
    // The window's chooser gives a folder that exists; a folder typed here is made now, so that
    // one that cannot be made is refused before the job starts.
    std::error_code error;
    FileStatus status = followed_status(long_path(chosen), error);
    if (!error && !status.is_folder) return refuse("The backup folder is a file, not a folder.");
    if (error) fs::create_directories(long_path(chosen));
  } catch (const std::exception& error) {
    return refuse(cannot_start_text(error));
  }
  say("The Clean folder will be backed up to:\n" + shown(backup) +
      backup_room_text(destination, backup) + "\n\n");
  return run_in_terminal([&](EventQueue& events, const StopFlag& stop) {
    run_backup(destination, backup, events, stop);
  });
}

}  // namespace sortwell::cli
