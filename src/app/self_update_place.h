#pragma once
// Whether this launcher may replace its own executable. A launcher installed
// by a system package (/usr/bin) is the package manager's to update: the
// player cannot write there, and a build made for a package may leave its
// self-update out altogether (the LAUNCHER_SELF_UPDATE build option).
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace launcher {

// False in a build configured with -DLAUNCHER_SELF_UPDATE=OFF.
bool self_update_built_in();

// The folder that holds `exe` (the current folder when the path has none)
// when this user cannot write it, so that no new executable can be put in
// place; nullopt when it can. The error is the system's text.
std::expected<std::optional<std::filesystem::path>, std::string> read_only_executable_folder(
    const std::filesystem::path& exe);

// The same for the running executable.
std::expected<std::optional<std::filesystem::path>, std::string> read_only_running_executable_folder();

// Log lines (target Launcher::self_updater) of a launcher that leaves its
// updates to the package manager, and the page's line for the player.
inline constexpr std::string_view kSelfUpdateBuiltOutText =
    "Самообновление отключено в этой сборке: лаунчер обновляется системным менеджером пакетов";
std::string self_update_read_only_text(const std::filesystem::path& folder);
std::string self_update_folder_unknown_text(std::string_view error);
inline constexpr std::string_view kSelfUpdateBySystemKey = "launcherSelfUpdateBySystem";

}  // namespace launcher
