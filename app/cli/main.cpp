// The `sortwell` command line: a thin shell over the jobs. The command table (usage.h) drives
// the help, the dispatch and each command's options; each command lives in a file of its own.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/version.h"
#include "commands.h"
#include "platform/allocator.h"
#include "platform/arguments.h"
#include "platform/child_process.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "tools/picture_helper.h"
#include "usage.h"

namespace sortwell::cli {

namespace fs = std::filesystem;

namespace {

// With no arguments on a desktop, `sortwell` is the window: `sortwell-window` from the same
// folder takes this process's place. Returns only when there is no display or no window program.
void become_window() {
  auto present = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  if (!present("DISPLAY") && !present("WAYLAND_DISPLAY")) return;
  try {
    become_program(own_program_path().parent_path() / "sortwell-window");
  } catch (const fs::filesystem_error&) {
  }
}

void tell(sortwell::StandardStream stream, const std::string& text) {
  sortwell::write_standard(stream, text);
}

bool asks_for_help(const std::string& word) {
  for (const Option& option : program_options())
    if (option.name == "--help") return word == option.name || word == option.also;
  return false;
}

}  // namespace

}  // namespace sortwell::cli

int main(int argc, char** argv) {
  using namespace sortwell::cli;
  using sortwell::StandardStream;
  std::vector<std::string> args = sortwell::program_arguments(argc, argv);
  // The hidden mode in which a job decodes pictures in a process of its own (whose large picture
  // buffers are better left to the allocator's own ways).
  if (!args.empty() && args[0] == sortwell::PICTURE_HELPER_FLAG)
    return sortwell::picture_helper_main();
  sortwell::give_back_large_blocks();
  if (args.empty()) {
    become_window();
    tell(StandardStream::error, usage_text());
    return EXIT_REFUSED;
  }
  if (asks_for_help(args[0])) {
    tell(StandardStream::output, help_text());
    return EXIT_FINISHED;
  }
  if (args[0] == "--version") {
    tell(StandardStream::output, sortwell::version_line() + "\n");
    return EXIT_FINISHED;
  }
  if (const Command* command = find_command(args[0])) {
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (std::any_of(rest.begin(), rest.end(), asks_for_help)) {
      tell(StandardStream::output, command_help_text(*command));
      return EXIT_FINISHED;
    }
    return command->run(rest);
  }
  tell(StandardStream::error, "Unknown command: " + args[0] + "\n");
  tell(StandardStream::error, usage_text());
  return EXIT_REFUSED;
}
