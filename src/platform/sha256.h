#pragma once
// The system's SHA-256 (OpenSSL on Linux, BCrypt on Windows), so no
// cryptography library is shipped for hashing alone.
#include <array>
#include <cstddef>
#include <cstdint>

namespace launcher::platform {

class Sha256Engine {
 public:
  Sha256Engine();  // throws std::runtime_error when the system has none
  ~Sha256Engine();
  Sha256Engine(const Sha256Engine&) = delete;
  Sha256Engine& operator=(const Sha256Engine&) = delete;

  void update(const void* data, std::size_t size);
  // The digest of everything since construction or the last finish; starts over.
  std::array<std::uint8_t, 32> finish();

 private:
  void* state_;
};

}  // namespace launcher::platform
