/*
 * Generates an Ed25519 key pair with libsodium and signs byte strings, returning the signature as
 * Base64. The member function passes its stored secret to the free function, which also takes keys
 * from elsewhere.
 */
#include "support/signing_key.h"

#include <stdexcept>

#include <sodium.h>

namespace launcher::test {

SigningKey::SigningKey() {
  // A repeated call returns 1, so only a negative result is an error.
  if (sodium_init() < 0) throw std::runtime_error("sodium_init");
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  // Two digits for each of the 32 key bytes plus the final NUL make 65.
  char hex[crypto_sign_PUBLICKEYBYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, pk, sizeof pk);
  public_hex = hex;
  secret.assign(reinterpret_cast<const char*>(sk), sizeof sk);
}

// Without the qualifier, name lookup would stop at this member and not find the free function.
std::string SigningKey::sign_base64(std::string_view bytes) const { return test::sign_base64(bytes, secret); }

std::string sign_base64(std::string_view bytes, std::string_view secret) {
  if (sodium_init() < 0) throw std::runtime_error("sodium_init");
  // libsodium receives only a pointer and reads a fixed number of bytes, so a shorter string would
  // be read past its end.
  if (secret.size() != crypto_sign_SECRETKEYBYTES) throw std::invalid_argument("not a secret key");
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                       reinterpret_cast<const unsigned char*>(secret.data()));
  char b64[sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, sig, sizeof sig, sodium_base64_VARIANT_ORIGINAL);
  return b64;
}

}  // namespace launcher::test
