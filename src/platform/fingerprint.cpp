#include "platform/fingerprint.h"

#include <algorithm>
#include <memory>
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
  // One block buffer per thread, kept between files: a fresh 4 MiB buffer per file would cost
  // more than hashing a small file.
  thread_local std::vector<unsigned char> block(CHUNK_SIZE);
  std::vector<std::thread> others;
  while (std::size_t size = reader.next(block.data(), block.size())) {
    // `block` is thread-local: other threads are handed its address, not its name.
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
