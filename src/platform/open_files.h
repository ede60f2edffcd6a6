// How many files the program may hold open at once. A copy run holds a few hundred (the files it
// reads ahead and the sources of one group of copies, run/copy_run_state.h); macOS lets a
// program started from a terminal hold 256 unless it asks for more, and Linux 1,024.
#pragma once

#include <cstddef>

namespace sortwell {

// Asks the system to let this process hold at least `wanted` files open, as far as the system's
// own ceiling allows. Gives whether it now may. Windows has no such limit on the handles this
// program opens files with.
bool allow_open_files(std::size_t wanted);

}  // namespace sortwell
