#pragma once
// Reading a small document from a local update folder under the same size
// limit a download of it has: only a regular file (not a device such as
// /dev/zero, not a pipe), and never more than `limit` bytes.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace launcher {

// The file's bytes, or the reason it was not read (a system text, "это не
// обычный файл", or the limit).
std::expected<std::string, std::string> read_local_document(const std::filesystem::path& path, std::size_t limit);

}  // namespace launcher
