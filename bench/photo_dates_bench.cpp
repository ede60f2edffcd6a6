// Times the copy run's date reading (read_head, sniff, media_info) over every photo of the
// real-media corpus against one `exiftool -fast2 -T -DateTimeOriginal` process over the same
// files, with warm caches, and prints both median times and their ratio (the aim is at least
// 50 times faster).
// First, without the corpus: a hostile HEIF whose item table holds 20,000 items of 65,535
// extents with empty fields, against the same table with one extent per item. Stepping over the
// extents one by one would take a billion steps; the aim is a ratio near 1.
//
//   photo_dates_bench [CORPUS]   (default: the corpus beside the repository)
#include "timing.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "media/formats.h"
#include "media/photo_dates.h"
#include "platform/file.h"

namespace fs = std::filesystem;
using namespace sortwell;

namespace {

constexpr int OUR_ROUNDS = 9;
constexpr int EXIFTOOL_ROUNDS = 3;

using sortwell::bench::median;
using sortwell::bench::seconds_of;

// The photos of the corpus as the copy run sees them: whatever sniff calls "Photos".
std::vector<fs::path> corpus_photos(const fs::path& corpus) {
  std::vector<fs::path> photos;
  for (const auto& entry : fs::recursive_directory_iterator(corpus / "files")) {
    if (!entry.is_regular_file()) continue;
    File file = File::open(entry.path());
    if (sniff(read_head(FileReader(file)), entry.file_size()).category == Category::photos)
      photos.push_back(entry.path());
  }
  std::sort(photos.begin(), photos.end());
  return photos;
}

// One pass of the copy run's date reading; gives the number of dates found.
int read_dates(const std::vector<fs::path>& photos) {
  int dated = 0;
  for (const fs::path& path : photos) {
    // As the copy run does: one open, the status from it, the head and the date through it.
    File file = File::open(path);
    FileReader contents(file);
    Sniffed sniffed = sniff(read_head(contents), file.status().size);
    if (media_info(contents, sniffed.format).date) ++dated;
  }
  return dated;
}

std::string be16(unsigned value) {
  return {static_cast<char>(value >> 8), static_cast<char>(value)};
}
std::string box(const std::string& type, const std::string& body) {
  std::size_t size = body.size() + 8;
  return be16(static_cast<unsigned>(size >> 16)) + be16(static_cast<unsigned>(size & 0xFFFF)) +
         type + body;
}
std::string full_box(const std::string& type, const std::string& body) {
  return box(type, std::string(4, '\0') + body);
}

// A HEIF of one Exif item (that no extent places) and 20,000 items of `extents` extents each,
// every field of size 0 (ISO/IEC 14496-12 8.11.3, iloc version 0).
std::string heif_of_empty_extents(unsigned extents) {
  std::string items = std::string("\0\0", 2) + be16(20000);
  for (int i = 0; i < 20000; ++i) items += be16(3) + be16(0) + be16(extents);
  std::string infe = box("infe", std::string("\x02\0\0\0", 4) + be16(2) + be16(0) +
                                     std::string("Exif\0", 5));
  return box("ftyp", "heic") +
         full_box("meta", full_box("iinf", be16(1) + infe) + full_box("iloc", items));
}

void time_empty_extents() {
  const std::string hostile = heif_of_empty_extents(65535), plain = heif_of_empty_extents(1);
  std::vector<double> hostile_times, plain_times;
  for (int i = 0; i < OUR_ROUNDS; ++i) {
    plain_times.push_back(seconds_of([&] { (void)heif_date(FileReader(plain)); }));
    hostile_times.push_back(seconds_of([&] { (void)heif_date(FileReader(hostile)); }));
  }
  double h = median(hostile_times), p = median(plain_times);
  std::printf("HEIF item table, 20,000 items: 65,535 empty extents each %.2f ms, one each %.2f ms "
              "(ratio %.2f, aim: near 1)\n",
              h * 1000, p * 1000, h / p);
}

}  // namespace

int main(int argc, char** argv) {
  time_empty_extents();
  fs::path corpus = argc > 1 ? fs::path(argv[1]) : fs::path(SORTWELL_CORPUS);
  if (!fs::is_directory(corpus / "files")) {
    std::fprintf(stderr, "No corpus at %s\n", corpus.c_str());
    return 2;
  }
  std::vector<fs::path> photos = corpus_photos(corpus);

  // exiftool reads the same list from an argument file, one path a line.
  char list_name[] = "/tmp/photo_dates_bench_XXXXXX";
  int fd = ::mkstemp(list_name);
  if (fd < 0) return 2;
  ::close(fd);
  {
    std::ofstream list(list_name);
    for (const fs::path& path : photos) list << path.string() << '\n';
  }
  std::string command =
      std::string("exiftool -fast2 -T -DateTimeOriginal -@ '") + list_name + "' >/dev/null 2>&1";

  int dated = read_dates(photos);  // warms the caches for both
  // exiftool exits with 1 when some file gave an error (the corpus holds broken files on
  // purpose); 127 means it is not installed.
  int status = std::system(command.c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
    std::fprintf(stderr, "exiftool failed: %s\n", command.c_str());
    ::unlink(list_name);
    return 2;
  }
  std::vector<double> ours, theirs;
  for (int i = 0; i < OUR_ROUNDS; ++i) ours.push_back(seconds_of([&] { read_dates(photos); }));
  for (int i = 0; i < EXIFTOOL_ROUNDS; ++i)
    theirs.push_back(seconds_of([&] { (void)std::system(command.c_str()); }));
  ::unlink(list_name);

  double our_time = median(ours), their_time = median(theirs);
  std::printf("photos: %zu (%d with a date)\n", photos.size(), dated);
  std::printf("media_info (read_head, sniff, media_info): %8.1f ms  (median of %d)\n",
              our_time * 1000, OUR_ROUNDS);
  std::printf("exiftool -fast2 -T -DateTimeOriginal:      %8.1f ms  (median of %d)\n",
              their_time * 1000, EXIFTOOL_ROUNDS);
  std::printf("ratio: %.1f times faster (aim: at least 50)\n", their_time / our_time);
  return 0;
}
