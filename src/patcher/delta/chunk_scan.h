#pragma once
// Reading a file as content-defined chunks: what the publisher writes into a
// chunk index and what the launcher compares an old copy with.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "patcher/delta/chunking.h"

namespace launcher::patcher {

ChunkDigest chunk_sha256(std::span<const std::byte> data);
ChunkKey chunk_xxh128(std::span<const std::byte> data);
// XXH3-64 of a chunk tree's leaf.
std::uint64_t leaf_xxh64(std::span<const std::byte> data);

// XXH3-128 of a span fed in pieces.
class SpanHash {
 public:
  SpanHash();
  ~SpanHash();
  SpanHash(const SpanHash&) = delete;
  SpanHash& operator=(const SpanHash&) = delete;
  void update(std::span<const std::byte> data);
  // The digest of what was fed; starts over.
  ChunkKey finish();

 private:
  void* state_;
};

// Cuts the file at `path` into chunks and calls `visit` (offset, bytes) for
// each in order; the bytes are valid during the call only. Stops with
// "Операция отменена" when `cancelled` answers true; other errors are the
// system's text.
std::expected<void, std::string> scan_file_chunks(
    const std::filesystem::path& path, const ChunkParams& params,
    const std::function<void(std::uint64_t offset, std::span<const std::byte> chunk)>& visit,
    const std::function<bool()>& cancelled = {});

// Cuts an old copy of a file into chunks as scan_file_chunks does, to be
// compared with the new file's index, and calls `visit` (offset, XXH3) for
// each. Where the copy goes on as the index does (after a chunk the index
// holds, the index's next chunk), that chunk is recognised by its XXH3 at
// once and the rolling hash skips it: only the stretches around edits are
// cut by content. Errors as scan_file_chunks.
std::expected<void, std::string> scan_old_copy(
    const std::filesystem::path& path, const ChunkIndex& index,
    const std::function<void(std::uint64_t offset, const ChunkKey& key)>& visit,
    const std::function<bool()>& cancelled = {});

// How a local file compares with the file a chunk index describes.
struct IndexComparison {
  // Chunks from the start whose bytes match the index (by XXH3-128).
  std::size_t matching_chunks = 0;
  // SHA-256 of the whole file, as lower-case hex: only when every chunk
  // matched and the file ends where the index does.
  std::optional<std::string> sha256;
};

// Reads the file in order, each chunk's XXH3-128 where the index puts the
// chunk. Stops at the first chunk that differs, which shows that the file is
// not the one the index describes without reading the rest (nor hashing any
// of it with SHA-256). A file that matches throughout is read a second time
// for the SHA-256 of the whole. Errors as scan_file_chunks.
std::expected<IndexComparison, std::string> compare_with_index(const std::filesystem::path& path,
                                                               const ChunkIndex& index,
                                                               const std::function<bool()>& cancelled = {});

// The chunk index of a file.
std::expected<ChunkIndex, std::string> index_file(const std::filesystem::path& path, const ChunkParams& params = {});

}  // namespace launcher::patcher
