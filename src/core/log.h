#pragma once
// Process-wide logging: one spdlog logger per target name, Debug threshold,
// Error records to stderr, everything else to stdout, one line per record.
#include <memory>
#include <string_view>

#include <spdlog/spdlog.h>

namespace launcher::log {

inline constexpr std::string_view kMain = "Launcher";
inline constexpr std::string_view kGui = "Launcher::gui";
inline constexpr std::string_view kSelfUpdater = "Launcher::self_updater";
inline constexpr std::string_view kServerSelector = "Launcher::server_selector";
inline constexpr std::string_view kHomeHeroServers = "Launcher::home_hero_servers";
inline constexpr std::string_view kDesktopShortcut = "Launcher::desktop_shortcut";

// Installs the shared sink; idempotent. Loggers made before it also work
// (get() installs on first use). From then on a write to a standard stream
// whose reader has gone fails and is dropped instead of ending the process
// (SIGPIPE is ignored): every program calls this first.
void install();

// The logger of one target, e.g. get(kMain)->info("...").
std::shared_ptr<spdlog::logger> get(std::string_view target);

}  // namespace launcher::log
