#pragma once
// Ed25519 manifest signatures: public keys as 64 hex characters, signatures
// as Base64 text over the exact manifest bytes.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace launcher::patcher {

using PublicKey = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;

// A trimmed key text -> key bytes. Errors: the length, hex and point messages.
std::expected<PublicKey, std::string> parse_public_key(std::string_view trimmed_key);

// A trimmed Base64 signature text -> 64 bytes. Errors: the Base64 and length messages.
std::expected<Signature, std::string> decode_signature(std::string_view trimmed_text);

// The whole check, in order: missing signature, key, signature form, verification.
// `public_key` is the configured text (trimmed here); blank keys must not reach this.
std::expected<void, std::string> verify_manifest_signature(std::string_view manifest_bytes,
                                                           const std::optional<std::string>& signature_text,
                                                           std::string_view public_key);

}  // namespace launcher::patcher
