#include "patcher/delta/chunk_scan.h"

#include <xxhash.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/errno_text.h"
#include "core/stdio_file.h"
#include "patcher/context.h"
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

namespace {

// An XXH3-128 value in the index's byte order.
ChunkKey key_of(XXH128_hash_t hash) {
  XXH128_canonical_t c;
  XXH128_canonicalFromHash(&c, hash);
  ChunkKey k{};
  std::memcpy(k.data(), c.digest, k.size());
  return k;
}

using File = StdioFile;

// The file opened for reading without stdio's buffer: the scans read straight
// into their own buffers, with no copy between.
std::expected<File, std::string> open_unbuffered(const fs::path& path) {
  File in(platform::open_file(path, "rb"));
  if (!in) return std::unexpected(last_errno_text());
  std::setvbuf(in.get(), nullptr, _IONBF, 0);
  return in;
}

}  // namespace

ChunkKey chunk_xxh128(std::span<const std::byte> data) { return key_of(XXH3_128bits(data.data(), data.size())); }

std::uint64_t leaf_xxh64(std::span<const std::byte> data) { return XXH3_64bits(data.data(), data.size()); }

SpanHash::SpanHash() : state_(XXH3_createState()) {
  if (!state_) throw std::bad_alloc();
  XXH3_128bits_reset(static_cast<XXH3_state_t*>(state_));
}
SpanHash::~SpanHash() { XXH3_freeState(static_cast<XXH3_state_t*>(state_)); }
void SpanHash::update(std::span<const std::byte> data) {
  XXH3_128bits_update(static_cast<XXH3_state_t*>(state_), data.data(), data.size());
}
ChunkKey SpanHash::finish() {
  auto* st = static_cast<XXH3_state_t*>(state_);
  const auto key = key_of(XXH3_128bits_digest(st));
  XXH3_128bits_reset(st);
  return key;
}

std::expected<void, std::string> scan_file_chunks(
    const fs::path& path, const ChunkParams& params,
    const std::function<void(std::uint64_t, std::span<const std::byte>)>& visit,
    const std::function<bool()>& cancelled) {
  auto in = open_unbuffered(path);
  if (!in) return std::unexpected(in.error());
  StreamChunker chunker(params);
  auto emit = [&](std::span<const std::byte> chunk, std::uint64_t offset) { visit(offset, chunk); };
  for (;;) {
    if (cancelled && cancelled()) return std::unexpected(std::string(kCancelledMessage));
    const auto room = chunker.space();
    const auto n = std::fread(room.data(), 1, room.size(), in->get());
    if (n == 0) {
      if (std::ferror(in->get())) return std::unexpected(last_errno_text());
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
  // Small enough to stay in the processor's cache from the read to the hash;
  // left uninitialised, as every byte used is read into first.
  const std::size_t capacity = std::max<std::size_t>(std::size_t{512} << 10, std::size_t{4} * p.max_size);
  const auto buf = std::make_unique_for_overwrite<std::byte[]>(capacity);
  std::size_t begin = 0, end = 0;  // the bytes of buf not yet cut
  std::uint64_t offset = 0;        // of buf[begin] in the file
  bool at_eof = false;
  // The index chunk expected next, while the copy follows the index. The
  // cuts stay those of a full scan: a chunk equal to the index's ends where
  // the publisher cut it, at a cut of the copy too.
  std::optional<std::size_t> expected = 0;
  for (;;) {
    if (end - begin < p.max_size && !at_eof) {
      if (cancelled && cancelled()) return std::unexpected(std::string(kCancelledMessage));
      std::memmove(buf.get(), buf.get() + begin, end - begin);
      end -= begin;
      begin = 0;
      while (end < capacity) {
        const auto n = std::fread(buf.get() + end, 1, capacity - end, in->get());
        if (n == 0) {
          if (std::ferror(in->get())) return std::unexpected(last_errno_text());
          at_eof = true;
          break;
        }
        end += n;
      }
    }
    if (begin == end) break;
    const auto rest = std::span<const std::byte>(buf.get() + begin, end - begin);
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

std::expected<IndexComparison, std::string> compare_with_index(const fs::path& path, const ChunkIndex& index,
                                                               const std::function<bool()>& cancelled) {
  auto in = open_unbuffered(path);
  if (!in) return std::unexpected(in.error());
  // Blocks small enough to be hashed while still in the processor's cache.
  constexpr std::size_t kBlock = std::size_t{1} << 16;
  const auto buf = std::make_unique_for_overwrite<std::byte[]>(kBlock);
  XXH3_state_t* state = XXH3_createState();
  if (!state) throw std::bad_alloc();
  const std::unique_ptr<XXH3_state_t, XXH_errorcode (*)(XXH3_state_t*)> owned(state, &XXH3_freeState);
  XXH3_128bits_reset(state);
  IndexComparison out;
  std::size_t k = 0;           // the chunk being read
  std::uint64_t in_chunk = 0;  // of its bytes, read so far
  for (;;) {
    if (cancelled && cancelled()) return std::unexpected(std::string(kCancelledMessage));
    const auto n = std::fread(buf.get(), 1, kBlock, in->get());
    if (n == 0) {
      if (std::ferror(in->get())) return std::unexpected(last_errno_text());
      break;
    }
    auto data = std::span<const std::byte>(buf.get(), n);
    // Bytes beyond the last chunk: a longer file than the index's.
    if (k == index.chunks.size()) return out;
    while (!data.empty() && k < index.chunks.size()) {
      const auto& c = index.chunks[k];
      const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(data.size(), c.length - in_chunk));
      XXH3_128bits_update(state, data.data(), take);
      in_chunk += take;
      data = data.subspan(take);
      if (in_chunk < c.length) continue;
      if (key_of(XXH3_128bits_digest(state)) != c.xxh128) return out;
      ++out.matching_chunks;
      ++k;
      in_chunk = 0;
      XXH3_128bits_reset(state);
    }
    if (!data.empty()) return out;
  }
  if (k != index.chunks.size() || in_chunk != 0) return out;
  // Every chunk matched: only now is the SHA-256 worth its cost (most files
  // read along an index differ, and a differing file needs none).
  auto digest = hash_file_sha256(path);
  if (!digest) return std::unexpected(digest.error());
  out.sha256 = std::move(*digest);
  return out;
}

std::expected<ChunkIndex, std::string> index_file(const fs::path& path, const ChunkParams& params) {
  ChunkIndex idx;
  idx.params = params;
  auto scanned = scan_file_chunks(path, params, [&](std::uint64_t, std::span<const std::byte> chunk) {
    idx.chunks.push_back(
        ChunkRecord{static_cast<std::uint32_t>(chunk.size()), chunk_xxh128(chunk), chunk_sha256(chunk)});
    idx.file_size += chunk.size();
  });
  if (!scanned) return std::unexpected(scanned.error());
  return idx;
}

}  // namespace launcher::patcher
