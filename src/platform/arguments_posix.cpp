/*
 * Copies argv past the program's name, bytes as the system gave them.
 */
#include "platform/arguments.h"

namespace sortwell {

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace sortwell
