#pragma once
// Unpacking a downloaded ".zst" copy into the plain temporary file.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "patcher/hashing.h"

namespace launcher::patcher {

// Streams a zstd file into `plain`, stopping as soon as the output would exceed
// `max_output`. `digest`, when given, is fed the output.
std::expected<void, std::string> decompress_zstd_file(const std::filesystem::path& compressed,
                                                      const std::filesystem::path& plain, std::uint64_t max_output,
                                                      Sha256* digest = nullptr,
                                                      const std::function<bool()>& cancelled = {},
                                                      bool* out_of_space = nullptr);

// The most bytes a ".zst" copy of a file of `size` bytes may have.
std::uint64_t compressed_size_limit(std::uint64_t size, std::uint64_t stated_compressed_size);

}  // namespace launcher::patcher
