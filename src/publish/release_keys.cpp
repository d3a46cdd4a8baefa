#include "publish/release_keys.h"
#include "core/utf8_path.h"
#include "core/text.h"

#include <sodium.h>

#include <fmt/format.h>

#include <fstream>
#include <mutex>
#include <stdexcept>
#include <sstream>
#include <system_error>
#include <vector>

#include "patcher/hashing.h"
#include "patcher/signature.h"
#include "patcher/sodium_init.h"

namespace launcher::publish {
using namespace launcher::patcher;
namespace fs = std::filesystem;

namespace {
// The same seed gives the same key pair each time, which is why the file needs to hold nothing
// else.
SigningKey from_seed(const std::array<std::uint8_t, 32>& seed) {
  SigningKey k;
  k.seed = seed;
  crypto_sign_seed_keypair(k.public_key.data(), k.secret_key.data(), k.seed.data());
  return k;
}
}  // namespace

SigningKey generate_signing_key() {
  ensure_sodium();
  std::array<std::uint8_t, 32> seed{};
  randombytes_buf(seed.data(), seed.size());
  auto k = from_seed(seed);
  // Wipes the local copy of the seed with a call that the optimiser may not remove. The returned
  // key still holds its own.
  sodium_memzero(seed.data(), seed.size());
  return k;
}

std::expected<SigningKey, std::string> signing_key_from_seed(std::string_view seed_hex) {
  ensure_sodium();
  const auto t = text::trim(seed_hex);
  std::array<std::uint8_t, 32> seed{};
  std::size_t len = 0;
  // Trimming has removed the newline that the key file ends with. Exactly 64 digits must remain; a
  // non-hex character stops the decoding early, which the result or len shows.
  if (t.size() != 64 || sodium_hex2bin(seed.data(), seed.size(), t.data(), t.size(), nullptr, &len, nullptr) != 0 ||
      len != 32)
    return std::unexpected(std::string("закрытый ключ должен быть 64-символьной hex-строкой"));
  return from_seed(seed);
}

std::string public_key_hex(const SigningKey& key) { return to_hex(key.public_key); }

std::expected<void, std::string> write_private_key_file(const fs::path& path, const SigningKey& key) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(path, ec)))
    return std::unexpected(fmt::format("файл ключа {} уже существует, не перезаписываю", path_to_utf8(path)));
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec)
      return std::unexpected(
          fmt::format("не удалось создать папку {}: {}", path_to_utf8(path.parent_path()), ec.message()));
  }
  {
    // Created empty and restricted before the secret is written into it.
    std::ofstream create(path, std::ios::binary);
    if (!create) return std::unexpected(fmt::format("не удалось создать {}", path_to_utf8(path)));
  }
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  if (ec) {
    fs::remove(path, ec);
    return std::unexpected(fmt::format("не удалось ограничить права {}: {}", path_to_utf8(path), ec.message()));
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << to_hex(key.seed) << '\n';
  out.close();
  if (!out) return std::unexpected(fmt::format("ошибка записи {}", path_to_utf8(path)));
  return {};
}

// The content goes through signing_key_from_seed(), so a file edited by hand is held to the same
// 64-digit rule; the path is put before its error.
std::expected<SigningKey, std::string> read_private_key_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("не удалось прочитать файл ключа {}", path_to_utf8(path)));
  std::ostringstream ss;
  ss << in.rdbuf();
  auto k = signing_key_from_seed(ss.str());
  if (!k) return std::unexpected(fmt::format("{}: {}", path_to_utf8(path), k.error()));
  return k;
}

std::string sign_base64(const SigningKey& key, std::string_view message) {
  ensure_sodium();
  std::array<unsigned char, crypto_sign_BYTES> sig{};
  crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       key.secret_key.data());
  // The length includes the ending null: a 64-byte signature needs 88 characters and 1 null, 89 in
  // all. The string is built up to that null, so it is not part of the result.
  std::vector<char> b64(sodium_base64_ENCODED_LEN(sig.size(), sodium_base64_VARIANT_ORIGINAL));
  sodium_bin2base64(b64.data(), b64.size(), sig.data(), sig.size(), sodium_base64_VARIANT_ORIGINAL);
  return std::string(b64.data());
}

}  // namespace launcher::publish
