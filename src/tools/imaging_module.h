// What the image-library module (imaging_library.cpp, built on its own as a shared library so
// that only a job that looks at pictures loads libvips and what it brings) gives the program
// that loads it (imaging.cpp): one table of calls, found by IMAGING_CALLS_SYMBOL. The two are
// built together; the version guards against a module left from another build.
#pragma once

#include <filesystem>

#include "tools/imaging.h"

namespace sortwell {

inline constexpr const char* IMAGING_MODULE = "sortwell-imaging";
inline constexpr const char* IMAGING_CALLS_SYMBOL = "sortwell_imaging_calls";
inline constexpr int IMAGING_CALLS_VERSION = 1;

struct ImagingCalls {
  int version;
  ImagingParts (*probe)();
  PictureLook (*look)(const Imaging& imaging, const std::filesystem::path& picture);
  void (*thumbnail)(const Imaging& imaging, const std::filesystem::path& picture,
                    const std::filesystem::path& jpeg);
};

using ImagingCallsEntry = const ImagingCalls* (*)();

}  // namespace sortwell

#if defined(_WIN32)
#define SORTWELL_MODULE_EXPORT __declspec(dllexport)
#else
#define SORTWELL_MODULE_EXPORT __attribute__((visibility("default")))
#endif
