// Reduced-scale decoding for the difference hash against decoding the same camera JPEGs at
// full size with the same library, side by side. The camera JPEGs are the corpus's JPEGs whose
// EXIF names a camera maker. The full-size baseline is the hash's own pipeline (luma, 9 x 8)
// with every pixel decoded. Prints the ratio; the goal is at most 0.15.
// The ratio is printed for each scale too: a JPEG under 512 pixels on a side cannot be
// decoded smaller without going under LOOK_SIDE. Usage: similar_decode_bench [rounds] (3).
#include <vips/vips8>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "timing.h"
#include "tools/imaging.h"

using namespace sortwell;
namespace fs = std::filesystem;

namespace {

const fs::path CORPUS = SORTWELL_CORPUS;

struct Photo {
  fs::path path;
  std::uint64_t pixels;
  int shrink;  // the scale the hash decodes at: 1, 2, 4 or 8
};

std::vector<std::string> cells(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  std::string cell;
  while (std::getline(in, cell, '\t')) out.push_back(cell);
  return out;
}

// Decoded whole, then the hash's own steps in its order: 8-bit sRGB, BT.601 luma, the
// triangle filter down to 9 x 8.
void full_size_look(const fs::path& path) {
  vips::VImage image = vips::VImage::jpegload(
      path.c_str(), vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
  if (image.bands() >= 3)
    image = image.colourspace(VIPS_INTERPRETATION_sRGB)
                .extract_band(0, vips::VImage::option()->set("n", 3))
                .recomb(vips::VImage::new_matrixv(3, 1, 0.299, 0.587, 0.114))
                .rint()
                .cast(VIPS_FORMAT_UCHAR);
  image = image.resize(9.0 / image.width(), vips::VImage::option()
                                                ->set("vscale", 8.0 / image.height())
                                                ->set("kernel", VIPS_KERNEL_LINEAR));
  std::size_t size = 0;
  g_free(image.write_to_memory(&size));
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  std::optional<Imaging> imaging = load_imaging();
  if (!imaging) {
    std::fprintf(stderr, "no image library in this build\n");
    return 2;
  }
  std::ifstream manifest(CORPUS / "manifest.tsv");
  std::string line;
  std::getline(manifest, line);
  std::vector<std::string> header = cells(line);
  auto column = [&](const std::string& name) {
    for (std::size_t i = 0; i < header.size(); ++i)
      if (header[i] == name) return i;
    return header.size();
  };
  const std::size_t type = column("FileType"), make = column("Make");
  std::vector<Photo> photos;
  while (std::getline(manifest, line)) {
    std::vector<std::string> row = cells(line);
    if (row.size() <= std::max(type, make) || row[type] != "JPEG" || row[make].empty()) continue;
    fs::path path = CORPUS / row[0];
    try {
      PictureLook look = picture_look(*imaging, path);
      full_size_look(path);
      int shrink = 1;
      for (int s : {8, 4, 2})
        if (shrink == 1 && (look.width + s - 1) / s >= LOOK_SIDE &&
            (look.height + s - 1) / s >= LOOK_SIDE)
          shrink = s;
      photos.push_back({path, static_cast<std::uint64_t>(look.width) * look.height, shrink});
    } catch (const std::exception&) {
      // Damaged camera files are for the damage tests, not for timing.
    }
  }

  // Side by side, photo by photo: the best of `rounds` of each, summed by the scale used.
  std::map<int, std::pair<double, double>> by_shrink;
  std::map<int, int> count;
  double reduced = 0, full = 0;
  for (const Photo& photo : photos) {
    std::vector<double> r, f;
    for (int round = 0; round < rounds; ++round) {
      r.push_back(bench::seconds_of([&] { picture_look(*imaging, photo.path); }));
      f.push_back(bench::seconds_of([&] { full_size_look(photo.path); }));
    }
    double best_r = *std::min_element(r.begin(), r.end());
    double best_f = *std::min_element(f.begin(), f.end());
    reduced += best_r;
    full += best_f;
    by_shrink[photo.shrink].first += best_r;
    by_shrink[photo.shrink].second += best_f;
    ++count[photo.shrink];
  }
  double pixels = 0;
  for (const Photo& photo : photos) pixels += static_cast<double>(photo.pixels);
  std::printf("camera JPEGs of the corpus: %zu (%.0f megapixels in all), best of %d each\n",
              photos.size(), pixels / 1e6, rounds);
  std::printf("  reduced-scale hash: %.3f s\n", reduced);
  std::printf("  full-size decode:   %.3f s\n", full);
  std::printf("  ratio: %.3f   (goal: at most 0.15)\n", reduced / full);
  for (const auto& [shrink, times] : by_shrink)
    std::printf("    decoded at 1/%d: %3d photos, %.3f s against %.3f s, ratio %.3f\n", shrink,
                count[shrink], times.first, times.second, times.first / times.second);
  return 0;
}
