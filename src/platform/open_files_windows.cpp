#include "platform/open_files.h"

namespace sortwell {

// Files are opened with CreateFileW, whose handles have no per-process limit of this size (the
// C runtime's limit on its own descriptors does not apply to them).
bool allow_open_files(std::size_t) {
  return true;
}

}  // namespace sortwell
