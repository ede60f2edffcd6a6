// What this machine can do at best for a dry run, as a yardstick for it: every file under a folder
// read once, in 1 MiB reads, and hashed with MD5 and SHA-256 through OpenSSL's EVP (which uses
// the CPU's SHA instructions where it has them), the files shared out over one thread per core.
// No report, no database, no date: only the reading and the hashing a dry run cannot avoid.
//
// With --sha256 it hashes with SHA-256 alone and prints "HEX  PATH" for every file, sorted by the
// path below FOLDER, so that two folders' lists can be compared (the hand-made verified copy).
//
// Usage: hash_limit [--sha256] FOLDER
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t READ_SIZE = 1 << 20;

struct Digests {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md5{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> sha{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

std::string hex(const unsigned char* bytes, unsigned size) {
  static const char DIGITS[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < size; ++i) {
    out += DIGITS[bytes[i] >> 4];
    out += DIGITS[bytes[i] & 15];
  }
  return out;
}

// The file's SHA-256 in hex, or "" when it could not be read.
std::string hash_file(const fs::path& path, bool with_md5, Digests& d, std::vector<char>& buffer,
                      std::uint64_t& bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  EVP_DigestInit_ex(d.sha.get(), EVP_sha256(), nullptr);
  if (with_md5) EVP_DigestInit_ex(d.md5.get(), EVP_md5(), nullptr);
  for (;;) {
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      ::close(fd);
      return "";
    }
    if (got == 0) break;
    bytes += static_cast<std::uint64_t>(got);
    EVP_DigestUpdate(d.sha.get(), buffer.data(), static_cast<std::size_t>(got));
    if (with_md5) EVP_DigestUpdate(d.md5.get(), buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (with_md5) EVP_DigestFinal_ex(d.md5.get(), digest, &size);
  EVP_DigestFinal_ex(d.sha.get(), digest, &size);
  return hex(digest, size);
}

}  // namespace

int main(int argc, char** argv) {
  bool list = argc == 3 && std::string(argv[1]) == "--sha256";
  if (argc != 2 && !list) {
    std::fprintf(stderr, "usage: hash_limit [--sha256] FOLDER\n");
    return 2;
  }
  const fs::path root = argv[argc - 1];
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (std::error_code error; entry.is_regular_file(error)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());

  std::vector<std::string> sums(files.size());
  std::atomic<std::size_t> next{0};
  std::atomic<std::uint64_t> total{0};
  std::atomic<int> failed{0};
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < cores; ++t) {
    threads.emplace_back([&] {
      Digests digests;
      std::vector<char> buffer(READ_SIZE);
      std::uint64_t bytes = 0;
      for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
        sums[i] = hash_file(files[i], !list, digests, buffer, bytes);
        if (sums[i].empty()) ++failed;
      }
      total += bytes;
    });
  }
  for (auto& thread : threads) thread.join();

  if (list) {
    for (std::size_t i = 0; i < files.size(); ++i)
      std::printf("%s  %s\n", sums[i].c_str(), files[i].lexically_relative(root).c_str());
  } else {
    std::printf("%zu files, %llu bytes, %u threads\n", files.size(),
                static_cast<unsigned long long>(total.load()), cores);
  }
  if (failed) std::fprintf(stderr, "%d files could not be read\n", failed.load());
  return failed ? 1 : 0;
}
