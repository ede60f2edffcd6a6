// What reading an export's archives in place costs, side by side with the archiving tools:
//   index:  the pass over every part that indexes the export's JSON files (TakeoutIndex); in a
//           zip it seeks past the photos, in a .tgz it must decompress them all
//   read:   every entry streamed once, each file's bytes through SHA-256, as a copy run would
//   tool:   the archiving tool's own pass over the same parts to nothing (`unzip -p` or
//           `tar xzOf` into /dev/null), what a user's extraction costs before any copy
// Each line is the median of ROUNDS rounds, the three taking turns within a round, over a warm
// page cache; then index / read (what indexing first adds to a run) and read / tool. Peak memory
// is the process's own (it never runs the tools in itself).
// Usage: archive_read_bench ROUNDS PART...   (the parts of one export, in order; bench/make_takeout.sh)
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/digest.h"
#include "platform/file.h"
#include "source/archive_reader.h"
#include "source/takeout_index.h"
#include "timing.h"

namespace {

using namespace sortwell;
namespace fs = std::filesystem;

struct Counts {
  std::uint64_t entries = 0, bytes = 0;
};

Counts read_every_entry(const std::vector<fs::path>& parts) {
  Counts counts;
  for (const fs::path& part : parts) {
    File file = File::open(part);
    FileReader bytes(file);
    ArchiveReader reader(bytes, file.status());
    while (std::optional<ArchiveEntry> entry = reader.next()) {
      ++counts.entries;
      if (entry->type != EntryType::file) continue;
      Digest digest(DigestKind::sha256);
      reader.stream([&](const char* data, std::size_t length) {
        digest.update(data, length);
        counts.bytes += length;
      });
      digest.hex();
    }
  }
  return counts;
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void run_tool(const std::vector<fs::path>& parts) {
  for (const fs::path& part : parts) {
    bool zip = part.extension() == ".zip";
    std::string command = (zip ? "unzip -p " : "tar xzOf ") + quoted(part.string()) + " >/dev/null";
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "failed: %s\n", command.c_str());
      std::exit(1);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: archive_read_bench ROUNDS PART...\n");
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  std::vector<fs::path> parts(argv + 2, argv + argc);
  std::vector<double> index_times, read_times, tool_times;
  std::size_t jsons = 0;
  Counts counts;
  for (int round = 0; round < rounds; ++round) {
    auto index = [&] {
      IndexedExport made = index_export(parts);
      jsons = made.index.size();
      for (const auto& problem : made.problems)
        if (!problem.empty()) std::fprintf(stderr, "part problem: %s\n", problem.c_str());
    };
    auto read = [&] { counts = read_every_entry(parts); };
    auto tool = [&] { run_tool(parts); };
    // Who goes first turns round by round.
    if (round % 2 == 0) {
      index_times.push_back(bench::seconds_of(index));
      read_times.push_back(bench::seconds_of(read));
      tool_times.push_back(bench::seconds_of(tool));
    } else {
      tool_times.push_back(bench::seconds_of(tool));
      read_times.push_back(bench::seconds_of(read));
      index_times.push_back(bench::seconds_of(index));
    }
  }
  double index = bench::median(index_times), read = bench::median(read_times),
         tool = bench::median(tool_times);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%zu parts, %llu entries, %llu bytes of files, %zu JSON files indexed\n",
              parts.size(), static_cast<unsigned long long>(counts.entries),
              static_cast<unsigned long long>(counts.bytes), jsons);
  std::printf("index pass         %8.2f s\n", index);
  std::printf("read every entry   %8.2f s\n", read);
  std::printf("tool to /dev/null  %8.2f s\n", tool);
  std::printf("index / read       %8.2f\n", index / read);
  std::printf("read / tool        %8.2f\n", read / tool);
  std::printf("peak memory        %8.1f MB\n", usage.ru_maxrss / 1024.0);
  return 0;
}
