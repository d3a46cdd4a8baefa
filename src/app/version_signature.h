#pragma once
// Detached Ed25519 signatures of launcher version documents.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace launcher {

// Checks `signature_text` (Base64, surrounding white space ignored) over the
// exact `document` bytes with the hex `public_key`. A missing signature fails.
std::expected<void, std::string> verify_version_signature(std::string_view document,
                                                          const std::optional<std::string>& signature_text,
                                                          std::string_view public_key);

}  // namespace launcher
