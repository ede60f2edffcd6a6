// The arguments a program was started with, as the bytes we store paths by (base/path_bytes.h):
// on POSIX systems argv as it is; on Windows the wide command line (CommandLineToArgvW), since
// the narrow argv there holds only what the ANSI code page can write. Called once, on the main
// thread, at the start of main.
#pragma once

#include <string>
#include <vector>

namespace sortwell {

// argv[1] onwards.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace sortwell
