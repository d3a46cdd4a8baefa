#pragma once
// Whole-file reads and writes. A write goes to a temporary file beside the
// target, is flushed to disk and then renamed over the target, so a crash
// leaves either the old or the new content, never a mix.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace launcher {

// Replaces the whole content of `path` with `bytes`. The folder must exist.
// The error is the system's error text.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// The whole content of `path`; the error is the system's error text.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// The temporary file of a write: "{path}.tmp.{process id}.{counter}".
std::filesystem::path atomic_temp_path_for(const std::filesystem::path& path, std::int64_t process_id,
                                           unsigned counter);

// What a name made by atomic_temp_path_for tells: the file it was written
// for and the process that wrote it.
struct AtomicTempName {
  std::string target;  // the file name without ".tmp.{id}.{counter}"
  std::int64_t process_id = 0;
};
std::optional<AtomicTempName> parse_atomic_temp_name(std::string_view file_name);

}  // namespace launcher
