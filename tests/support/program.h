// The built `sortwell` program run as a user runs it, for the end-to-end tests.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include "support/temp_folder.h"

namespace sortwell::testing {

struct ProgramRun {
  int status;       // the exit status, or -1 when it did not exit normally
  std::string out;  // standard output and standard error together
};

// Runs `sortwell` with `arguments` (already quoted for the shell) and no standard input.
inline ProgramRun sortwell(const std::string& arguments) {
  std::string command = shell_quote(SORTWELL_BINARY) + " " + arguments + " 2>&1 </dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  ProgramRun run{-1, ""};
  std::array<char, 4096> buffer;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
    run.out.append(buffer.data(), n);
  int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace sortwell::testing
