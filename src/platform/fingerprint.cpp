#include "platform/fingerprint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "base/text.h"
#include "platform/file.h"
#include "platform/interrupt.h"

namespace sortwell {

namespace {

// Blocks at least this large have their MD5 computed on a second thread beside the SHA-256;
// below it, starting a thread costs more than it saves.
constexpr std::size_t PARALLEL_DIGEST_BYTES = 256 * 1024;

struct DigestDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Digest = std::unique_ptr<EVP_MD_CTX, DigestDeleter>;

Digest new_digest(const EVP_MD* kind) {
  Digest d(EVP_MD_CTX_new());
  if (!d || EVP_DigestInit_ex(d.get(), kind, nullptr) != 1)
    throw std::runtime_error("Cannot start a digest");
  return d;
}

}  // namespace

Fingerprint fingerprint(const std::filesystem::path& path) {
  return fingerprint(File::open(path));
}

namespace {

// Reads the file in CHUNK_SIZE blocks, from the status it was opened with, handing each block
// to `take`; fails when the file changed meanwhile. Gives the size read.
template <typename Take>
std::uint64_t read_blocks(const File& file, Take take) {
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
    take(block.data(), size);
  }
  FileStatus after = file.current_status();
  if (after.size != before.size || after.mtime_ns != before.mtime_ns ||
      after.ctime_ns != before.ctime_ns)
    throw std::runtime_error("File changed while it was being read");
  return after.size;
}

std::string finish(EVP_MD_CTX* digest) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_DigestFinal_ex(digest, out, &length);
  return hex_text(out, length);
}

}  // namespace

Fingerprint fingerprint(const File& file) {
  Digest sha = new_digest(EVP_sha256());
  Digest md5 = new_digest(EVP_md5());
  std::uint64_t size = read_blocks(file, [&](const unsigned char* data, std::size_t size) {
    if (size < PARALLEL_DIGEST_BYTES) {
      EVP_DigestUpdate(sha.get(), data, size);
      EVP_DigestUpdate(md5.get(), data, size);
      return;
    }
    // Large blocks: the two digests of the same bytes on two cores at once.
    EVP_MD_CTX* md5_context = md5.get();
    std::thread second([=] { EVP_DigestUpdate(md5_context, data, size); });
    EVP_DigestUpdate(sha.get(), data, size);
    second.join();
  });
  return Fingerprint{size, finish(md5.get()), finish(sha.get())};
}

std::string sha256_of(const File& file) {
  Digest sha = new_digest(EVP_sha256());
  read_blocks(file, [&](const unsigned char* data, std::size_t size) {
    EVP_DigestUpdate(sha.get(), data, size);
  });
  return finish(sha.get());
}

}  // namespace sortwell
