#pragma once
// Reading a file as content-defined chunks: what the publisher writes into a
// chunk index and what the launcher compares an old copy with.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "patcher/chunking.h"

namespace launcher::patcher {

ChunkDigest chunk_sha256(std::span<const std::byte> data);
ChunkKey chunk_xxh128(std::span<const std::byte> data);

// Cuts the file at `path` into chunks and calls `visit` (offset, bytes) for
// each in order; the bytes are valid during the call only. Stops with
// "Операция отменена" when `cancelled` answers true; other errors are the
// system's text.
std::expected<void, std::string> scan_file_chunks(
    const std::filesystem::path& path, const ChunkParams& params,
    const std::function<void(std::uint64_t offset, std::span<const std::byte> chunk)>& visit,
    const std::function<bool()>& cancelled = {});

// The chunk index of a file.
std::expected<ChunkIndex, std::string> index_file(const std::filesystem::path& path,
                                                  const ChunkParams& params = {});

}  // namespace launcher::patcher
