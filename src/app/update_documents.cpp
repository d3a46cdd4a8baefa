#include "app/update_documents.h"

namespace launcher {

std::string_view launcher_platform_name(LauncherPlatform platform) {
  return platform == LauncherPlatform::Linux ? "linux" : "windows";
}

std::optional<LauncherPlatform> parse_launcher_platform(std::string_view name) {
  if (name == "windows") return LauncherPlatform::Windows;
  if (name == "linux") return LauncherPlatform::Linux;
  return std::nullopt;
}

std::optional<LauncherPlatform> executable_platform(std::string_view first_bytes) {
  if (first_bytes.starts_with("MZ")) return LauncherPlatform::Windows;
  if (first_bytes.starts_with("\x7f" "ELF")) return LauncherPlatform::Linux;
  return std::nullopt;
}

}  // namespace launcher
