#pragma once
// The names of the temporary files that whole-file writes
// (platform/atomic_file.h) go through before they are renamed over their
// target, alike on every platform.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace launcher {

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
