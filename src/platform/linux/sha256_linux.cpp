// SHA-256 through OpenSSL's EVP interface.
#include <openssl/evp.h>

#include <stdexcept>

#include "platform/sha256.h"

namespace launcher::platform {

// Keeps one OpenSSL digest context in state_ for the object's whole life: the constructor prepares
// it, update feeds it, and finish takes the digest and prepares it again.
Sha256Engine::Sha256Engine() : state_(EVP_MD_CTX_new()) {
  if (!state_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(state_), EVP_sha256(), nullptr) != 1) {
    // No destructor runs after a constructor throws, so the context is freed here; EVP_MD_CTX_free
    // accepts null.
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(state_));
    throw std::runtime_error("SHA-256 init failed");
  }
}

Sha256Engine::~Sha256Engine() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(state_)); }

void Sha256Engine::update(const void* data, std::size_t size) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(state_), data, size);
}

std::array<std::uint8_t, 32> Sha256Engine::finish() {
  auto* ctx = static_cast<EVP_MD_CTX*>(state_);
  std::array<std::uint8_t, 32> md{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, md.data(), &len);
  // A finalised context takes no more data until it is initialised again.
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  return md;
}

}  // namespace launcher::platform
