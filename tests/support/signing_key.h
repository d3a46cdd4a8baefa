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

}  // namespace launcher::test
