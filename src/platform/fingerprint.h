// A file's fingerprint: its size, MD5 and SHA-256, read in one pass. The SHA-256 is a kept
// file's identity; the MD5 is only a second check value. Stateless; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace sortwell {

// Block size of every read that feeds a digest.
constexpr std::size_t CHUNK_SIZE = 4 * 1024 * 1024;

// (size, MD5 as 32 lower-case hex digits, SHA-256 as 64). Equal only when all three are.
struct Fingerprint {
  std::uint64_t size = 0;
  std::string md5;
  std::string sha256;
  bool operator==(const Fingerprint&) const = default;
};

// Reads the file once in CHUNK_SIZE blocks, feeding MD5 and SHA-256 from the same block.
// Throws the file system's errors, and std::runtime_error("File changed while it was being
// read") when size, modification time or change time moved during the read.
// The read starts from the status the File was opened with, so a change between opening and
// reading counts as well.
class File;
Fingerprint fingerprint(const File& file);
Fingerprint fingerprint(const std::filesystem::path& path);

// A SHA-256 fed block by block, for data that passes through on its way elsewhere (a copy).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(const void* data, std::size_t length);
  // 64 lower-case hex digits; call once.
  std::string hex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// The SHA-256 alone, as 64 lower-case hex digits, read and checked for changes the same way:
// for the tools, which compare nothing else and need not pay for the MD5.
std::string sha256_of(const File& file);

}  // namespace sortwell
