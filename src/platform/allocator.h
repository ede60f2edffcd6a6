// How the C library's allocator gives memory back, set once at the start of a program, before
// its first thread.
//
// glibc takes blocks of its mmap threshold or more from the system one by one and gives them back
// when they are freed, but by default it raises that threshold to the size of each such block
// freed (up to 32 MiB). A copy run's walk and count list a wide folder at the start (a source of
// 50,000 top folders): once those listings are freed, blocks of a few megabytes come out of the
// arenas of the threads that asked for them, and each arena keeps its pages at its highest mark
// for the rest of the run, about a quarter of the program's resident memory. Code that takes
// blocks this large again and again keeps them for reuse itself (the read-ahead does).
#pragma once

#include <cstddef>

namespace sortwell {

// Blocks of this size or more come from the system on their own and go back to it when freed.
inline constexpr std::size_t LARGE_BLOCK = 2 * 1024 * 1024;

// Keeps the allocator from raising the size at which blocks go back to the system (glibc), so
// that memory freed after a wide folder is given back. Does nothing on other C libraries, whose
// allocators give large blocks back by themselves.
void give_back_large_blocks();

}  // namespace sortwell
