// The Takeout JSON files of one export, whichever of its parts holds them: an export comes as
// several archives, and a photo's JSON may lie in another part than the photo (same folder
// inside the export, other archive). The index is made in one pass over the parts before any of
// the export's photos is handled, reading only the JSON entries' bytes (at most TAKEOUT_MAX_BYTES
// each) and passing over the rest: seeks in a zip; in a compressed tar every byte has to be
// decompressed to pass it, so a ".tgz" export is read twice, once here and once for its photos.
// Per JSON it keeps only what the sidecar rules and `takeout_date` use: its name, where it lies,
// and the title and time it holds (a title cut to TAKEOUT_TITLE_BYTES), never its bytes.
// The export's ".xmp" sidecars are read in the same pass (their first XMP_SIDECAR_HEAD bytes),
// and only the date each gives is kept.
// A photo's JSON is found by the rules of a loose Takeout folder (`find_sidecars`) over the
// names of its folder, to which the index adds the JSON names of that folder in the other parts.
// One index per export, made and asked on the copy run's worker thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/sidecar_dates.h"
#include "media/sidecars.h"
#include "source/archive_reader.h"

namespace sortwell {

// A title longer than this keeps the start of its stem and its extension: a file name is at most
// ENTRY_PART_BYTES, so no longer title names one.
constexpr std::size_t TAKEOUT_TITLE_BYTES = 1024;

// One JSON entry of the export, or one .xmp sidecar.
struct TakeoutJson {
  std::string name;           // its file name, in its folder inside the export
  std::uint32_t part = 0;     // which part holds it (its place in the export's parts)
  std::uint32_t ordinal = 0;  // its entry in that part (ArchiveEntry::ordinal)
  std::optional<TakeoutFacts> facts;
  std::string why_not;  // when it could not be used at all: why (too large, not JSON, unreadable)
  std::optional<SidecarDate> xmp;  // an .xmp sidecar: the date its head gives, or why none
};

// Which sidecar an entry's file name (no folder) makes it, by its ending in any case: ".xmp"
// or ".json" after at least one more character. Absent for any other name.
std::optional<SidecarKind> sidecar_kind_of(std::string_view file_name);

class TakeoutIndex {
 public:
  // Adds the JSON and .xmp entries of the part numbered `part` (parts are added in their order),
  // read through `reader` from where it stands to the archive's end. An entry that cannot be read is
  // kept with its reason; ArchiveStopped and the file system's errors pass out, and the index
  // keeps what came before them. `each`, when given, is shown every entry as it is reached, so
  // that the pass that makes the index lists the part too.
  void add_part(ArchiveReader& reader, std::uint32_t part,
                const std::function<void(const ArchiveEntry&)>& each = nullptr);

  // The sidecars of the photos and videos among `names`, the file names of the folder `folder`
  // (an entry name's folder part) of one part, as `find_sidecars` finds them among those names
  // and the JSON files of that folder in every part. `live_pairs` is `live_photo_pairs` of
  // `names`. A JSON named in the answer is looked up with `json`.
  std::map<std::string, MediaSidecars> sidecars(
      std::string_view folder, const std::vector<std::string>& names,
      const std::map<std::string, std::string>& live_pairs) const;

  // The JSON `name` in `folder`: the one in part `part` when that part holds one, else the first
  // part's that does; null when none does.
  const TakeoutJson* json(std::string_view folder, std::string_view name,
                          std::uint32_t part) const;

  // The date the JSON `json_name` of `folder` gives the photo or video `media_name`, as
  // `takeout_date` gives it for a JSON beside a file in a folder; for an .xmp sidecar's name,
  // the date it gives, as `xmp_sidecar_date` does.
  SidecarDate date(std::string_view folder, std::string_view json_name,
                   std::string_view media_name, std::uint32_t part) const;

  // How many JSON and .xmp entries it holds.
  std::size_t size() const { return count_; }

 private:
  // Folder to its JSON entries, sorted by name and part once a part has been added.
  std::map<std::string, std::vector<TakeoutJson>, std::less<>> folders_;
  std::size_t count_ = 0;
};

// An export's index made from its part files, in part order, with what went wrong in each part
// (empty when nothing did): a part that is not an archive, cannot be opened, or cannot be read to
// its end. The index holds every JSON read before a part's problem.
struct IndexedExport {
  TakeoutIndex index;
  std::vector<std::string> problems;  // one per part
};
IndexedExport index_export(const std::vector<std::filesystem::path>& parts);

}  // namespace sortwell
