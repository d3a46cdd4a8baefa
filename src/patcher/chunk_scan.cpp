#include "patcher/chunk_scan.h"

#include <xxhash.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "patcher/hashing.h"
#include "platform/platform.h"
#include "platform/sha256.h"

namespace launcher::patcher {
namespace fs = std::filesystem;

ChunkDigest chunk_sha256(std::span<const std::byte> data) {
  // One engine per thread: finish() starts it over for the next chunk.
  thread_local platform::Sha256Engine engine;
  engine.update(data.data(), data.size());
  return engine.finish();
}

ChunkKey chunk_xxh128(std::span<const std::byte> data) {
  XXH128_canonical_t c;
  XXH128_canonicalFromHash(&c, XXH3_128bits(data.data(), data.size()));
  ChunkKey k{};
  std::memcpy(k.data(), c.digest, k.size());
  return k;
}

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The file opened for reading without stdio's buffer: the scans read straight
// into their own buffers, with no copy between.
std::expected<File, std::string> open_unbuffered(const fs::path& path) {
  File in(platform::open_file(path, "rb"), &std::fclose);
  if (!in) return std::unexpected(system_error_text(errno ? errno : EIO));
  std::setvbuf(in.get(), nullptr, _IONBF, 0);
  return in;
}

}  // namespace

std::expected<void, std::string> scan_file_chunks(
    const fs::path& path, const ChunkParams& params,
    const std::function<void(std::uint64_t, std::span<const std::byte>)>& visit,
    const std::function<bool()>& cancelled) {
  auto in = open_unbuffered(path);
  if (!in) return std::unexpected(in.error());
  StreamChunker chunker(params);
  auto emit = [&](std::span<const std::byte> chunk, std::uint64_t offset) { visit(offset, chunk); };
  for (;;) {
    if (cancelled && cancelled()) return std::unexpected(std::string("Операция отменена"));
    const auto room = chunker.space();
    const auto n = std::fread(room.data(), 1, room.size(), in->get());
    if (n == 0) {
      if (std::ferror(in->get())) return std::unexpected(system_error_text(errno ? errno : EIO));
      break;
    }
    chunker.commit(n, emit);
  }
  chunker.finish(emit);
  return {};
}

std::expected<void, std::string> scan_old_copy(const fs::path& path, const ChunkIndex& index,
                                               const std::function<void(std::uint64_t, const ChunkKey&)>& visit,
                                               const std::function<bool()>& cancelled) {
  auto in = open_unbuffered(path);
  if (!in) return std::unexpected(in.error());
  const ChunkParams& p = index.params;
  // Where each chunk stands in the index (the first place of a repeated one).
  std::unordered_map<ChunkKey, std::size_t, ChunkKeyHash> place;
  place.reserve(index.chunks.size());
  for (std::size_t i = 0; i < index.chunks.size(); ++i) place.emplace(index.chunks[i].xxh128, i);
  std::vector<std::byte> buf(std::max<std::size_t>(std::size_t{4} << 20, std::size_t{2} * p.max_size));
  std::size_t begin = 0, end = 0;  // the bytes of buf not yet cut
  std::uint64_t offset = 0;        // of buf[begin] in the file
  bool at_eof = false;
  // The index chunk expected next, while the copy follows the index. The
  // cuts stay those of a full scan: a chunk equal to the index's ends where
  // the publisher cut it, at a cut of the copy too.
  std::optional<std::size_t> expected = 0;
  for (;;) {
    if (end - begin < p.max_size && !at_eof) {
      if (cancelled && cancelled()) return std::unexpected(std::string("Операция отменена"));
      std::memmove(buf.data(), buf.data() + begin, end - begin);
      end -= begin;
      begin = 0;
      while (end < buf.size()) {
        const auto n = std::fread(buf.data() + end, 1, buf.size() - end, in->get());
        if (n == 0) {
          if (std::ferror(in->get())) return std::unexpected(system_error_text(errno ? errno : EIO));
          at_eof = true;
          break;
        }
        end += n;
      }
    }
    if (begin == end) break;
    const auto rest = std::span<const std::byte>(buf.data() + begin, end - begin);
    std::size_t len = 0;
    ChunkKey key{};
    if (expected && *expected < index.chunks.size() && index.chunks[*expected].length <= rest.size()) {
      const auto& c = index.chunks[*expected];
      key = chunk_xxh128(rest.first(c.length));
      if (key == c.xxh128) len = c.length;
    }
    if (len == 0) {
      len = chunk_length(rest, p);
      key = chunk_xxh128(rest.first(len));
    }
    visit(offset, key);
    const auto it = place.find(key);
    expected = it == place.end() ? std::nullopt : std::optional<std::size_t>(it->second + 1);
    begin += len;
    offset += len;
  }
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
