// `sortwell copy [--dry-run] [--reread] [--open-archives] SOURCE CLEAN`.
#include <filesystem>

#include "base/text.h"
#include "commands.h"
#include "platform/platform.h"
#include "run/copy_run.h"
#include "run/report_page.h"

namespace sortwell::cli {

namespace fs = std::filesystem;

// Takes at most two operands, and fewer are allowed. A missing one stays an empty path and is
// still passed to copy_refusal, which decides whether to refuse. Every check here runs before
// run_in_terminal, so a refusal gives exit 2 and no job starts.
int copy_command(const std::vector<std::string>& args) {
  Words words = parse(args, "copy");
  if (words.problem) return refuse(*words.problem);
  if (words.folders.size() > 2) return refuse("copy takes a source folder and a Clean folder.");
  fs::path source, destination;
  IndexChecks checks;  // this run's: its checks before it starts, and its own
  try {
    // The Clean folder is resolved before the source. When both would throw, the error about the
    // Clean folder is the one reported.
    if (words.folders.size() > 1) destination = resolved(words.folders[1]);
    if (!words.folders.empty()) source = resolved(words.folders[0]);
    // The window's checks, in the window's order.
    if (auto refusal = copy_refusal(source, destination, checks)) return refuse(*refusal);
    // Made only after copy_refusal has passed, so a refused run makes no folder.
    // unwritable_refusal is then asked about a folder that exists.
    fs::create_directories(destination);
    if (auto refusal = unwritable_refusal(destination)) return refuse(*refusal);
  } catch (const std::exception& error) {
    return refuse(cannot_start_text(error));
  }
  RunMode mode = words.has("--dry-run") ? RunMode::dry_run : RunMode::copy;
  Reread reread = words.has("--reread") ? Reread::yes : Reread::no;
  OpenArchives archives = words.has("--open-archives") ? OpenArchives::every : OpenArchives::takeout;
  return run_in_terminal(
      [&](EventQueue& events, const StopFlag& stop) {
        run_job(source, destination, mode, events, stop, checks, reread, ReadAheadMode::threads,
                archives);
      },
      [](const fs::path& report_folder) -> std::string {
        // run_in_terminal passes an empty folder when the job sent none, and then no line is
        // printed.
        if (report_folder.empty()) return "";
        fs::path page = long_path(report_folder) / REPORT_PAGE;
        std::error_code error;
        // The error_code overload does not throw, so a failed status check counts as no page.
        if (!fs::is_regular_file(page, error)) return "";
        return "Report page: " + shown(page);
      });
}

}  // namespace sortwell::cli
