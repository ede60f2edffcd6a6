#include "platform/fingerprint.h"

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

// Blocks at least this large have their MD5 computed on a second thread beside the SHA-256;
// below it, starting a thread costs more than it saves.
constexpr std::size_t PARALLEL_DIGEST_BYTES = 256 * 1024;

// Reads the whole file once, feeding SHA-256 and, when `md5` is given, MD5 from the same block.
// Gives the size read.
std::uint64_t digest_file(const File& file, Digest& sha, Digest* md5) {
  const FileStatus& before = file.status();
  if (before.size > CHUNK_SIZE) file.advise_sequential();
  // One block buffer per thread, kept between files: a fresh 4 MiB buffer per file would cost
  // more than hashing a small file.
  thread_local std::vector<unsigned char> block(CHUNK_SIZE);
  for (std::int64_t offset = 0;;) {
    check_interrupt();
    std::size_t size = file.read_at(offset, block.data(), block.size());
    if (size == 0) break;
    offset += static_cast<std::int64_t>(size);
    if (!md5 || size < PARALLEL_DIGEST_BYTES) {
      sha.update(block.data(), size);
      if (md5) md5->update(block.data(), size);
    } else {
      // Large blocks: the two digests of the same bytes on two cores at once.
      // `block` is thread-local: the other thread is handed its address, not its name.
      const unsigned char* data = block.data();
      std::thread second([=] { md5->update(data, size); });
      sha.update(data, size);
      second.join();
    }
  }
  FileStatus after = file.current_status();
  if (!same_version(after, before))
    throw std::runtime_error("File changed while it was being read");
  return after.size;
}

}  // namespace

Fingerprint fingerprint(const std::filesystem::path& path) {
  return fingerprint(File::open(path));
}

Fingerprint fingerprint(const File& file) {
  Digest sha(DigestKind::sha256);
  Digest md5(DigestKind::md5);
  Fingerprint result;
  result.size = digest_file(file, sha, &md5);
  result.md5 = md5.hex();
  result.sha256 = sha.hex();
  return result;
}

struct Sha256::Context {
  Digest digest{DigestKind::sha256};
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {}
Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t length) {
  context_->digest.update(data, length);
}

std::string Sha256::hex() {
  return context_->digest.hex();
}

std::string sha256_of(const File& file) {
  Digest sha(DigestKind::sha256);
  digest_file(file, sha, nullptr);
  return sha.hex();
}

}  // namespace sortwell
