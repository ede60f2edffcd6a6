// Which operating system a rule is for. The OS-specific rules that are pure logic (long paths,
// name keys, folder overlap, absolute paths) take the system as a parameter, so their Windows and
// macOS behaviour is tested on Linux; CURRENT_OS is the system of this build.
#pragma once

namespace sortwell {

enum class Os { windows, macos, linux };

constexpr Os CURRENT_OS =
#if defined(_WIN32)
    Os::windows;
#elif defined(__APPLE__)
    Os::macos;
#else
    Os::linux;
#endif

// The platform's own path separator as text ("\\" on Windows, "/" elsewhere).
constexpr const char* path_separator(Os os = CURRENT_OS) {
  return os == Os::windows ? "\\" : "/";
}

}  // namespace sortwell
