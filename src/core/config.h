#pragma once
// The deployment configuration ("config.toml").
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

struct UpdaterConfig {
  std::string version;
};
struct ServerConfig {
  std::string update_server_url;
  std::vector<std::string> mirrors;
  std::string manifest_public_key;
};
struct GameConfig {
  std::string game_path;
  bool check_on_start = true;
  bool auto_start_game = false;
  std::string game_exe;
  // The project's arguments for the client (optional `game_args`).
  std::vector<std::string> game_args = {};
  // Not read from the file: the player's own extra arguments, taken from the
  // settings right before a start.
  std::vector<std::string> player_args = {};
};
struct NetworkConfig {
  std::string proxy;
  std::uint64_t connect_timeout_sec = 10;
  std::uint64_t read_timeout_sec = 30;
  std::uint64_t max_parallel_downloads = 8;
  std::string dns_override;
  // PEM file of certificate authorities the update client trusts besides the
  // built-in roots (a project's own CA); from the bundle, never config.toml.
  std::string update_ca_file;
};

struct Config {
  UpdaterConfig updater;
  ServerConfig server;
  GameConfig game;
  NetworkConfig network;
};

// Parses a whole config text; the error is the TOML parser's message.
std::expected<Config, std::string> parse_config(std::string_view text);
// The built-in default configuration.
Config default_config();
// Reads "config.toml" from the working directory; never fails.
Config load_config();
// The same for a given file; `display_name` names it in the messages written
// to the standard error stream when it cannot be read or parsed.
Config load_config_file(const std::filesystem::path& path, std::string_view display_name);

}  // namespace launcher
