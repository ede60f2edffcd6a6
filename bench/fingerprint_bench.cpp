// How close `fingerprint` of a cached file comes to hashing the same bytes straight from
// memory on as many threads as it uses itself: MD5 on one thread and SHA-256 on another over
// the same buffer. Medians of five interleaved rounds; prints the ratio, goal at least 0.90.
// Usage: fingerprint_bench [MiB] (default 1024).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/names.h"
#include "base/text.h"
#include "platform/digest.h"
#include "platform/fingerprint.h"
#include "platform/platform.h"
#include "timing.h"

using namespace sortwell;
namespace fs = std::filesystem;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One digest over `blocks` copies of the block.
void digest_blocks(DigestKind kind, const std::vector<unsigned char>& block, int blocks) {
  Digest digest(kind);
  for (int i = 0; i < blocks; ++i) digest.update(block.data(), block.size());
  digest.hex();
}

// The in-memory baseline: the same digests over the same bytes, no file in between, MD5 and
// SHA-256 on two threads at once as `fingerprint` runs them.
double hash_from_memory(const std::vector<unsigned char>& block, int blocks) {
  auto start = std::chrono::steady_clock::now();
  std::thread md5([&] { digest_blocks(DigestKind::md5, block, blocks); });
  digest_blocks(DigestKind::sha256, block, blocks);
  md5.join();
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  int mib = argc > 1 ? std::atoi(argv[1]) : 1024;
  int blocks = mib / 4;
  std::vector<unsigned char> block(CHUNK_SIZE);
  std::mt19937 random(42);
  for (auto& byte : block) byte = static_cast<unsigned char>(random());

  fs::path path = fs::temp_directory_path() / "sortwell-fingerprint-bench.bin";
  {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < blocks; ++i)
      out.write(reinterpret_cast<const char*>(block.data()),
                static_cast<std::streamsize>(block.size()));
  }
  fingerprint(path);  // warm the page cache

  std::vector<double> file_times, memory_times;
  for (int round = 0; round < 5; ++round) {  // interleaved: the machine is noisy
    file_times.push_back(bench::seconds_of([&] { fingerprint(path); }));
    memory_times.push_back(hash_from_memory(block, blocks));
  }
  fs::remove(path);
  double file = bench::median(file_times), memory = bench::median(memory_times);
  double bytes = static_cast<double>(blocks) * CHUNK_SIZE;
  std::printf("fingerprint of a cached %d MiB file: %.3f s (%.0f MB/s), median of 5\n",
              blocks * 4, file, bytes / file / 1e6);
  std::printf("MD5 and SHA-256 of the same bytes in memory, two threads: %.3f s (%.0f MB/s)\n",
              memory, bytes / memory / 1e6);
  std::printf("ratio (file speed / memory speed): %.3f (goal: at least 0.90)\n", memory / file);
  return 0;
}
