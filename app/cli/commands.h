// The `sortwell` commands, one file each, and what they share: how a job is run in a terminal,
// the exit statuses, and the parsing of a command's words. A command checks what it can before
// the job starts (exit 2 when it cannot start), then runs the job through `run_in_terminal`.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "job/events.h"

namespace sortwell::cli {

constexpr int EXIT_FINISHED = 0;
constexpr int EXIT_STOPPED_EARLY = 1;
constexpr int EXIT_REFUSED = 2;
constexpr int EXIT_NEEDS_ATTENTION = 3;
constexpr int EXIT_STOPPED_BY_USER = 130;

// The exit status a job's outcome gives.
int exit_status(const Outcome& outcome);

// Writes `text` on standard output (dropped once its reader has gone).
void say(const std::string& text);
// Prints "Cannot start: {message}" on standard error; gives EXIT_REFUSED.
int refuse(const std::string& message);
// An error met while checking the folders, as the sentence after "Cannot start: ".
std::string cannot_start_text(const std::exception& error);

// The words after a command, read by its options in the command table (usage.h): the options
// given (each counted once), the value after each option that takes one, and the other words.
struct Words {
  std::vector<std::string> flags;
  std::map<std::string, std::string> values;
  std::vector<std::string> folders;  // the operands: folders, or files for inspect
  // The first mistake, as the sentence after "Cannot start: ": an option the command does not
  // have, or one that takes a value given without one or twice.
  std::optional<std::string> problem;
  bool has(const std::string& flag) const;
  std::optional<std::string> value(const std::string& option) const;
};
Words parse(const std::vector<std::string>& args, std::string_view command);

// A folder as the user typed it, absolute, with links resolved as far as it exists.
std::filesystem::path resolved(const std::string& text);

// Runs `job` on a worker thread and shows its events: log lines on standard output, a progress
// line that fits the terminal on standard error (when that is a terminal). Ctrl-C, SIGTERM and
// SIGHUP ask the job to stop after the current file; a second one stops it at once. Output into
// a pipe that was closed is dropped and the job goes on. `closing`, when given, is asked once the
// job is done, with the job's report folder (empty when it made none), for a line to print just
// before the result ("" for none). Gives the exit status.
using Job = std::function<void(EventQueue& events, const StopFlag& stop)>;
using Closing = std::function<std::string(const std::filesystem::path& report_folder)>;
int run_in_terminal(const Job& job, const Closing& closing = {});

int copy_command(const std::vector<std::string>& args);
int reindex_command(const std::vector<std::string>& args);
int health_command(const std::vector<std::string>& args);
int backup_command(const std::vector<std::string>& args);
int similar_command(const std::vector<std::string>& args);
int inspect_command(const std::vector<std::string>& args);

}  // namespace sortwell::cli
