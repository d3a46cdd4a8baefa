#pragma once
// The project bundle: what identifies the game project (name, addresses,
// mirrors, manifest key, window size, links), compiled into the launcher,
// and the preview file that can stand in for it.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "core/update_mirror_entry.h"

namespace launcher {

struct LauncherLinks {
  std::string account;
  std::string register_;  // key "register"
  std::string forum;
  std::string support;
  std::string donate;
  std::string telegram;
  std::string discord;
  bool operator==(const LauncherLinks&) const = default;
};

struct LauncherBundle {
  std::string updater_version = "1.0.0";
  std::string project_name = "Tessaris Project";
  std::string site_url = "https://tessaris.example";
  std::string home_hero_servers_url;
  std::string update_server_url;
  std::vector<std::string> mirrors;
  std::vector<UpdateMirrorEntry> update_mirrors;
  std::string manifest_public_key;
  // PEM file of a project's own certificate authority for its update mirrors
  // (added to the built-in roots; not for the feeds); empty: none.
  std::string update_ca_file;
  std::string news_feed_url;
  std::string changelog_feed_url;
  std::string background_image_url;
  std::uint32_t window_width = 1100;
  std::uint32_t window_height = 900;
  LauncherLinks links;
  bool operator==(const LauncherBundle&) const = default;
};

struct LauncherPreviewFile {
  LauncherBundle bundle;
  // Local image files shown in preview mode, trimmed; a blank value counts as absent.
  std::optional<std::string> background_image_path;
  std::optional<std::string> launcher_logo_path;
  bool operator==(const LauncherPreviewFile&) const = default;
};

// Parses a bundle text; absent keys take their defaults. The error is the
// TOML parser's message (also for a value of the wrong type).
std::expected<LauncherBundle, std::string> parse_bundle(std::string_view text);
std::expected<LauncherPreviewFile, std::string> parse_preview_file(std::string_view text);

// The defaults with a placeholder update address; used when the built-in
// text does not parse.
LauncherBundle fallback_bundle();
// The bundle compiled into the program (the fallback bundle if it does not parse).
LauncherBundle builtin_bundle();

// The bundle's server values take the place of the configuration's: the
// update address when the bundle's is not blank, the mirrors and the manifest
// key always.
void apply_bundle_to_config(const LauncherBundle& bundle, Config& config);

// Named mirrors with distinct normalised URLs: the `update_mirrors` with a
// non-blank URL, or else "Primary" and "Mirror {n}" from the two plain keys.
std::vector<UpdateMirrorEntry> build_mirror_list(const LauncherBundle& bundle);
// The same URLs without names.
std::vector<std::string> build_update_urls(const LauncherBundle& bundle);

}  // namespace launcher
