#pragma once
// SHA-256 of files and streams, and byte counts for people.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace launcher::patcher {

// Incremental SHA-256 (the system's, see platform/sha256.h).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  void update(std::span<const std::byte> data);
  void update(std::string_view data);
  // 64 lower-case hex characters; the hasher is reset afterwards.
  std::string finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// SHA-256 of the whole file as 64 lower-case hex characters, or the system error text.
// `cancelled`, when given, is asked before each block: once it says yes the
// read stops with the cancellation text.
std::expected<std::string, std::string> hash_file_sha256(const std::filesystem::path& path,
                                                         const std::function<bool()>& cancelled = {});

// "{} B", "{:.2} KB", "{:.2} MB", "{:.2} GB" (multiples of 1,024).
std::string format_size(std::uint64_t bytes);

// Lower-case hex of bytes.
std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace launcher::patcher
