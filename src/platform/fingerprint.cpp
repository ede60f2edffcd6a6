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

struct stat stat_or_throw(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    throw std::filesystem::filesystem_error("Cannot read file status", path,
                                            std::error_code(errno, std::generic_category()));
  return st;
}

std::int64_t mtime_ns_of(const struct stat& st) {
#if defined(__APPLE__)
  return static_cast<std::int64_t>(st.st_mtimespec.tv_sec) * 1'000'000'000 +
         st.st_mtimespec.tv_nsec;
#else
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
#endif
}

}  // namespace

Fingerprint fingerprint(const std::filesystem::path& path) {
  struct stat before = stat_or_throw(path);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw std::filesystem::filesystem_error("Cannot open file", path,
                                            std::error_code(errno, std::generic_category()));
  std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
#if defined(__linux__)
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  Digest sha = new_digest(EVP_sha256());
  Digest md5 = new_digest(EVP_md5());
  // One block buffer per thread, kept between files: a fresh 4 MiB buffer per file would cost
  // more than hashing a small file.
  thread_local std::vector<unsigned char> block(CHUNK_SIZE);
  for (;;) {
    ssize_t n = ::read(fd, block.data(), block.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::filesystem::filesystem_error("Cannot read file", path,
                                              std::error_code(errno, std::generic_category()));
    }
    auto size = static_cast<std::size_t>(n);
    if (size < PARALLEL_DIGEST_BYTES) {
      EVP_DigestUpdate(sha.get(), block.data(), size);
      EVP_DigestUpdate(md5.get(), block.data(), size);
    } else {
      // Large blocks: the two digests of the same bytes on two cores at once.
      // `block` is thread-local: the other thread is handed its address, not its name.
      const unsigned char* data = block.data();
      EVP_MD_CTX* md5_context = md5.get();
      std::thread second([=] { EVP_DigestUpdate(md5_context, data, size); });
      EVP_DigestUpdate(sha.get(), data, size);
      second.join();
    }
  }
  struct stat after = stat_or_throw(path);
  if (after.st_size != before.st_size || mtime_ns_of(after) != mtime_ns_of(before))
    throw std::runtime_error("File changed while it was being read");
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  Fingerprint result;
  result.size = static_cast<std::uint64_t>(after.st_size);
  EVP_DigestFinal_ex(md5.get(), out, &length);
  result.md5 = hex_text(out, length);
  EVP_DigestFinal_ex(sha.get(), out, &length);
  result.sha256 = hex_text(out, length);
  return result;
}

}  // namespace sortwell
