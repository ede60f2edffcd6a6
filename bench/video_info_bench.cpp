// Times the video readers against exiftool over the corpus's videos (MP4/QuickTime, AVI, ASF,
// Matroska), side by side with warm caches: `media_info` plus `video_length` for each file, as
// the copy run asks them, against one `exiftool -fast2 -T -CreateDate -Duration` process over the
// same files. Prints the median times and their ratio. Then shows how few bytes `damage_check`
// reads of whole JPEGs, from the process's read counter (/proc/self/io, Linux).
//
//   video_info_bench [corpus folder]     default: the SORTWELL_CORPUS the build was given
#include "timing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "media/formats.h"
#include "platform/file.h"

namespace fs = std::filesystem;
using namespace sortwell;

namespace {

constexpr int ROUNDS = 5;

using sortwell::bench::median;
using sortwell::bench::seconds_of;

// Bytes this process has asked the kernel to read so far, or -1 where that is not known.
long long bytes_read() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

int main(int argc, char** argv) {
  fs::path corpus = argc > 1 ? fs::path(argv[1]) : fs::path(SORTWELL_CORPUS);
  const std::map<std::string, FileFormat> FORMATS = {{"mp4-mov", FileFormat::mp4},
                                                      {"avi", FileFormat::avi},
                                                      {"asf", FileFormat::asf},
                                                      {"mkv", FileFormat::mkv}};
  std::vector<std::pair<fs::path, FileFormat>> videos;
  for (const auto& [folder, format] : FORMATS) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(corpus / "files" / folder, error))
      if (entry.is_regular_file()) videos.emplace_back(entry.path(), format);
  }
  if (videos.empty()) {
    std::fprintf(stderr, "No videos under %s/files\n", corpus.c_str());
    return 1;
  }
  std::sort(videos.begin(), videos.end());

  // Warm the page cache and write exiftool's argument file.
  fs::path list = fs::temp_directory_path() / "video_info_bench_files.txt";
  {
    std::ofstream out(list);
    for (const auto& [path, format] : videos) {
      std::ifstream in(path, std::ios::binary);
      std::vector<char> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      out << path.string() << '\n';
    }
  }

  int dated = 0, measured = 0;
  std::vector<double> ours, theirs;
  for (int round = 0; round < ROUNDS; ++round) {
    dated = measured = 0;
    ours.push_back(seconds_of([&] {
      for (const auto& [path, format] : videos) {
        File file = File::open(path);
        FileReader contents(file);
        MediaInfo info = media_info(contents, format);
        std::optional<double> length = info.length ? info.length : video_length(contents, format);
        dated += info.date.has_value();
        measured += length.has_value();
      }
    }));
  }
  std::string command =
      "exiftool -fast2 -T -CreateDate -Duration -@ " + quoted(list.string()) + " >/dev/null 2>&1";
  for (int round = 0; round < 3; ++round)
    theirs.push_back(seconds_of([&] { (void)std::system(command.c_str()); }));
  fs::remove(list);

  double a = median(ours), b = median(theirs);
  std::printf("%zu videos (%d dated, %d with a length)\n", videos.size(), dated, measured);
  std::printf("media_info + video_length: %9.3f ms  (%.1f us per file)\n", a * 1e3,
              a * 1e6 / videos.size());
  std::printf("exiftool -fast2, one run:   %9.3f ms  (%.1f us per file)\n", b * 1e3,
              b * 1e6 / videos.size());
  std::printf("ratio: %.0fx faster\n", b / a);

  // damage_check of whole JPEGs: headers and the last 4 KiB, never the picture data.
  long long before = bytes_read();
  if (before < 0) return 0;
  long long jpeg_bytes = 0, read_total = 0;
  int jpegs = 0, whole = 0;
  for (const auto& entry : fs::directory_iterator(corpus / "files" / "jpeg")) {
    if (!entry.is_regular_file() || entry.file_size() < 64 * 1024) continue;
    long long start = bytes_read();
    File file = File::open(entry.path());
    std::optional<std::string> reason = damage_check(FileReader(file), FileFormat::jpeg);
    long long used = bytes_read() - start;
    if (reason) continue;  // cut-off files of the corpus are read in full, as they should be
    ++jpegs;
    whole += used < 64 * 1024;
    jpeg_bytes += static_cast<long long>(entry.file_size());
    read_total += used;
  }
  std::printf(
      "damage_check of %d whole JPEGs of 64 KiB or more: %lld of %lld bytes read "
      "(%.2f%%); %d of them read less than 64 KiB\n",
      jpegs, read_total, jpeg_bytes, 100.0 * read_total / std::max(1LL, jpeg_bytes), whole);
  return 0;
}
