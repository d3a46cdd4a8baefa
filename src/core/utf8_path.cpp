/*
 * Goes through std::u8string both ways, because std::filesystem reads that type as UTF-8 on every
 * platform.
 */
#include "core/utf8_path.h"

namespace launcher {

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace launcher
