#pragma once
// Reading a file as content-defined chunks: what the publisher writes into a
// chunk index and what the launcher compares an old copy with.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "patcher/chunking.h"

namespace launcher::patcher {

using ChunkDigest = std::array<std::uint8_t, 32>;

ChunkDigest chunk_sha256(std::span<const std::byte> data);

// Cuts the file at `path` into chunks and calls `visit` (offset, length,
// SHA-256) for each in order. Stops with "Операция отменена" when
// `cancelled` answers true; other errors are the system's text.
std::expected<void, std::string> scan_file_chunks(
    const std::filesystem::path& path, const ChunkParams& params,
    const std::function<void(std::uint64_t offset, std::uint32_t length, const ChunkDigest& digest)>& visit,
    const std::function<bool()>& cancelled = {});

// The chunk index of a file.
std::expected<ChunkIndex, std::string> index_file(const std::filesystem::path& path,
                                                  const ChunkParams& params = {});

}  // namespace launcher::patcher
