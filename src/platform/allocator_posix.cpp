// glibc's mallopt; other C libraries (macOS's, musl) keep no such threshold.
#include "platform/allocator.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace sortwell {

void give_back_large_blocks() {
#if defined(__GLIBC__)
  // Setting the threshold at all turns off its rise.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(LARGE_BLOCK));
#endif
}

}  // namespace sortwell
