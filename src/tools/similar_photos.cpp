// The similar-photo finder's job: select, hash (or remember), group, report.
#include "tools/similar_photos.h"

#include <algorithm>

#include "base/errors.h"
#include "base/names.h"
#include "base/os.h"
#include "base/path_bytes.h"
#include "base/text.h"
#include "job/meter.h"
#include "platform/platform.h"
#include "store/kept_index.h"
#include "store/look_table.h"

namespace sortwell {

namespace fs = std::filesystem;

namespace {

constexpr const char* LABEL = "Similar photos";

// Where the install command is typed.
constexpr const char* COMMAND_WINDOW = CURRENT_OS == Os::windows ? "Command Prompt"
                                       : CURRENT_OS == Os::macos ? "Terminal"
                                                                 : "a terminal";

// photos is the number selected; looked counts photos with a hash, remembered or new, and
// remembered is the part read back from the look table; plain and unopened photos, and HEIC ones
// skipped during selection, are left out of grouping, while groups and in_groups describe the
// result.
struct Counters {
  std::uint64_t photos = 0;
  std::uint64_t looked = 0;
  std::uint64_t remembered = 0;
  std::uint64_t plain = 0;
  std::uint64_t unopened = 0;
  std::uint64_t heic_skipped = 0;
  std::uint64_t groups = 0;
  std::uint64_t in_groups = 0;
};

// One photo chosen for the check: content hash and size from the index, place on the drive and
// path relative to the Clean folder.
struct Selected {
  std::string sha256;
  std::uint64_t size = 0;
  fs::path path;
  std::string relative;
};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& list, const std::string& extension) {
  return std::find(list.begin(), list.end(), extension) != list.end();
}

// Keeps only index entries whose place lies inside the Clean folder under Photos/ and whose
// lower-cased extension is in SIMILAR_TYPES; HEIF-type ones are counted and left out when the
// library has no HEIF support.
std::vector<Selected> select_photos(Database& index, const fs::path& destination_io,
                                    const Imaging& imaging, Counters& counters) {
  std::vector<Selected> selected;
  for (KeptEntry& entry : kept_entries(index)) {
    CleanPath place(entry.destination);
    fs::path path = place.on_drive(destination_io);
    std::optional<std::string> relative = place.inside(destination_io);
    if (!relative || !relative->starts_with("Photos/")) continue;
    std::string extension = lower_ascii(extension_of(path_bytes(path.filename())));
    if (!among(SIMILAR_TYPES, extension)) continue;
    if (!imaging.heif && among(HEIF_TYPES, extension)) {
      ++counters.heic_skipped;
      continue;
    }
    selected.push_back({std::move(entry.sha256), entry.size, std::move(path), *relative});
  }
  return selected;
}

std::string status_line(const Counters& counters) {
  return "Photos looked at: " + thousands(counters.looked) + " of " + thousands(counters.photos) +
         "  |  Could not open: " + thousands(counters.unopened);
}

std::vector<std::string> summary_lines(const Counters& counters) {
  return {
      "Photos looked at: " + thousands(counters.looked) + " (" + thousands(counters.remembered) +
          " remembered from an earlier check)",
      "Groups of photos that look alike: " + thousands(counters.groups) + " (" +
          thousands(counters.in_groups) + " photos)",
      "Too plain to compare (e.g. black or blank): " + thousands(counters.plain),
      "Could not be opened (see could_not_open.csv): " + thousands(counters.unopened),
      std::string("HEIC photos left out (") + HEIF_ADD_ON +
          " not installed): " + thousands(counters.heic_skipped),
      "Open similar_photos.html to see the groups side by side.",
  };
}

}  // namespace

std::string missing_imaging_text() {
  return std::string("The similar-photo check needs the ") + IMAGE_ADD_ON + " add-on. In " +
         COMMAND_WINDOW + " run:  " + INSTALL_COMMAND;
}

void run_similar_photos(const fs::path& destination, EventQueue& events, const StopFlag& stop) {
  CheckRun job(destination, events, LABEL);
  Counters counters;
  std::unique_ptr<Database> index;

  Outcome outcome = guarded(stop, [&] {
    // Loaded in this process only to learn whether the library exists and handles HEIF; the
    // pictures are decoded in the helper process. CannotStart comes before job.start, so index
    // stays empty and the close below is skipped.
    std::optional<Imaging> imaging = load_imaging();
    if (!imaging) throw CannotStart(missing_imaging_text());
    index = job.start(ReportKind::similar_photos);
    job.notify(imaging->heif ? std::string("HEIC photos: included.")
                             : std::string("HEIC photos: NOT included (install ") + HEIF_ADD_ON +
                                   " to include them).");

    std::vector<Selected> selected =
        select_photos(*index, job.destination_io(), *imaging, counters);
    counters.photos = selected.size();
    std::uint64_t total = 0;
    for (const Selected& photo : selected) total += photo.size;
    Meter meter(total);
    job.notify("Looking at " + thousands(counters.photos) + " photos.");
    CsvWriter& unopened = job.csv("could_not_open.csv", {"file", "reason"});

    LookTable looks(*index);
    // Started only when the first picture needs a fresh look, so a run served wholly from the look
    // table never starts it; it is reused for the thumbnails.
    PictureHelper helper(own_program_path());
    std::vector<std::uint64_t> hashes;
    std::vector<SimilarPhoto> info;
    // Also adds the photo's size to the meter, so the meter still reaches its total.
    auto not_opened = [&](const Selected& photo, const std::exception& error) {
      ++counters.unopened;
      unopened.write_row({cell(shown(photo.path)), cell(describe(error))});
      meter.add(photo.size);
    };
    for (const Selected& photo : selected) {
      if (stop) break;
      job.progress(status_line(counters), photo.path, &meter);
      std::optional<LookRow> row = looks.find(photo.sha256);
      // A remembered hash that is not 16 lower-case hex digits counts as not remembered, so the
      // picture is looked at again.
      std::optional<std::uint64_t> dhash = row ? dhash_from_text(row->dhash) : std::nullopt;
      std::int64_t width = 0, height = 0;
      if (dhash) {
        width = row->width;
        height = row->height;
        ++counters.remembered;
      } else {
        try {
          PictureLook look = helper.look(photo.path);
          dhash = look.dhash;
          width = look.width;
          height = look.height;
        } catch (const PictureError& error) {
          not_opened(photo, error);
          continue;
        } catch (const DecoderFailed& error) {
          not_opened(photo, error);
          continue;
        }
        // Only fresh looks are remembered, keyed by content, so a later file with the same SHA-256
        // reuses this look.
        looks.remember(photo.sha256, {dhash_text(*dhash), width, height});
      }
      ++counters.looked;
      meter.add(photo.size);
      // too_plain takes hashes with at most 3 or at least 61 one bits; such photos count as looked
      // but stay out of grouping.
      if (too_plain(*dhash)) {
        ++counters.plain;
        continue;
      }
      // hashes and info grow together, so a position in a group means both hashes[i] and info[i].
      hashes.push_back(*dhash);
      info.push_back({photo.path, photo.relative, photo.size, width, height});
    }
    // Flushed even after a stop, so the looks taken so far serve the next run; a stop then ends
    // before grouping and the page.
    looks.flush();
    job.progress(status_line(counters), {}, &meter, Force::yes);
    if (stop) return;

    job.notify("Grouping photos that look alike...");
    std::vector<Group> groups = similar_groups(hashes, SIMILAR_DISTANCE);
    // Each group's key is its smallest relative path, compared bytewise; groups are stably sorted
    // by it, e.g. one holding Photos/2019/a.jpg comes before one whose smallest is
    // Photos/2020/b.jpg.
    std::vector<std::string> smallest;
    for (const Group& group : groups) {
      auto first = std::min_element(group.begin(), group.end(), [&](std::size_t a, std::size_t b) {
        return info[a].relative < info[b].relative;
      });
      smallest.push_back(info[*first].relative);
    }
    std::vector<std::size_t> order(groups.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return smallest[a] < smallest[b]; });
    std::vector<Group> ordered;
    for (std::size_t i : order) ordered.push_back(std::move(groups[i]));
    counters.groups = ordered.size();
    for (const Group& group : ordered) counters.in_groups += group.size();

    CsvWriter& csv =
        job.csv("similar_photos.csv", {"group", "file", "width", "height", "size_bytes"});
    // Group numbers count from 1 over the ordered groups, matching the page's headings; rows keep
    // each group's position order, not the page's biggest-first order.
    for (std::size_t g = 0; g < ordered.size(); ++g)
      for (std::size_t position : ordered[g]) {
        const SimilarPhoto& photo = info[position];
        csv.write_row({std::to_string(g + 1), cell(shown(photo.path)), std::to_string(photo.width),
                       std::to_string(photo.height), std::to_string(photo.size)});
      }
    job.notify("Making the picture page...");
    // The same helper makes the thumbnails; a stop during this step leaves a shorter page.
    write_similar_page(job, ordered, info, helper, stop);
  });

  // index is empty when the run ended before job.start returned.
  if (index) {
    try {
      index->close();
    } catch (const std::exception&) {
      // The run's own result stands; the lock ends with the process at the latest.
    }
    index.reset();
  }
  job.finish(outcome, summary_lines(counters));
}

}  // namespace sortwell
