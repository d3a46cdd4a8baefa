#pragma once
// A throw-away Ed25519 key pair for tests that sign documents.
#include <string>
#include <string_view>

namespace launcher::test {

struct SigningKey {
  SigningKey();
  std::string public_hex;  // 64 hex characters, the form config.toml holds
  std::string secret;      // 64 raw bytes (libsodium's secret key form)
  // Base64 signature over the exact bytes.
  std::string sign_base64(std::string_view bytes) const;
};

// Base64 Ed25519 signature of `bytes` with a 64-byte libsodium secret key.
std::string sign_base64(std::string_view bytes, std::string_view secret);

}  // namespace launcher::test
