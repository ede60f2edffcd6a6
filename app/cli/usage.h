// The command line's one description: its commands with their options and the words they take,
// the program's own options, and the exit statuses. Everything a user reads about the command
// line is made from it, so none of it can tell another story: `sortwell --help` and a command's
// `--help`, the usage shown after a mistake, the manual page sortwell(1) and the shell's
// completion (both written at build time by `sortwell_usage`), and the options each command
// accepts (`parse` in commands.h). Constant data; the texts may be made on any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sortwell::cli {

struct Option {
  std::string_view name;   // "--dry-run"
  std::string_view value;  // the word it takes after it, as the usage shows it ("CLEAN"); or none
  std::string_view text;   // what it does: a phrase in lower case, no full stop
  std::string_view also;   // a second name for it ("-h"), or none
};

// What the words after a command's options name, for the shell's completion.
enum class Operands { folders, files };

struct Command {
  std::string_view name;
  std::span<const Option> options;
  std::string_view operands;  // as the usage shows them: "SOURCE CLEAN", "FILE..."
  Operands completes;
  std::string_view text;       // what it does: whole sentences
  std::string_view attention;  // when it finishes with exit status 3; none when it never does
  int (*run)(const std::vector<std::string>& args);
};

struct ExitStatus {
  int code;
  std::string_view meaning;
};

// The commands in the order the help shows them.
std::span<const Command> commands();
// The command named `name`, or null.
const Command* find_command(std::string_view name);
// The options of the program itself (--help, --version).
std::span<const Option> program_options();
std::span<const ExitStatus> exit_statuses();

// "copy [--dry-run] [--reread] SOURCE CLEAN": the command, its options and its operands.
std::string usage_line(const Command& command);

// "Usage: sortwell copy ...", a line per command and one for the program's options.
std::string usage_text();
// `sortwell --help`: the usage, each command with its options, the program's options, stopping
// and the exit statuses; wrapped to 80 columns.
std::string help_text();
// `sortwell COMMAND --help`: the command's usage, what it does, its options and its statuses.
std::string command_help_text(const Command& command);
// sortwell(1) in the man macros of roff.
std::string manual_page();
// The bash completion of `sortwell`: commands, their options, and folders or files.
std::string bash_completion();

}  // namespace sortwell::cli
