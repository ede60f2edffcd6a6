// The image library as a module loaded the first time a job asks for it (imaging_module.h).
// It is looked for beside the running program (as the build and Windows lay them out), then
// where an installed program's module lies from its own folder (bin/ and lib/sortwell/ under
// one prefix), never at a path of the build: an installed program must not pick up a module
// from a build tree that happens to be on the same machine. A machine without libvips cannot
// load it: the library is then not there, as for a build without it.
#include "tools/imaging.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/module.h"
#include "platform/platform.h"
#include "tools/imaging_module.h"

namespace sortwell {

namespace fs = std::filesystem;

namespace {

struct Loaded {
  const ImagingCalls* calls = nullptr;
  std::string why_not;  // when there are none
};

const Loaded& loaded() {
  static const Loaded module = [] {
    Loaded found;
#if SORTWELL_WITH_VIPS
    std::vector<fs::path> places;
    try {
      fs::path folder = own_program_path().parent_path();
      std::string file = module_file_name(IMAGING_MODULE);
      places = {folder / file, (folder / SORTWELL_MODULE_FROM_PROGRAM / file).lexically_normal()};
    } catch (const fs::filesystem_error& error) {
      found.why_not = std::string("this program cannot find its own folder: ") + error.what();
      return found;
    }
    for (const fs::path& place : places) {
      std::error_code error;
      if (!fs::exists(place, error)) continue;
      void* module = load_module(place, found.why_not);
      if (!module) return found;  // there, but its libraries are not
      auto entry = reinterpret_cast<ImagingCallsEntry>(module_symbol(module, IMAGING_CALLS_SYMBOL));
      const ImagingCalls* calls = entry ? entry() : nullptr;
      if (!calls || calls->version != IMAGING_CALLS_VERSION) {
        found.why_not = place.string() + " is from another build of this program";
        return found;
      }
      found.calls = calls;
      return found;
    }
    found.why_not = "its module " + places.front().filename().string() + " was found neither in " +
                    places.front().parent_path().string() + " nor in " +
                    places.back().parent_path().string();
#else
    found.why_not = std::string("this program was built without ") + IMAGE_ADD_ON;
#endif
    return found;
  }();
  return module;
}

ImagingParts real_probe() {
  const Loaded& module = loaded();
  return module.calls ? module.calls->probe() : ImagingParts{};
}

std::atomic<ImagingProbe> probe{real_probe};

const ImagingCalls& calls() {
  const Loaded& module = loaded();
  if (!module.calls)
    throw PictureError(std::string("The image library cannot be used: ") + module.why_not + ".");
  return *module.calls;
}

}  // namespace

ImagingProbe set_imaging_probe(ImagingProbe replacement) {
  return probe.exchange(replacement ? replacement : real_probe);
}

std::optional<Imaging> load_imaging() {
  ImagingParts parts = probe.load()();
  if (!parts.library) return std::nullopt;
  return Imaging{parts.heif};
}

PictureLook picture_look(const Imaging& imaging, const fs::path& picture) {
  return calls().look(imaging, picture);
}

void make_thumbnail(const Imaging& imaging, const fs::path& picture, const fs::path& jpeg) {
  calls().thumbnail(imaging, picture, jpeg);
}

}  // namespace sortwell
