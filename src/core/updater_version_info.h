#pragma once
// The offer of a newer launcher build.
#include <cstdint>
#include <optional>
#include <string>

namespace launcher {

struct UpdaterVersionInfo {
  std::string version;
  std::string url;
  std::string sha256;
  std::string changelog;
  std::string source_base_url;
  // Length of the new executable in bytes, when the document states it.
  std::optional<std::uint64_t> size = std::nullopt;
  bool operator==(const UpdaterVersionInfo&) const = default;
};

}  // namespace launcher
