/*
 * Computes SHA-256 digests piece by piece or for a whole file, and turns bytes into text. File
 * hashing reads block by block into the incremental hasher, whose digest comes out through the
 * shared hex conversion, so both ways give the same form of text. Failures and cancellation come
 * back as messages in place of a digest.
 */
#include "patcher/hashing.h"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fmt/format.h>
#include <stdexcept>
#include <memory>

#include "core/errno_text.h"
#include "patcher/context.h"
#include "platform/platform.h"
#include "platform/sha256.h"

namespace launcher::patcher {

struct Sha256::Impl {
  platform::Sha256Engine engine;
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {}
// Defined here because the unique_ptr needs the complete Impl to delete it.
Sha256::~Sha256() = default;
// Moving takes the engine along; the emptied object must be assigned a new one before it hashes
// again.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::byte> data) {
  // An empty span may carry a null pointer, so it does not reach the engine.
  if (!data.empty()) impl_->engine.update(data.data(), data.size());
}
void Sha256::update(std::string_view data) {
  if (!data.empty()) impl_->engine.update(data.data(), data.size());
}

std::string Sha256::finish() {
  const auto md = impl_->engine.finish();
  return to_hex(md);
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  // sodium_bin2hex also writes a closing NUL, which needs room and is then dropped: 32 bytes take
  // 65 characters and leave 64.
  std::string out(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes.data(), bytes.size());
  out.pop_back();
  return out;
}

std::expected<std::string, std::string> hash_file_sha256(const std::filesystem::path& path,
                                                         const std::function<bool()>& cancelled) {
  std::FILE* f = platform::open_file(path, "rb");
  if (!f) return std::unexpected(errno_text(errno));
  // Unbuffered: each read goes straight into our block.
  std::setvbuf(f, nullptr, _IONBF, 0);
  // One 64 KiB block, read into and hashed while it is still in the
  // processor's cache (larger blocks measured no faster). Left uninitialised:
  // clearing it for every file costs more than a small file's hashing.
  constexpr std::size_t kBlock = 1 << 16;
  const auto buf = std::make_unique_for_overwrite<std::byte[]>(kBlock);
  Sha256 h;
  for (;;) {
    if (cancelled && cancelled()) {
      std::fclose(f);
      return std::unexpected(std::string(kCancelledMessage));
    }
    const std::size_t n = std::fread(buf.get(), 1, kBlock, f);
    if (n > 0) h.update(std::span<const std::byte>(buf.get(), n));
    // A short block means the end or an error, which ferror tells apart. A file of 70000 bytes
    // gives 65536 and then 4464; one of exactly 65536 needs a second, empty read.
    if (n < kBlock) {
      if (std::ferror(f)) {
        // Saved first because fclose may change errno; EIO stands in when no code was set.
        const int e = errno;
        std::fclose(f);
        return std::unexpected(errno_text(e ? e : EIO));
      }
      break;
    }
  }
  std::fclose(f);
  return h.finish();
}

// The unit is chosen on the exact byte count before rounding: 1023 gives "1023 B" and 1536 gives
// "1.50 KB".
std::string format_size(std::uint64_t bytes) {
  constexpr double kK = 1024.0;
  if (bytes < 1024ull) return fmt::format("{} B", bytes);
  if (bytes < 1024ull * 1024) return fmt::format("{:.2f} KB", static_cast<double>(bytes) / kK);
  if (bytes < 1024ull * 1024 * 1024) return fmt::format("{:.2f} MB", static_cast<double>(bytes) / (kK * kK));
  return fmt::format("{:.2f} GB", static_cast<double>(bytes) / (kK * kK * kK));
}

}  // namespace launcher::patcher
