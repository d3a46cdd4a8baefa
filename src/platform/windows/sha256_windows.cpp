// SHA-256 through the system's BCrypt provider.
#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

#include "platform/sha256.h"

namespace launcher::platform {

Sha256Engine::Sha256Engine() : state_(nullptr) {
  BCRYPT_HASH_HANDLE h = nullptr;
  // The pseudo-handle of the built-in SHA-256 provider needs no opening.
  if (!BCRYPT_SUCCESS(BCryptCreateHash(BCRYPT_SHA256_ALG_HANDLE, &h, nullptr, 0, nullptr, 0,
                                       BCRYPT_HASH_REUSABLE_FLAG)))
    throw std::runtime_error("SHA-256 init failed");
  state_ = h;
}

Sha256Engine::~Sha256Engine() { BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(state_)); }

void Sha256Engine::update(const void* data, std::size_t size) {
  auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ULONG n = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
    BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(state_), const_cast<PUCHAR>(p), n, 0);
    p += n;
    size -= n;
  }
}

std::array<std::uint8_t, 32> Sha256Engine::finish() {
  std::array<std::uint8_t, 32> md{};
  BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(state_), md.data(), static_cast<ULONG>(md.size()), 0);
  return md;
}

}  // namespace launcher::platform
