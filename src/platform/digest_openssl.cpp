// Digests through OpenSSL's EVP interface.
#include "platform/digest.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "base/text.h"

namespace sortwell {

// Owns the OpenSSL context; the destructor frees it when the Digest goes away.
struct Digest::State {
  EVP_MD_CTX* context = nullptr;
  ~State() { EVP_MD_CTX_free(context); }
};

Digest::Digest(DigestKind kind) : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  const EVP_MD* type = kind == DigestKind::md5 ? EVP_md5() : EVP_sha256();
  // A null context and a failed init both throw; state_ is already built by then, so its
  // destructor frees any context that was made.
  if (!state_->context || EVP_DigestInit_ex(state_->context, type, nullptr) != 1)
    throw std::runtime_error("Cannot start a digest");
}

Digest::~Digest() = default;
// Moving leaves the source with a null state_, so a moved-from Digest must not be fed or finished.
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::update(const void* data, std::size_t length) {
  EVP_DigestUpdate(state_->context, data, length);
}

std::string Digest::hex() {
  // EVP_MAX_MD_SIZE bounds every digest, and length comes back as 16 for MD5 or 32 for SHA-256.
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_DigestFinal_ex(state_->context, out, &length);
  return hex_text(out, length);
}

}  // namespace sortwell
