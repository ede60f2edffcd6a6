// The `sortwell` command line: a thin shell over the jobs. One table of commands drives both the
// help text and the dispatch; each command lives in a file of its own.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "platform/platform.h"
#include "tools/picture_helper.h"

namespace sortwell::cli {

namespace fs = std::filesystem;

namespace {

struct Command {
  const char* name;
  const char* usage;
  const char* help;
  int (*run)(const std::vector<std::string>& args);
};

constexpr Command COMMANDS[] = {
    {"copy", "copy [--dry-run] [--reread] SOURCE CLEAN",
     "put one verified copy of every unique file of SOURCE into the Clean folder CLEAN, filed\n"
     "      by the date inside each file, with reports in CLEAN/Reports. The source is only read.\n"
     "      --dry-run checks everything and writes every report but copies nothing; --reread\n"
     "      reads every file again instead of using remembered fingerprints.",
     copy_command},
    {"reindex", "reindex CLEAN",
     "rebuild the index of the Clean folder CLEAN from the files it holds, when the index is\n"
     "      damaged or lost. The old index is kept aside; nothing is copied, moved or deleted.",
     reindex_command},
    {"health", "health CLEAN",
     "re-read every kept file of the Clean folder CLEAN (or of a backup of one) from the drive,\n"
     "      compare each with its fingerprint, run the damage check on every file that matches "
     "and\n"
     "      list files added by hand; report in CLEAN/Reports. Only the index's record of when "
     "each\n"
     "      file was last verified changes. Exit status 3 when a file is missing, changed or\n"
     "      unreadable.",
     health_command},
    {"backup", "backup CLEAN FOLDER",
     "copy the Clean folder CLEAN into FOLDER on another drive (or into a folder named like\n"
     "      CLEAN inside it), checking the room first; every copy is read back from the drive\n"
     "      before it takes its place, and files already backed up are skipped. Nothing is\n"
     "      deleted from either folder. Exit status 3 when a file could not be backed up.",
     backup_command},
    {"similar", "similar CLEAN",
     "group the photos of the Clean folder CLEAN that look almost the same (resized or\n"
     "      re-saved copies, bursts) into CLEAN/Reports: similar_photos.csv and\n"
     "      similar_photos.html with thumbnails. Nothing kept is moved, changed or deleted.",
     similar_command},
    {"inspect", "inspect [--json] [--clean CLEAN] FILE...",
     "say for each FILE what a copy run would decide and why: size, SHA-256, real type, the\n"
     "      date and where it came from, category and folder, sorting signs, length and the\n"
     "      damage check. --clean CLEAN also says whether the file is kept there already and\n"
     "      the name it would get; --json prints one JSON object per file. Nothing is written.\n"
     "      Exit status 3 when a file could not be read.",
     inspect_command},
};

void print_usage(std::FILE* to) {
  std::fprintf(to, "Usage:");
  const char* lead = " ";
  for (const Command& command : COMMANDS) {
    std::fprintf(to, "%ssortwell %s\n", lead, command.usage);
    lead = "       ";
  }
  std::fprintf(to, "%ssortwell --help | --version\n", lead);
}

void print_help() {
  std::printf("Sortwell 1.0: one verified copy of every unique photo and video.\n\n");
  print_usage(stdout);
  std::printf("\n");
  for (const Command& command : COMMANDS)
    std::printf("  %s\n      %s\n", command.name, command.help);
  std::printf(
      "\nCtrl-C (or SIGTERM, SIGHUP) stops after the current file; a second one stops at once.\n"
      "Exit status: 0 finished with nothing wrong; 3 finished, but some files need you (see the\n"
      "report); 1 stopped early or failed; 130 stopped by you; 2 could not start.\n");
}

// With no arguments on a desktop, `sortwell` is the window: `sortwell-window` from the same
// folder takes this process's place. Returns only when there is no display or no window program.
void become_window() {
  auto present = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  if (!present("DISPLAY") && !present("WAYLAND_DISPLAY")) return;
  fs::path window;
  try {
    window = own_program_path().parent_path() / "sortwell-window";
  } catch (const fs::filesystem_error&) {
    return;
  }
  std::string program = window.string();
  char* argv[] = {program.data(), nullptr};
  ::execv(argv[0], argv);
}

}  // namespace

Words parse(const std::vector<std::string>& args, const std::vector<std::string>& flags) {
  Words words;
  for (const auto& arg : args) {
    if (arg.starts_with("--")) {
      if (std::find(flags.begin(), flags.end(), arg) == flags.end()) {
        if (!words.unknown) words.unknown = arg;
      } else if (!words.has(arg)) {
        words.flags.push_back(arg);
      }
    } else {
      words.folders.push_back(arg);
    }
  }
  return words;
}

bool Words::has(const std::string& flag) const {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

fs::path resolved(const std::string& text) {
  return fs::weakly_canonical(fs::absolute(fs::path(text)));
}

}  // namespace sortwell::cli

int main(int argc, char** argv) {
  using namespace sortwell::cli;
  std::vector<std::string> args(argv + 1, argv + argc);
  // The hidden mode in which a job decodes pictures in a process of its own.
  if (!args.empty() && args[0] == sortwell::PICTURE_HELPER_FLAG)
    return sortwell::picture_helper_main();
  if (args.empty()) {
    become_window();
    print_usage(stderr);
    return EXIT_REFUSED;
  }
  if (args[0] == "--help" || args[0] == "-h") {
    print_help();
    return EXIT_FINISHED;
  }
  if (args[0] == "--version") {
    std::printf("Sortwell 1.0\n");
    return EXIT_FINISHED;
  }
  for (const Command& command : COMMANDS)
    if (args[0] == command.name)
      return command.run(std::vector<std::string>(args.begin() + 1, args.end()));
  std::fprintf(stderr, "Unknown command: %s\n", args[0].c_str());
  print_usage(stderr);
  return EXIT_REFUSED;
}
