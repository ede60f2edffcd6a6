// What this process has read so far, for tests that show a file was never read.
#pragma once

#include <fstream>
#include <string>

namespace sortwell::testing {

// Bytes this process has asked the system to read (every read and pread, from the page cache
// or the drive), or -1 where the system does not say.
inline long long bytes_read_by_process() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

}  // namespace sortwell::testing
