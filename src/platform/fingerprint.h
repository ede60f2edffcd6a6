// A file's fingerprint: its size, MD5 and SHA-256, read in one pass. The SHA-256 is a kept
// file's identity; the MD5 is only a second check value. Stateless; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <stdexcept>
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

class File;
class Digest;

// A file that changed (size, modification or change time) between its opening and the end of
// its reading: what was read may be no one version of it.
class FileChanged : public std::runtime_error {
 public:
  FileChanged() : std::runtime_error("File changed while it was being read") {}
};

// The one way a file's contents are read for a digest: one pass over an open File, from its
// start to the size it had when opened, block by block, checked for interruption before each
// block; `finish` then applies the one rule for a file that changed while it was read. The
// status the File was opened with is the "before", so a change between opening and reading
// counts as well. Used on one thread at a time.
class HashingReader {
 public:
  explicit HashingReader(const File& file);
  // The next block, at most `capacity` bytes, read into `block`; 0 after the last.
  std::size_t next(unsigned char* block, std::size_t capacity);
  // Bytes still to read, by the size the file was opened with.
  std::uint64_t left() const;
  // After the last block: the size read. Throws FileChanged.
  std::uint64_t finish();

 private:
  const File& file_;
  std::uint64_t offset_ = 0;
};

// Reads the file once through a HashingReader in CHUNK_SIZE blocks, feeding every digest of
// `digests` and then `sink` (the bytes on their way to a copy) with each block. Gives the size.
// Throws the file system's errors, FileChanged, and what `sink` throws.
using BlockSink = std::function<void(const unsigned char* data, std::size_t size)>;
std::uint64_t read_hashed(const File& file, std::initializer_list<Digest*> digests,
                          const BlockSink& sink = nullptr);

// (size, MD5, SHA-256) read by `read_hashed`, the two digests of a large block on two cores.
Fingerprint fingerprint(const File& file);
Fingerprint fingerprint(const std::filesystem::path& path);

// The SHA-256 alone, as 64 lower-case hex digits, read and checked for changes the same way:
// for the tools, which compare nothing else and need not pay for the MD5.
std::string sha256_of(const File& file);

}  // namespace sortwell
