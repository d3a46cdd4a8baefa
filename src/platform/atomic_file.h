#pragma once
// Whole-file reads and writes. An atomic write goes to a temporary file beside
// the target (named by core/atomic_file_names.h), is flushed to disk and then
// renamed over the target, so a crash leaves either the old or the new
// content, never a mix.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace launcher::platform {

// Replaces the whole content of `path` with `bytes`. The folder must exist.
// The error is the system's error text.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Writes `bytes` as the whole content of `path` in place, with neither a
// temporary file nor a flush to disk: for files in a folder that nobody reads
// until it is complete (and whose writer flushes or renames the folder as a
// whole). The folder must exist. The error is the system's error text.
std::expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view bytes);

// The whole content of `path`; the error is the system's error text.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

}  // namespace launcher::platform
