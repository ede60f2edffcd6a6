// How well the similar-photo finder finds copies. From 100 different camera photos of the
// corpus it makes, for each, a copy resized to 50%, a copy saved again at JPEG quality 60, and
// a copy stored sideways with an EXIF orientation tag; a real copy run files all 400 into a
// Clean folder, and the finder runs over it twice. Prints recall (the share of the 300 copies
// that land in their original's group; goal at least 95%), false groups (groups that join two
// different originals; goal 0), and how many pictures the second run decoded for hashing
// (goal 0). Usage: similar_quality_bench [work folder] (default: a folder under /tmp, removed).
#include <vips/vips8>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/names.h"
#include "base/text.h"
#include "run/copy_run.h"
#include "timing.h"
#include "tools/imaging.h"
#include "tools/picture_helper.h"
#include "tools/similar_photos.h"

using namespace sortwell;
namespace fs = std::filesystem;

namespace {

const fs::path CORPUS = SORTWELL_CORPUS;
constexpr std::size_t ORIGINALS = 100;
constexpr const char* VARIANTS[] = {"half", "q60", "side"};

std::vector<std::string> cells(const std::string& line, char separator) {
  std::vector<std::string> out;
  std::stringstream in(line);
  std::string cell;
  while (std::getline(in, cell, separator)) out.push_back(cell);
  return out;
}

// Camera JPEGs (EXIF names a maker) that decode, are not plain, and are at least 256 pixels on
// each side, one per content, in the manifest's order.
std::vector<fs::path> originals(const Imaging& imaging) {
  std::ifstream manifest(CORPUS / "manifest.tsv");
  std::string line;
  std::getline(manifest, line);
  std::vector<std::string> header = cells(line, '\t');
  auto column = [&](const std::string& name) {
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  const std::size_t type = column("FileType"), make = column("Make"), sha = column("sha256");
  std::set<std::string> seen;
  std::vector<fs::path> chosen;
  while (std::getline(manifest, line) && chosen.size() < ORIGINALS) {
    std::vector<std::string> row = cells(line, '\t');
    if (row.size() <= std::max({type, make, sha}) || row[type] != "JPEG" || row[make].empty() ||
        !seen.insert(row[sha]).second)
      continue;
    try {
      PictureLook look = picture_look(imaging, CORPUS / row[0]);
      if (std::min(look.width, look.height) >= 256 && !too_plain(look.dhash))
        chosen.push_back(CORPUS / row[0]);
    } catch (const std::exception&) {
    }
  }
  return chosen;
}

void make_copies(const fs::path& photo, const fs::path& folder, const std::string& id) {
  vips::VImage image = vips::VImage::new_from_file(photo.c_str());
  fs::copy_file(photo, folder / (id + ".jpg"));
  image.resize(0.5).jpegsave((folder / (id + "_half.jpg")).c_str(),
                             vips::VImage::option()->set("Q", 90));
  image.jpegsave((folder / (id + "_q60.jpg")).c_str(), vips::VImage::option()->set("Q", 60));
  // Upright first (the camera may have tagged its own), then stored a quarter to the left
  // with orientation 6, as a phone held sideways writes it.
  vips::VImage side = image.autorot().rot(VIPS_ANGLE_D270).copy();
  side.set(VIPS_META_ORIENTATION, 6);
  side.jpegsave((folder / (id + "_side.jpg")).c_str(), vips::VImage::option()->set("Q", 90));
}

struct Finished {
  std::vector<std::string> messages;
  fs::path report_folder;
  std::string done;
};

Finished drained(EventQueue& events) {
  Finished finished;
  while (auto event = events.try_take()) {
    if (event->kind == JobEvent::Kind::message) finished.messages.push_back(event->text);
    if (event->kind == JobEvent::Kind::report_folder) finished.report_folder = event->folder;
    if (event->kind == JobEvent::Kind::done) finished.done = event->text;
  }
  return finished;
}

std::string line_starting(const Finished& run, const std::string& start) {
  for (const auto& line : run.messages)
    if (line.starts_with(start)) return line;
  return "";
}

int bench_main(const fs::path& work) {
  std::optional<Imaging> imaging = load_imaging();
  if (!imaging) {
    std::fprintf(stderr, "no image library in this build\n");
    return 2;
  }
  fs::path source = work / "source", clean = work / "Clean";
  fs::create_directories(source);
  std::vector<fs::path> chosen = originals(*imaging);
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    char id[24];
    std::snprintf(id, sizeof id, "o%03zu", i);
    make_copies(chosen[i], source, id);
  }
  {
    EventQueue events;
    StopFlag stop{false};
    IndexChecks checks;
    run_job(source, clean, RunMode::copy, events, stop, checks, Reread::no);
    std::string done = drained(events).done;
    if (done != "Finished") {
      std::fprintf(stderr, "copy run: %s\n", done.c_str());
      return 1;
    }
  }

  Finished first, second;
  double first_seconds = bench::seconds_of([&] {
    EventQueue events;
    StopFlag stop{false};
    run_similar_photos(clean, events, stop);
    first = drained(events);
  });
  double second_seconds = bench::seconds_of([&] {
    EventQueue events;
    StopFlag stop{false};
    run_similar_photos(clean, events, stop);
    second = drained(events);
  });

  // The groups, by each member's original ("o017") and variant ("half", or "" for itself).
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> groups;
  std::ifstream csv(first.report_folder / "similar_photos.csv");
  std::string line;
  std::getline(csv, line);
  while (std::getline(csv, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> row = cells(line, ',');
    std::string stem = fs::path(row[1]).stem().string();
    std::string original = stem.substr(0, 4);
    std::string variant = stem.size() > 5 ? stem.substr(5) : "";
    groups[row[0]].emplace_back(original, variant);
  }
  std::map<std::string, int> found;
  int false_groups = 0;
  for (const auto& [number, members] : groups) {
    std::set<std::string> owners;
    for (const auto& member : members) owners.insert(member.first);
    if (owners.size() > 1) {
      ++false_groups;
      std::printf("  false group %s:", number.c_str());
      for (const auto& [original, variant] : members)
        std::printf(" %s%s%s", original.c_str(), variant.empty() ? "" : "_", variant.c_str());
      std::printf("\n");
      for (const auto& owner : owners)
        std::printf("    %s = %s\n", owner.c_str(),
                    chosen[std::stoul(owner.substr(1))].filename().c_str());
    }
    for (const auto& [original, variant] : members) {
      if (variant.empty()) continue;
      bool with_original = std::any_of(members.begin(), members.end(), [&](const auto& other) {
        return other.first == original && other.second.empty();
      });
      found[variant] += with_original;
    }
  }
  const int copies = static_cast<int>(chosen.size()) * 3;
  int recalled = 0;
  for (const auto& [variant, count] : found) recalled += count;

  std::printf("originals: %zu camera JPEGs of the corpus; copies: %d\n", chosen.size(), copies);
  std::printf(
      "  recall: %d of %d copies in their original's group = %.1f%%   (goal: at least "
      "95%%)\n",
      recalled, copies, 100.0 * recalled / copies);
  for (const char* variant : VARIANTS)
    std::printf("    %-5s %d of %zu\n", variant, found[variant], chosen.size());
  std::printf("  false groups (two different originals): %d   (goal: 0)\n", false_groups);
  std::printf("  first run:  %.1f s; %s\n", first_seconds,
              line_starting(first, "Photos looked at:").c_str());
  std::printf("  second run: %.1f s; %s\n", second_seconds,
              line_starting(second, "Photos looked at:").c_str());
  std::printf("  %s\n", line_starting(second, "Groups of photos").c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The finder decodes in a helper: this program itself, started again in the hidden mode.
  if (argc > 1 && std::string(argv[1]) == PICTURE_HELPER_FLAG) return picture_helper_main();
  if (VIPS_INIT(argv[0]) != 0) return 2;
  bool temporary = argc < 2;
  fs::path work = temporary
                      ? fs::temp_directory_path() / ("similar_quality_" + uuid_hex().substr(0, 8))
                      : fs::path(argv[1]);
  int status = bench_main(work);
  if (temporary) fs::remove_all(work);
  return status;
}
