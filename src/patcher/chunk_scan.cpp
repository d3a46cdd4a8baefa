#include "patcher/chunk_scan.h"

#include <openssl/sha.h>
#include <xxhash.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "patcher/hashing.h"

namespace launcher::patcher {
namespace fs = std::filesystem;

ChunkDigest chunk_sha256(std::span<const std::byte> data) {
  ChunkDigest d{};
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d.data());
  return d;
}

ChunkKey chunk_xxh128(std::span<const std::byte> data) {
  XXH128_canonical_t c;
  XXH128_canonicalFromHash(&c, XXH3_128bits(data.data(), data.size()));
  ChunkKey k{};
  std::memcpy(k.data(), c.digest, k.size());
  return k;
}

std::expected<void, std::string> scan_file_chunks(
    const fs::path& path, const ChunkParams& params,
    const std::function<void(std::uint64_t, std::span<const std::byte>)>& visit,
    const std::function<bool()>& cancelled) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!in) return std::unexpected(system_error_text(errno ? errno : EIO));
  // Unbuffered, read straight into the chunker's buffer: no copy between.
  std::setvbuf(in.get(), nullptr, _IONBF, 0);
  StreamChunker chunker(params);
  auto emit = [&](std::span<const std::byte> chunk, std::uint64_t offset) { visit(offset, chunk); };
  for (;;) {
    if (cancelled && cancelled()) return std::unexpected(std::string("Операция отменена"));
    const auto room = chunker.space();
    const auto n = std::fread(room.data(), 1, room.size(), in.get());
    if (n == 0) {
      if (std::ferror(in.get())) return std::unexpected(system_error_text(errno ? errno : EIO));
      break;
    }
    chunker.commit(n, emit);
  }
  chunker.finish(emit);
  return {};
}

std::expected<ChunkIndex, std::string> index_file(const fs::path& path, const ChunkParams& params) {
  ChunkIndex idx;
  idx.params = params;
  auto scanned = scan_file_chunks(path, params, [&](std::uint64_t, std::span<const std::byte> chunk) {
    idx.chunks.push_back(ChunkRecord{static_cast<std::uint32_t>(chunk.size()), chunk_xxh128(chunk), chunk_sha256(chunk)});
    idx.file_size += chunk.size();
  });
  if (!scanned) return std::unexpected(scanned.error());
  return idx;
}

}  // namespace launcher::patcher
