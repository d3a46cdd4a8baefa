#pragma once
// Where a launcher build finds its own update on a mirror. The Windows program
// keeps "updater/version.json", "updater/version.sig" and the default download
// "updater/Launcher.exe"; the Linux program has its own set under
// "updater/linux/", so both can be published into one release folder. Each
// program reads the set of the platform it was built for.
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/build_target.h"

namespace launcher {

enum class LauncherPlatform { Windows, Linux };

struct UpdateDocuments {
  std::string_view folder;            // relative to the update source
  std::string_view version_document;  // folder + "/version.json"
  std::string_view signature;         // folder + "/version.sig"
  std::string_view executable;        // the default download of the build
};

constexpr UpdateDocuments update_documents(LauncherPlatform platform) {
  if (platform == LauncherPlatform::Linux)
    return {"updater/linux", "updater/linux/version.json", "updater/linux/version.sig", "updater/linux/launcher"};
  return {"updater", "updater/version.json", "updater/version.sig", "updater/Launcher.exe"};
}

inline constexpr LauncherPlatform kOwnLauncherPlatform =
    platform::kWindowsBuild ? LauncherPlatform::Windows : LauncherPlatform::Linux;
inline constexpr UpdateDocuments kOwnUpdateDocuments = update_documents(kOwnLauncherPlatform);

// `relative` (one of the paths above, '/'-separated) under `folder`, one
// component at a time, so the path reads with the system's own separators.
std::filesystem::path document_path(const std::filesystem::path& folder, std::string_view relative);

// "windows" or "linux".
std::string_view launcher_platform_name(LauncherPlatform platform);
std::optional<LauncherPlatform> parse_launcher_platform(std::string_view name);

// The platform an executable is for, from its first bytes: a PE image ("MZ")
// or an ELF one; nullopt for anything else.
std::optional<LauncherPlatform> executable_platform(std::string_view first_bytes);

}  // namespace launcher
