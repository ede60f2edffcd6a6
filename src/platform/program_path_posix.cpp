// POSIX side of the running program's own path (Linux and macOS).
#include "platform/platform.h"

#include <string>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace sortwell {

fs::path own_program_path() {
#if defined(__APPLE__)
  std::uint32_t size = 0;
  ::_NSGetExecutablePath(nullptr, &size);
  std::string buffer(size, '\0');
  if (::_NSGetExecutablePath(buffer.data(), &size) != 0)
    throw fs::filesystem_error("Cannot find the running program",
                               std::make_error_code(std::errc::no_such_file_or_directory));
  return fs::canonical(buffer.c_str());
#else
  return fs::read_symlink("/proc/self/exe");
#endif
}

}  // namespace sortwell
