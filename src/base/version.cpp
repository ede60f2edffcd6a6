/*
 * Builds the version line: the name and version, with the build commit added when one is known.
 */
#include "base/version.h"

namespace sortwell {

std::string version_line() {
  std::string commit = build_commit();
  if (commit.empty()) return NAME_AND_VERSION;
  return std::string(NAME_AND_VERSION) + " (commit " + commit + ")";
}

}  // namespace sortwell
