// The Windows heap takes very large blocks from the system on their own and gives them back when
// they are freed; it keeps no threshold that a program's own blocks could raise.
#include "platform/allocator.h"

namespace sortwell {

void give_back_large_blocks() {}

}  // namespace sortwell
