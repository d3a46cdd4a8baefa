#pragma once
// Release signing keys for the admin tool: generation, the private key file,
// signing manifest bytes.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace launcher::publish {

struct SigningKey {
  std::array<std::uint8_t, 32> seed{};
  std::array<std::uint8_t, 32> public_key{};
  std::array<std::uint8_t, 64> secret_key{};  // libsodium form (seed + public key)
};

SigningKey generate_signing_key();
std::expected<SigningKey, std::string> signing_key_from_seed(std::string_view seed_hex);

// 64 lower-case hex characters: the value of `manifest_public_key`.
std::string public_key_hex(const SigningKey& key);

// "manifest.key": the seed as 64 hex characters and a newline, mode 0600.
// Refuses to overwrite an existing file.
std::expected<void, std::string> write_private_key_file(const std::filesystem::path& path, const SigningKey& key);
std::expected<SigningKey, std::string> read_private_key_file(const std::filesystem::path& path);

// Base64 (standard alphabet, padded) of the Ed25519 signature of `message`.
std::string sign_base64(const SigningKey& key, std::string_view message);

}  // namespace launcher::publish
