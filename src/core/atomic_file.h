#pragma once
// Whole-file reads and writes. A write goes to a temporary file beside the
// target, is flushed to disk and then renamed over the target, so a crash
// leaves either the old or the new content, never a mix.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace launcher {

// Replaces the whole content of `path` with `bytes`. The folder must exist.
// The error is the system's error text.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// The whole content of `path`; the error is the system's error text.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

}  // namespace launcher
