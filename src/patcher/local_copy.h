#pragma once
// One file of a local source folder copied into a temporary file.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "patcher/hashing.h"
#include "patcher/temp_transfer.h"

namespace launcher::patcher {

// Copies `src` into a fresh `dst`, never past `limit` bytes, with the progress
// of a transfer of `expected_size` bytes. `digest`, when given, is fed every
// byte. The bytes count in the phase's progress, not in the attempt's count.
std::expected<void, std::string> copy_to_temp(const TransferContext& tc, const std::filesystem::path& src,
                                              const std::filesystem::path& dst, std::uint64_t limit,
                                              std::uint64_t expected_size, Sha256* digest);

}  // namespace launcher::patcher
