#pragma once
// The one conversion between the UTF-8 texts the launcher carries (manifest
// names, settings, log lines, page data) and file-system paths. A path made
// from a plain std::string is read in the system's narrow code page, which on
// Windows is not UTF-8; these two functions are used wherever a path is made
// from text or shown as text.
#include <filesystem>
#include <string>
#include <string_view>

namespace launcher {

std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace launcher
