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

// Reads the whole file once, feeding SHA-256 and, when `md5` is given, MD5 from the same block.
// Gives the size read.
std::uint64_t digest_file(const File& file, EVP_MD_CTX* sha, EVP_MD_CTX* md5) {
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
      EVP_DigestUpdate(sha, block.data(), size);
      if (md5) EVP_DigestUpdate(md5, block.data(), size);
    } else {
      // Large blocks: the two digests of the same bytes on two cores at once.
      // `block` is thread-local: the other thread is handed its address, not its name.
      const unsigned char* data = block.data();
      std::thread second([=] { EVP_DigestUpdate(md5, data, size); });
      EVP_DigestUpdate(sha, data, size);
      second.join();
    }
  }
  FileStatus after = file.current_status();
  if (!same_version(after, before))
    throw std::runtime_error("File changed while it was being read");
  return after.size;
}

std::string final_hex(EVP_MD_CTX* digest) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_DigestFinal_ex(digest, out, &length);
  return hex_text(out, length);
}

}  // namespace

Fingerprint fingerprint(const std::filesystem::path& path) {
  return fingerprint(File::open(path));
}

Fingerprint fingerprint(const File& file) {
  Digest sha = new_digest(EVP_sha256());
  Digest md5 = new_digest(EVP_md5());
  Fingerprint result;
  result.size = digest_file(file, sha.get(), md5.get());
  result.md5 = final_hex(md5.get());
  result.sha256 = final_hex(sha.get());
  return result;
}

struct Sha256::Context {
  Digest digest = new_digest(EVP_sha256());
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {}
Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t length) {
  EVP_DigestUpdate(context_->digest.get(), data, length);
}

std::string Sha256::hex() {
  return final_hex(context_->digest.get());
}

std::string sha256_of(const File& file) {
  Digest sha = new_digest(EVP_sha256());
  digest_file(file, sha.get(), nullptr);
  return final_hex(sha.get());
}

}  // namespace sortwell
