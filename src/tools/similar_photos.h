// The similar-photo finder: kept photos that are different files but show nearly the same
// picture (a burst, a resized or re-saved copy). Each photo under "Photos" gets a 64-bit
// difference hash, remembered in the index by its SHA-256; photos whose hashes lie at most
// SIMILAR_DISTANCE bits apart, directly or through others, form a group; the groups go to
// similar_photos.csv and to similar_photos.html with thumbnails that link to the photos. Which
// photo to keep is left to the user: nothing kept is moved, changed or deleted.
//
// `run_similar_photos` is a job: it runs on its worker thread and ends with one "done" event.
// Pictures are decoded only in the picture helper (picture_helper.h), one at a time.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "job/events.h"
#include "tools/check_run.h"
#include "tools/picture_helper.h"

namespace sortwell {

// The extensions considered, compared in lower case. Raw camera files are never among them.
inline constexpr std::array<std::string_view, 14> SIMILAR_TYPES = {
    ".bmp",  ".gif",  ".jpg",  ".png",  ".tif", ".heic", ".heif",
    ".jpeg", ".tiff", ".webp", ".avif", ".hif", ".jpe",  ".mpo"};
// Those that only the HEIF loader reads: left out and counted when it is missing.
inline constexpr std::array<std::string_view, 4> HEIF_TYPES = {".heic", ".heif", ".hif", ".avif"};

// Two hashes whose XOR has at most this many one bits are similar.
constexpr int SIMILAR_DISTANCE = 4;
// A bucket with more members than this is passed over (about 4.5 million comparisons at most).
constexpr std::size_t MAX_BUCKET = 3000;

extern const char* const SIMILAR_PAGE_STYLE;

// A hash as 16 lower-case hex digits, and back (absent unless exactly that form).
std::string dhash_text(std::uint64_t dhash);
std::optional<std::uint64_t> dhash_from_text(std::string_view text);

// Too plain to compare: at most 3 or at least 61 one bits (black, white, blank pictures).
bool too_plain(std::uint64_t dhash);

// The positions of `looks` in groups: a chain of hashes, no step more than `limit` bits, joins
// two positions, as far as the five bit-field buckets find the steps. Groups of two or more,
// in the order their first members come; members in ascending position.
using Group = std::vector<std::size_t>;
std::vector<Group> similar_groups(const std::vector<std::uint64_t>& looks,
                                  int limit = SIMILAR_DISTANCE);

// A kept photo that takes part in grouping.
struct SimilarPhoto {
  std::filesystem::path path;  // in long-path form, for the file system
  std::string relative;        // below the Clean folder, names joined by "/" (as stored bytes)
  std::uint64_t size = 0;      // from the index
  std::int64_t width = 0;      // as stored in the file
  std::int64_t height = 0;
};

// "../../" and the relative path's names, each percent-encoded from its bytes: the link from
// Reports/{report folder}/similar_photos.html to the photo.
std::string photo_link(std::string_view relative);

// Writes the thumbnails folder and similar_photos.html into the run's report folder: the
// groups in their order, each one's members biggest first. The stop flag is tested before each
// group; a stopped page holds the groups finished so far and is still written.
void write_similar_page(CheckRun& job, const std::vector<Group>& groups,
                        const std::vector<SimilarPhoto>& info, PictureHelper& library,
                        const StopFlag& stop);

// "The similar-photo check needs the libvips add-on. In ... run:  {install command}".
std::string missing_imaging_text();

// The job. Its picture helper is the running program itself (`own_program_path`), started in
// its hidden mode.
void run_similar_photos(const std::filesystem::path& destination, EventQueue& events,
                        const StopFlag& stop);

}  // namespace sortwell
