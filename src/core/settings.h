#pragma once
// The player's settings and the locked copy shared in memory.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/config.h"

namespace launcher {

struct LauncherSettings {
  std::uint64_t max_parallel_downloads = 8;
  bool cache_in_appdata = true;
  std::string language = "en";
  std::string preferred_update_server_url;
  // Download speed limit for all transfers together, KiB per second; 0: none.
  // Optional in the file (absent: 0), so older files load unchanged.
  std::uint64_t download_speed_limit_kib = 0;
  // What the window does once the game client has started: "stay",
  // "minimize" or "close". Optional in the file (absent: "stay").
  std::string after_game_start = "stay";
  // The player's extra arguments for the client, one line split by the
  // platform's rules at each start. Optional in the file (absent: none).
  std::string game_arguments = "";
  // The game folder the player chose; empty: `game_path` of config.toml.
  // Optional in the file (absent: empty).
  std::string game_folder = "";
  bool operator==(const LauncherSettings&) const = default;
};

// One lock around the one settings record; held only to copy or replace it.
class SharedSettings {
 public:
  explicit SharedSettings(LauncherSettings s = {}) : value_(std::move(s)) {}
  LauncherSettings get() const {
    std::lock_guard lock(mu_);
    return value_;
  }
  void set(LauncherSettings s) {
    std::lock_guard lock(mu_);
    value_ = std::move(s);
  }

  using Saver = std::function<std::expected<LauncherSettings, std::string>(LauncherSettings)>;
  // One change from one side (window or controller): under the writers' lock,
  // `change` edits a copy of the current record, `save` writes it, and the
  // saved record becomes current. Changes never overwrite each other, and
  // readers are not held up by the disk. On failure nothing changes.
  std::expected<LauncherSettings, std::string> update(const std::function<void(LauncherSettings&)>& change,
                                                      const Saver& save) {
    std::lock_guard writing(write_mu_);
    LauncherSettings next = get();
    change(next);
    auto saved = save(std::move(next));
    if (saved) set(*saved);
    return saved;
  }

 private:
  std::mutex write_mu_;
  mutable std::mutex mu_;
  LauncherSettings value_;
};

LauncherSettings default_settings(const Config& config);
void normalize_settings(LauncherSettings& s);
std::string normalize_settings_language(std::string_view text);
// "stay", "minimize" or "close"; anything else is "stay".
std::string normalize_after_game_start(std::string_view text);
// Language from the user's locale: "el", "es", "pt", "ru" or "uk" when the
// name begins with it, else "en".
std::string language_from_locale(std::string_view locale_name);

// Per-user file locations; nullopt when no base folder is known.
std::optional<std::filesystem::path> settings_path();
std::optional<std::filesystem::path> feed_seen_path();
std::optional<std::filesystem::path> window_state_path();
std::optional<std::filesystem::path> file_state_cache_path();
std::optional<std::filesystem::path> webview_data_path();
// The release sequences accepted per update source (local per-user folder).
std::optional<std::filesystem::path> release_sequences_path();
// The lock file of the one running launcher (local per-user folder).
std::optional<std::filesystem::path> instance_lock_path();
// The launcher's icon as a file, for the desktop shortcut.
std::optional<std::filesystem::path> desktop_icon_path();

// The settings file's text, one "key = value" line per field in field order.
std::string settings_to_toml(const LauncherSettings& s);
// Parses a settings file's text (not normalised); every key but
// `preferred_update_server_url` and `download_speed_limit_kib` is required.
std::expected<LauncherSettings, std::string> parse_settings(std::string_view text);

// The highest download speed limit a settings record keeps (KiB per second).
inline constexpr std::uint64_t kMaxDownloadSpeedLimitKib = 10 * 1024 * 1024;

// Loads settings (defaults when missing or broken), normalised.
LauncherSettings load_settings(const Config& config);
// Normalises and writes atomically (temporary file + rename), creating folders.
std::expected<LauncherSettings, std::string> save_settings(LauncherSettings s);

}  // namespace launcher
