// What a user reads about the command line, as they read it: `sortwell --help` and a command's
// help from the built program, the manual page through man, and the completion through bash.
// All are made from the command table; each must carry every command, option and exit status of
// it, in words that survive their own quoting (roff's, the shell's).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/program.h"
#include "support/temp_folder.h"
#include "usage.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using cli::Command;
using cli::Option;
using testing::ProgramRun;
using testing::shell;
using testing::shell_quote;
using testing::sortwell;
using testing::TempFolder;
using testing::write_file;

const fs::path USAGE = SORTWELL_USAGE_FOLDER;

// The words with every run of white space as one space: wrapping is each reader's own.
std::string words(std::string_view text) {
  std::string out;
  for (char c : text) {
    bool space = c == ' ' || c == '\n' || c == '\t';
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : c;
  }
  return out;
}

void expect_says(const std::string& shown, std::string_view what, const char* where) {
  EXPECT_NE(shown.find(words(what)), std::string::npos) << where << " lacks: " << what;
}

TEST(Usage, HelpAndManualPageCarryEveryCommandOptionAndExitStatus) {
  ProgramRun help = sortwell("--help");
  ASSERT_EQ(help.status, 0) << help.out;
  ProgramRun manual =
      shell("MANWIDTH=100 man -E ascii -l " + shell_quote(USAGE / "sortwell.1") + " | col -b");
  ASSERT_EQ(manual.status, 0) << manual.out;
  ASSERT_NE(manual.out.find("SORTWELL(1)"), std::string::npos) << manual.out;
  const std::string help_words = words(help.out), manual_words = words(manual.out);

  auto both = [&](std::string_view what) {
    expect_says(help_words, what, "sortwell --help");
    expect_says(manual_words, what, "the manual page");
  };
  for (const Command& command : cli::commands()) {
    SCOPED_TRACE(std::string(command.name));
    both(cli::usage_line(command));
    both(command.text);
    both(command.attention);
    for (const Option& option : command.options) {
      both(option.name);
      both(option.text);
    }
    // The command's own help: its usage, what it does, its options and when it exits with 3.
    ProgramRun own = sortwell(std::string(command.name) + " --help");
    EXPECT_EQ(own.status, 0);
    const std::string own_words = words(own.out);
    expect_says(own_words, "Usage: sortwell " + cli::usage_line(command), "its help");
    expect_says(own_words, command.text, "its help");
    for (const Option& option : command.options) expect_says(own_words, option.text, "its help");
    if (!command.attention.empty())
      expect_says(own_words, "Exit status 3: " + std::string(command.attention), "its help");
  }
  for (const Option& option : cli::program_options()) {
    both(option.name);
    both(option.text);
  }
  for (const cli::ExitStatus& status : cli::exit_statuses())
    both(std::to_string(status.code) + " " + std::string(status.meaning));
}

TEST(Usage, EachCommandTakesTheOptionsOfItsRowAndNoOther) {
  for (const Command& command : cli::commands()) {
    SCOPED_TRACE(std::string(command.name));
    for (const Option& option : command.options) {
      // Without folders or files it cannot start, but not for the option.
      std::string arguments = std::string(command.name) + " " + std::string(option.name);
      if (!option.value.empty()) arguments += " somewhere";
      ProgramRun run = sortwell(arguments);
      EXPECT_EQ(run.status, 2) << run.out;
      EXPECT_EQ(run.out.find("option"), std::string::npos) << arguments << ": " << run.out;
    }
    ProgramRun other = sortwell(std::string(command.name) + " --not-an-option");
    EXPECT_EQ(other.status, 2);
    EXPECT_EQ(other.out, "Cannot start: unknown option --not-an-option (see sortwell --help).\n");
  }
  ProgramRun twice = sortwell("inspect --clean a --clean b photo.jpg");
  EXPECT_EQ(twice.status, 2);
  EXPECT_EQ(twice.out, "Cannot start: --clean takes one CLEAN after it.\n");
}

// What bash offers after `line` in `folder`: the completion file sourced, the line split into
// words as bash does for a completion, the function called, its answers sorted.
std::vector<std::string> offered(const fs::path& folder, const std::string& line) {
  std::string script = "cd " + shell_quote(folder) + " && source " +
                       shell_quote(USAGE / "sortwell.bash") + " && COMP_LINE=" + shell_quote(line) +
                       " && read -ra COMP_WORDS <<< \"$COMP_LINE\""
                       " && { [[ $COMP_LINE == *' ' ]] && COMP_WORDS+=(''); true; }"
                       " && COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))"
                       " && _sortwell 2>/dev/null; printf '%s\\n' \"${COMPREPLY[@]}\"";
  ProgramRun run = shell("bash -c " + shell_quote(script));
  EXPECT_EQ(run.status, 0) << run.out;
  std::vector<std::string> answers;
  std::size_t at = 0;
  while (at < run.out.size()) {
    std::size_t end = run.out.find('\n', at);
    if (end == std::string::npos) end = run.out.size();
    if (end > at) answers.push_back(run.out.substr(at, end - at));
    at = end + 1;
  }
  std::sort(answers.begin(), answers.end());
  return answers;
}

TEST(Usage, CompletionOffersCommandsOptionsAndFolders) {
  TempFolder temp;
  fs::create_directories(temp / "Old drive");
  fs::create_directories(temp / "Clean");
  write_file(temp / "photo.jpg", "x");
  using Answers = std::vector<std::string>;
  struct Case {
    const char* line;
    Answers answers;
  } cases[] = {
      {"sortwell ",
       {"--help", "--version", "-h", "backup", "copy", "health", "inspect", "reindex", "similar"}},
      {"sortwell he", {"health"}},
      {"sortwell copy --", {"--dry-run", "--help", "--open-archives", "--reread"}},
      {"sortwell health --", {"--help"}},
      // Folders only, and a name with a space in it as one answer.
      {"sortwell copy ", {"Clean", "Old drive"}},
      {"sortwell copy O", {"Old drive"}},
      // inspect takes files; its --clean takes a folder.
      {"sortwell inspect p", {"photo.jpg"}},
      {"sortwell inspect --clean ", {"Clean", "Old drive"}},
      {"sortwell frobnicate ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(offered(temp.path(), c.line), c.answers);
  }
}

}  // namespace
}  // namespace sortwell
