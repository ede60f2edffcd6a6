// The built `sortwell` program run as a user runs it, for the end-to-end tests.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/temp_folder.h"

namespace sortwell::testing {

struct ProgramRun {
  int status;       // the exit status, or -1 when it did not exit normally
  std::string out;  // standard output and standard error together
};

// Runs `command` (a pipeline, whole) in the shell with no standard input.
inline ProgramRun shell(const std::string& command) {
  FILE* pipe = ::popen(("{ " + command + "; } 2>&1 </dev/null").c_str(), "r");
  ProgramRun run{-1, ""};
  std::array<char, 4096> buffer;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
    run.out.append(buffer.data(), n);
  int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Runs `sortwell` with `arguments` (already quoted for the shell) and no standard input.
inline ProgramRun sortwell(const std::string& arguments) {
  return shell(shell_quote(SORTWELL_BINARY) + " " + arguments);
}

// Starts `sortwell copy SOURCE CLEAN` in a child process with its output into `log`, for tests
// that signal or kill it on the way; gives its process id.
inline pid_t start_copy(const std::filesystem::path& source, const std::filesystem::path& clean,
                        const std::filesystem::path& log = "/dev/null") {
  pid_t pid = ::fork();
  if (pid == 0) {
    FILE* out = std::fopen(log.c_str(), "w");
    ::dup2(::fileno(out), STDOUT_FILENO);
    ::dup2(::fileno(out), STDERR_FILENO);
    ::execl(SORTWELL_BINARY, SORTWELL_BINARY, "copy", source.c_str(), clean.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// Waits for the child; its exit status, or 128 and the signal that ended it.
inline int exit_status_of(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace sortwell::testing
