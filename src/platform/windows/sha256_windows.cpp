// SHA-256 through the system's BCrypt provider.
#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

#include "platform/sha256.h"

namespace launcher::platform {

namespace {
// The provider is opened once for the process and shared by every hash.
BCRYPT_ALG_HANDLE provider() {
  // The static is initialised once, even with several threads arriving together. A failed open is
  // kept as null and not retried, so every later constructor throws.
  static const BCRYPT_ALG_HANDLE h = [] {
    BCRYPT_ALG_HANDLE a = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&a, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) a = nullptr;
    return a;
  }();
  return h;
}
}  // namespace

Sha256Engine::Sha256Engine() : state_(nullptr) {
  BCRYPT_HASH_HANDLE h = nullptr;
  // The reusable flag lets BCryptFinishHash reset the object, so the same engine can start another
  // digest after finish().
  if (!provider() ||
      !BCRYPT_SUCCESS(BCryptCreateHash(provider(), &h, nullptr, 0, nullptr, 0, BCRYPT_HASH_REUSABLE_FLAG)))
    throw std::runtime_error("SHA-256 init failed");
  state_ = h;
}

Sha256Engine::~Sha256Engine() { BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(state_)); }

void Sha256Engine::update(const void* data, std::size_t size) {
  auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    // BCryptHashData takes a 32-bit length, so larger input goes in pieces of at most 1 GiB: 2.5
    // GiB takes three calls. Size 0 makes no call.
    const ULONG n = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
    BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(state_), const_cast<PUCHAR>(p), n, 0);
    p += n;
    size -= n;
  }
}

std::array<std::uint8_t, 32> Sha256Engine::finish() {
  std::array<std::uint8_t, 32> md{};
  // The output length must equal the digest length, 32 bytes for SHA-256.
  BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(state_), md.data(), static_cast<ULONG>(md.size()), 0);
  return md;
}

}  // namespace launcher::platform
