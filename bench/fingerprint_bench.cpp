// How close `fingerprint` of a cached file comes to hashing the same bytes straight from
// memory (MD5 and SHA-256 fed from one buffer in one pass). Prints the ratio; the goal is at
// least 0.90. Usage: fingerprint_bench [MiB] (default 1024).
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "base/clock.h"
#include "base/names.h"
#include "base/text.h"
#include "platform/fingerprint.h"
#include "platform/platform.h"

using namespace sortwell;
namespace fs = std::filesystem;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The in-memory baseline: the same digests over the same bytes, no file in between.
double hash_from_memory(const std::vector<unsigned char>& block, int blocks) {
  auto start = std::chrono::steady_clock::now();
  EVP_MD_CTX* sha = EVP_MD_CTX_new();
  EVP_MD_CTX* md5 = EVP_MD_CTX_new();
  EVP_DigestInit_ex(sha, EVP_sha256(), nullptr);
  EVP_DigestInit_ex(md5, EVP_md5(), nullptr);
  for (int i = 0; i < blocks; ++i) {
    EVP_DigestUpdate(sha, block.data(), block.size());
    EVP_DigestUpdate(md5, block.data(), block.size());
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned length;
  EVP_DigestFinal_ex(sha, out, &length);
  EVP_DigestFinal_ex(md5, out, &length);
  EVP_MD_CTX_free(sha);
  EVP_MD_CTX_free(md5);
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

  double best_file = 1e9, best_memory = 1e9;
  for (int round = 0; round < 3; ++round) {  // interleaved, best of three: the machine is noisy
    auto start = std::chrono::steady_clock::now();
    fingerprint(path);
    best_file = std::min(best_file, seconds_since(start));
    best_memory = std::min(best_memory, hash_from_memory(block, blocks));
  }
  fs::remove(path);
  double bytes = static_cast<double>(blocks) * CHUNK_SIZE;
  std::printf("fingerprint of a cached %d MiB file: %.3f s (%.0f MB/s)\n", blocks * 4, best_file,
              bytes / best_file / 1e6);
  std::printf("MD5+SHA-256 of the same bytes in memory: %.3f s (%.0f MB/s)\n", best_memory,
              bytes / best_memory / 1e6);
  std::printf("ratio (file speed / memory speed): %.3f (goal: at least 0.90)\n",
              best_memory / best_file);
  return 0;
}
