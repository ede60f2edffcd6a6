#include "source/photos_library.h"

namespace sortwell {

void PhotoLibraries::open_library(const std::filesystem::path& library,
                                  const std::filesystem::path& staging,
                                  const std::function<void(const std::string&)>& notify,
                                  LibraryTallies& tallies) {}

RealName PhotoLibraries::real_name(const SpecialPlace& where, const std::filesystem::path& folder,
                                   const std::string& file_name) const {
  return {};
}

}  // namespace sortwell
