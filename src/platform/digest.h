// A digest of bytes fed block by block, SHA-256 or MD5: the system's own implementation behind
// one seam (OpenSSL's libcrypto on Linux and macOS, CNG's BCrypt hashes on Windows). Both give
// the standard digests, so a fingerprint taken on one system equals the same file's on another.
// One Digest is fed by one thread at a time; it may move between threads in between.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace sortwell {

enum class DigestKind { md5, sha256 };

class Digest {
 public:
  // Throws std::runtime_error("Cannot start a digest") when the system refuses.
  explicit Digest(DigestKind kind);
  ~Digest();
  Digest(Digest&&) noexcept;
  Digest& operator=(Digest&&) noexcept;
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  void update(const void* data, std::size_t length);
  // Lower-case hex digits of the digest (32 for MD5, 64 for SHA-256); call once.
  std::string hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace sortwell
