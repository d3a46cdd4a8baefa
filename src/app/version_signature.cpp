#include "app/version_signature.h"
#include "core/text.h"

#include <sodium.h>

#include "patcher/signature.h"
#include "patcher/sodium_init.h"

namespace launcher {

std::expected<void, std::string> verify_version_signature(std::string_view document,
                                                          const std::optional<std::string>& signature_text,
                                                          std::string_view public_key) {
  if (!signature_text) return std::unexpected(std::string("файл подписи не найден"));
  auto key = patcher::parse_public_key(text::trim(public_key));
  if (!key) return std::unexpected(key.error());
  auto signature = patcher::decode_signature(text::trim(*signature_text));
  if (!signature) return std::unexpected(signature.error());
  if (!patcher::sodium_ready()) return std::unexpected(std::string("libsodium не инициализирован"));
  if (crypto_sign_verify_detached(signature->data(), reinterpret_cast<const unsigned char*>(document.data()),
                                  document.size(), key->data()) != 0) {
    return std::unexpected(std::string("подпись НЕДЕЙСТВИТЕЛЬНА"));
  }
  return {};
}

}  // namespace launcher
