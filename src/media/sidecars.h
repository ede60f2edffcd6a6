// Sidecar files, found by name among the files of one folder: the ".xmp" files that photo editors
// and raw converters write beside a picture, and the JSON files that a Takeout export keeps beside
// each photo and video. The copy run's walk asks `find_sidecars` once per folder, with the names
// in the order they will be handled, on the run's worker thread; `inspect` asks it for the folder
// of the file it looks at. Pure functions of names: nothing here reads a file (sidecar_dates.h
// reads them).
//
// Takeout names a JSON after its media file, and cuts the JSON's name to TAKEOUT_NAME_LIMIT
// characters: "IMG_1.JPG.json", since 2024 "IMG_1.JPG.supplemental-metadata.json" or a cut form
// of it ("IMG_1.JPG.supplemental-metad.json", "IMG_1.JPG.suppl.json"); a second file of the same
// name, "IMG_1(1).JPG", gets "IMG_1.JPG(1).json"; an edited copy "IMG_1-edited.JPG" (or the
// word for "edited" in the account's language) has no JSON of its own and shares its original's.
// A name match is only a guess: the JSON's own "title" confirms it when it is read.
//
// An ".xmp" named after the whole name ("IMG_1.JPG.xmp") belongs to that file; one named after
// the stem ("IMG_1.xmp") to the raw file of that stem when there is one (raw editors write it
// so), else to the only photo or video of that stem.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sortwell {

// The longest JSON file name a Takeout export writes, in characters, ".json" included.
constexpr std::size_t TAKEOUT_NAME_LIMIT = 51;

enum class SidecarKind { xmp, takeout };

// A sidecar that travels with its media file: copied beside the media file's kept copy under
// the kept stem followed by `ending` ("IMG_1_2.JPG" gets "IMG_1_2.xmp", "IMG_1_2.JPG.json").
struct Sidecar {
  std::string name;  // as it lies in the folder
  SidecarKind kind;
  std::string ending;
  bool operator==(const Sidecar&) const = default;
};

// What one photo or video has beside it.
struct MediaSidecars {
  std::vector<Sidecar> travel;       // handed on right after it, in name order
  std::vector<std::string> xmp;      // the .xmp files that may date it
  std::vector<std::string> takeout;  // the Takeout JSON files that may date it, best guess first
  bool operator==(const MediaSidecars&) const = default;
};

// The sidecars of the photos and videos among `names` (one folder's file names), by media name.
// `live_pairs` is what `live_photo_pairs` gave for the same names: a Live Photo clip is not a
// candidate for an ".xmp" named after the stem its photo shares. A sidecar travels with one
// media file at most; a Takeout JSON shared by an original and its edited copy travels with the
// original (with the edited copy when the original is not there) and may date both.
std::map<std::string, MediaSidecars> find_sidecars(
    const std::vector<std::string>& names, const std::map<std::string, std::string>& live_pairs);

// Whether `title`, the file name a Takeout JSON gives for its media file, names `media_name`:
// equal once case is folded, with the export's "(1)" and "-edited" taken off `media_name`, or
// `media_name` is the export's cut form of the title (its stem a start of the title's stem,
// the extension the same).
bool takeout_title_names(std::string_view title, std::string_view media_name);

}  // namespace sortwell
