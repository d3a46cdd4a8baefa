/*
 * Stateless conversions between the update documents' textual forms (slash-separated paths,
 * platform names, leading file bytes) and the program's own types.
 */
#include "app/update_documents.h"

#include "core/utf8_path.h"

namespace launcher {

std::filesystem::path document_path(const std::filesystem::path& folder, std::string_view relative) {
  std::filesystem::path out = folder;
  while (!relative.empty()) {
    const auto slash = relative.find('/');
    const auto part = relative.substr(0, slash);
    // Empty parts are skipped: "a//b/" gives the same path as "a/b", and a leading slash does not
    // make the appended path replace the folder.
    if (!part.empty()) out /= path_from_utf8(part);
    if (slash == std::string_view::npos) break;
    relative.remove_prefix(slash + 1);
  }
  return out;
}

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
  // The literal is split because E is a hex digit and would otherwise be read as part of the \x7f
  // escape.
  if (first_bytes.starts_with("\x7f"
                              "ELF"))
    return LauncherPlatform::Linux;
  return std::nullopt;
}

}  // namespace launcher
