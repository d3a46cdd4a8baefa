/*
 * Checks a detached Ed25519 signature over the manifest bytes. Key and signature texts are first
 * decoded into arrays of fixed size, each failure with its own message, so the final libsodium
 * call gets exactly 32 and 64 bytes.
 */
#include "patcher/signature.h"
#include "core/text.h"
#include "patcher/sodium_init.h"

#include <sodium.h>

#include <fmt/format.h>

#include <mutex>
#include <stdexcept>
#include <vector>

namespace launcher::patcher {

std::expected<PublicKey, std::string> parse_public_key(std::string_view key) {
  if (key.size() != 64)
    return std::unexpected(fmt::format(
        "Публичный ключ должен быть 64-символьной hex-строкой (32 байта), получено {} символов", key.size()));
  PublicKey out{};
  std::size_t len = 0;
  // No characters are set to be ignored, so spaces or colons between the digits are an error.
  if (sodium_hex2bin(out.data(), out.size(), key.data(), key.size(), nullptr, &len, nullptr) != 0 || len != out.size())
    return std::unexpected(std::string("Некорректный hex в публичном ключе"));
  // Throws instead of returning an error when libsodium cannot start.
  ensure_sodium();
  // Rejects encodings that are not canonical points of the curve and points of small order.
  if (crypto_core_ed25519_is_valid_point(out.data()) != 1)
    return std::unexpected(
        std::string("Некорректный публичный ключ: точка не принадлежит кривой Ed25519 или имеет малый порядок"));
  return out;
}

std::expected<Signature, std::string> decode_signature(std::string_view text) {
  ensure_sodium();
  // Room for every full group of four characters plus a partial one: the 88 characters of a
  // 64-byte signature give 69 bytes. A longer text still fits, so the length message can name its
  // real size.
  std::vector<unsigned char> bin(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  // Standard alphabet with its padding; nothing else is accepted between the characters.
  if (sodium_base642bin(bin.data(), bin.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::unexpected(
        std::string("Ошибка декодирования подписи (base64): недопустимый символ или длина текста Base64"));
  // Must precede the copy, which reads 64 bytes from a buffer that may hold as few as 3.
  if (len != 64) return std::unexpected(fmt::format("Некорректная подпись: ожидалось 64 байта, получено {}", len));
  Signature sig{};
  std::copy(bin.begin(), bin.begin() + 64, sig.begin());
  return sig;
}

std::expected<void, std::string> verify_manifest_signature(std::string_view manifest_bytes,
                                                           const std::optional<std::string>& signature_text,
                                                           std::string_view public_key) {
  if (!signature_text)
    return std::unexpected(std::string("Подпись манифеста (manifest.sig) не найдена, но проверка включена"));
  auto key = parse_public_key(text::trim(public_key));
  if (!key) return std::unexpected(key.error());
  auto sig = decode_signature(text::trim(*signature_text));
  if (!sig) return std::unexpected(sig.error());
  ensure_sodium();
  // The signature covers the raw bytes, so callers must pass the manifest as received, before any
  // parsing or reformatting.
  if (crypto_sign_verify_detached(sig->data(), reinterpret_cast<const unsigned char*>(manifest_bytes.data()),
                                  manifest_bytes.size(), key->data()) != 0)
    return std::unexpected(std::string("Подпись манифеста НЕДЕЙСТВИТЕЛЬНА. Возможно, файлы были изменены."));
  return {};
}

}  // namespace launcher::patcher
