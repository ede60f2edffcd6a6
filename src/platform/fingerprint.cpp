#include "platform/fingerprint.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/digest.h"
#include "platform/file.h"
#include "platform/interrupt.h"

namespace sortwell {

namespace {

// Blocks at least this large have their other digests computed on threads of their own beside
// the first; below it, starting a thread costs more than it saves.
constexpr std::size_t PARALLEL_DIGEST_BYTES = 256 * 1024;

// Block buffers kept between files: a fresh 4 MiB buffer per file would cost more than hashing
// a small file. One list for all threads, not a buffer per thread: mingw-w64's threads library
// crashes tearing down per-thread objects that have destructors as a thread ends.
class SpareBlocks {
 public:
  std::unique_ptr<unsigned char[]> take() {
    {
      std::lock_guard lock(mutex_);
      if (!spare_.empty()) {
        std::unique_ptr<unsigned char[]> block = std::move(spare_.back());
        spare_.pop_back();
        return block;
      }
    }
    return std::make_unique_for_overwrite<unsigned char[]>(CHUNK_SIZE);
  }

  void give_back(std::unique_ptr<unsigned char[]> block) {
    std::lock_guard lock(mutex_);
    spare_.push_back(std::move(block));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<unsigned char[]>> spare_;  // at most one per thread reading at once
};

// One block, given back however the reading ends.
class LentBlock {
 public:
  LentBlock() : block_(spares().take()) {}
  ~LentBlock() { spares().give_back(std::move(block_)); }
  LentBlock(const LentBlock&) = delete;
  LentBlock& operator=(const LentBlock&) = delete;
  unsigned char* data() const { return block_.get(); }

 private:
  // Never destroyed: a thread still reading as the process ends must find it.
  static SpareBlocks& spares() {
    static SpareBlocks* const spares = new SpareBlocks;
    return *spares;
  }
  std::unique_ptr<unsigned char[]> block_;
};

}  // namespace

HashingReader::HashingReader(const File& file) : file_(file) {
  if (file.status().size > CHUNK_SIZE) file.advise_sequential();
}

std::size_t HashingReader::next(unsigned char* block, std::size_t capacity) {
  const std::uint64_t size = file_.status().size;
  if (offset_ >= size) return 0;
  check_interrupt();
  // Up to the size the file had when it was opened; a file that grew since fails `finish`, as
  // one that shrank does.
  std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, size - offset_));
  std::size_t got = file_.read_at(static_cast<std::int64_t>(offset_), block, want);
  offset_ += got;
  if (got == 0) offset_ = size;  // cut short: the status check says so
  return got;
}

std::uint64_t HashingReader::left() const {
  const std::uint64_t size = file_.status().size;
  return offset_ < size ? size - offset_ : 0;
}

std::uint64_t HashingReader::finish() {
  FileStatus after = file_.current_status();
  if (!same_version(after, file_.status())) throw FileChanged();
  return after.size;
}

std::uint64_t read_hashed(const File& file, std::initializer_list<Digest*> digests,
                          const BlockSink& sink) {
  HashingReader reader(file);
  LentBlock block;
  std::vector<std::thread> others;
  while (std::size_t size = reader.next(block.data(), CHUNK_SIZE)) {
    const unsigned char* data = block.data();
    auto digest = digests.begin();
    if (size >= PARALLEL_DIGEST_BYTES)
      for (auto other = std::next(digest); other != digests.end(); ++other)
        others.emplace_back([=] { (*other)->update(data, size); });
    (*digest)->update(data, size);
    if (size < PARALLEL_DIGEST_BYTES)
      for (auto other = std::next(digest); other != digests.end(); ++other)
        (*other)->update(data, size);
    for (std::thread& thread : others) thread.join();
    others.clear();
    if (sink) sink(data, size);
  }
  return reader.finish();
}

Fingerprint fingerprint(const std::filesystem::path& path) {
  return fingerprint(File::open(path));
}

Fingerprint fingerprint(const File& file) {
  Digest sha(DigestKind::sha256);
  Digest md5(DigestKind::md5);
  Fingerprint result;
  result.size = read_hashed(file, {&sha, &md5});
  result.md5 = md5.hex();
  result.sha256 = sha.hex();
  return result;
}

std::string sha256_of(const File& file) {
  Digest sha(DigestKind::sha256);
  read_hashed(file, {&sha});
  return sha.hex();
}

}  // namespace sortwell
