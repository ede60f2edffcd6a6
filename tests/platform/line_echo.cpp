// A helper for the child-process tests, built for the same system as they are: it writes each
// of its arguments on a line of its own, then "ready", then sends back every line it is given,
// until a line "exit N" ends it with status N or its input ends.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/arguments.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
#if defined(_WIN32)
  // Lines end in "\n" alone, as the channel expects from a helper of ours.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  for (const std::string& argument : sortwell::program_arguments(argc, argv))
    std::cout << argument << "\n";
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.rfind("exit ", 0) == 0) return std::atoi(line.c_str() + 5);
    std::cout << line << std::endl;
  }
  return 0;
}
