/*
 * Builds the launcher's configuration from TOML text, falling back in steps so that loading ends
 * with a usable Config. A file that is missing, unreadable, not UTF-8 or not parsable is replaced
 * as a whole by the built-in text, and that text, should it not parse either, by values set in
 * code. File and built-in text go through the same parser, so both must satisfy the same keys.
 */
#include "core/config.h"

#include <cstdio>
#include <system_error>

#include "core/text.h"
#include "core/toml_read.h"
#include "launcher/launcher_resources.h"
#include "platform/atomic_file.h"

namespace launcher {
namespace {

void write_stderr(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// The values of the built-in text, for the case that it ever failed to parse.
Config builtin_values() {
  // Members not assigned here, such as mirrors, proxy and dns_override, keep the defaults of their
  // types.
  Config c;
  c.updater.version = "1.0.0";
  c.server.update_server_url = "https://cdn.tessaris.example/orvane/test";
  c.game.game_path = ".";
  c.game.check_on_start = true;
  c.game.auto_start_game = false;
  c.game.game_exe = "system/qv.exe";
  c.network.connect_timeout_sec = 10;
  c.network.read_timeout_sec = 30;
  c.network.max_parallel_downloads = 8;
  return c;
}

}  // namespace

std::expected<Config, std::string> parse_config(std::string_view text) {
  auto doc = tomlread::parse(text);
  if (!doc) return std::unexpected(doc.error());
  Config c;
  // The reader gets a pointer into doc, so doc has to stay alive until the last table is read.
  tomlread::Reader root(&*doc, "");
  {
    auto r = root.sub(root.table("updater", true), "updater");
    r.string("version", c.updater.version, true);
  }
  {
    auto r = root.sub(root.table("server", true), "server");
    r.string("update_server_url", c.server.update_server_url, true);
    r.string_array("mirrors", c.server.mirrors, true);
    r.string("manifest_public_key", c.server.manifest_public_key, false);
  }
  {
    auto r = root.sub(root.table("game", true), "game");
    r.string("game_path", c.game.game_path, true);
    r.boolean("check_on_start", c.game.check_on_start, true);
    r.boolean("auto_start_game", c.game.auto_start_game, true);
    r.string("game_exe", c.game.game_exe, true);
    r.string_array("game_args", c.game.game_args, false);
  }
  {
    auto r = root.sub(root.table("network", true), "network");
    r.string("proxy", c.network.proxy, true);
    r.unsigned_int("connect_timeout_sec", c.network.connect_timeout_sec, true);
    r.unsigned_int("read_timeout_sec", c.network.read_timeout_sec, true);
    r.unsigned_int("max_parallel_downloads", c.network.max_parallel_downloads, true);
    r.string("dns_override", c.network.dns_override, true);
  }
  // Errors are checked once, after all the tables, and only on the root reader. A Config filled in
  // part is dropped here and does not reach the caller.
  if (root.error()) return std::unexpected(*root.error());
  return c;
}

Config default_config() {
  auto c = parse_config(launcher::resources::default_config());
  // An error in the built-in text is not reported; the values set in code take over.
  return c ? std::move(*c) : builtin_values();
}

Config load_config_file(const std::filesystem::path& path, std::string_view display_name) {
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  // A missing file leads to the built-in configuration without a message.
  if (ec || st.type() == std::filesystem::file_type::not_found) return default_config();
  auto body = platform::read_file(path);
  // Turns bad encoding into a read error, so it shares the message and fallback below and the
  // parser sees only valid UTF-8.
  if (body && !text::valid_utf8(*body)) body = std::unexpected(std::string("содержимое не является текстом UTF-8"));
  if (!body) {
    write_stderr("Не удалось прочитать " + std::string(display_name) + ": " + body.error() +
                 ". Используем встроенный конфиг.");
    return default_config();
  }
  auto parsed = parse_config(*body);
  if (!parsed) {
    write_stderr("Не удалось разобрать " + std::string(display_name) + ": " + parsed.error() +
                 ". Используем встроенный конфиг.");
    return default_config();
  }
  return std::move(*parsed);
}

// The relative path is resolved against the working directory at the time of the call.
Config load_config() { return load_config_file("config.toml", "config.toml"); }

}  // namespace launcher
