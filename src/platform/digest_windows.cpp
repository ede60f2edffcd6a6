// Digests through Windows' CNG (bcrypt.dll), which every Windows since Vista has: no
// cryptography library of our own is shipped. The algorithm providers are opened once for the
// program and shared by every hash object (CNG allows that across threads).
#include "platform/digest.h"

// windows.h before bcrypt.h, which needs its types.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <stdexcept>
#include <vector>

#include "base/text.h"

namespace sortwell {

namespace {

BCRYPT_ALG_HANDLE provider(DigestKind kind) {
  static const BCRYPT_ALG_HANDLE md5 = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    return BCryptOpenAlgorithmProvider(&handle, BCRYPT_MD5_ALGORITHM, nullptr, 0) >= 0 ? handle
                                                                                       : nullptr;
  }();
  static const BCRYPT_ALG_HANDLE sha256 = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    return BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0 ? handle
                                                                                          : nullptr;
  }();
  return kind == DigestKind::md5 ? md5 : sha256;
}

}  // namespace

struct Digest::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::size_t length = 0;
  ~State() {
    if (hash) BCryptDestroyHash(hash);
  }
};

Digest::Digest(DigestKind kind) : state_(std::make_unique<State>()) {
  BCRYPT_ALG_HANDLE algorithm = provider(kind);
  // A null object buffer lets CNG keep the hash object's memory itself (Windows 7 and later).
  if (!algorithm || BCryptCreateHash(algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0) < 0)
    throw std::runtime_error("Cannot start a digest");
  state_->length = kind == DigestKind::md5 ? 16 : 32;
}

Digest::~Digest() = default;
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::update(const void* data, std::size_t length) {
  // BCryptHashData takes at most 4 GiB - 1 at a time.
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (length > 0) {
    ULONG part = length > 0x40000000 ? 0x40000000 : static_cast<ULONG>(length);
    if (BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes), part, 0) < 0)
      throw std::runtime_error("Cannot compute a digest");
    bytes += part;
    length -= part;
  }
}

std::string Digest::hex() {
  unsigned char out[32];
  if (BCryptFinishHash(state_->hash, out, static_cast<ULONG>(state_->length), 0) < 0)
    throw std::runtime_error("Cannot compute a digest");
  return hex_text(out, state_->length);
}

}  // namespace sortwell
