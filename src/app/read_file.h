#pragma once
// Whole-file reads with the system's error text.
#include <expected>
#include <filesystem>
#include <string>

namespace launcher {

// The file's bytes, or the system's error text ("No such file or directory").
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace launcher
