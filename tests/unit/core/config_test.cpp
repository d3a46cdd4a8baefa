/*
 * Checks how TOML text becomes a Config. parse_config accepts a text as a whole or returns an
 * error message, and the loading functions answer a failure with the built-in settings instead.
 * Most tests start from one complete text, kFull, and change a piece of it through with, so the
 * outcome can be put down to that edit. The file tests work in a temporary folder; one of them
 * also compares stderr, since a missing file is silent while an unreadable or malformed one is
 * reported.
 */
#include "core/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/text.h"
#include "launcher/launcher_resources.h"
#include "support/temp_dir.h"

namespace launcher {
namespace {

// This text is rejected as it stands, because its read_timeout_sec is too large. Tests that need a
// valid base replace that number first, which also makes it an easy marker to find.
const std::string kFull = R"([updater]
version = "2.0"
[server]
update_server_url = "https://a.example/x"
mirrors = ["https://b.example/x", "D:/local"]
manifest_public_key = "abc"
[game]
game_path = "C:/Games/G"
check_on_start = false
auto_start_game = true
game_exe = "bin/game.exe"
[network]
proxy = "socks5h://127.0.0.1:1080"
connect_timeout_sec = 5
read_timeout_sec = 18446744073709551615
max_parallel_downloads = 3
dns_override = "1.1.1.1"
)";

// Replaces each occurrence of from, and fails the test if nothing changed. Without that check, an
// edit that no longer matches kFull would leave the text as it was, and an "accepted" case would
// pass without testing its variation.
std::string with(std::string text, std::string_view from, std::string_view to) {
  const std::string out = text::replace_all(text, from, to);
  EXPECT_NE(out, text) << "fixture edit did not apply: " << from;
  return out;
}

TEST(Config, ParsesEveryKey) {
  // 2^64-1 is not a TOML integer (64-bit signed), so the largest accepted value is 2^63-1.
  auto c = parse_config(with(kFull, "18446744073709551615", "9223372036854775807"));
  ASSERT_TRUE(c.has_value()) << c.error();
  EXPECT_EQ(c->updater.version, "2.0");
  EXPECT_EQ(c->server.update_server_url, "https://a.example/x");
  EXPECT_EQ(c->server.mirrors, (std::vector<std::string>{"https://b.example/x", "D:/local"}));
  EXPECT_EQ(c->server.manifest_public_key, "abc");
  EXPECT_EQ(c->game.game_path, "C:/Games/G");
  EXPECT_FALSE(c->game.check_on_start);
  EXPECT_TRUE(c->game.auto_start_game);
  EXPECT_EQ(c->game.game_exe, "bin/game.exe");
  EXPECT_TRUE(c->game.game_args.empty()) << "optional";
  EXPECT_EQ(c->network.proxy, "socks5h://127.0.0.1:1080");
  EXPECT_EQ(c->network.connect_timeout_sec, 5u);
  EXPECT_EQ(c->network.read_timeout_sec, 9223372036854775807ull);
  EXPECT_EQ(c->network.max_parallel_downloads, 3u);
  EXPECT_EQ(c->network.dns_override, "1.1.1.1");
}

TEST(Config, AcceptedVariations) {
  const std::string ok = with(kFull, "18446744073709551615", "30");
  struct Case {
    std::string name, text;
  };
  // The checks after the loop pick cases by index (0, 2 and 3), so new entries belong at the end.
  const std::vector<Case> cases = {
      {"no key", with(ok, "manifest_public_key = \"abc\"\n", "")},
      {"extra keys and tables", with(ok, "[game]\n", "[game]\nlanguage = \"x\"\n") + "[extra]\nz = 1\n"},
      {"zero parallel", with(ok, "max_parallel_downloads = 3", "max_parallel_downloads = 0")},
      {"values untrimmed", with(ok, "\"https://a.example/x\"", "\"  https://a.example/x/ \"")},
  };
  for (const auto& c : cases) EXPECT_TRUE(parse_config(c.text).has_value()) << c.name;
  // A missing key is not an error for manifest_public_key; it reads as an empty string, the same
  // as the built-in value.
  EXPECT_EQ(parse_config(cases[0].text)->server.manifest_public_key, "");
  EXPECT_EQ(parse_config(cases[2].text)->network.max_parallel_downloads, 0u);
  // The parser keeps the spaces and the final slash, so code that uses the address gets it exactly
  // as written in the file.
  EXPECT_EQ(parse_config(cases[3].text)->server.update_server_url, "  https://a.example/x/ ");
}

TEST(Config, GameArgumentsAreAnOptionalListOfStrings) {
  const std::string ok = with(kFull, "18446744073709551615", "30");
  auto c =
      parse_config(with(ok, "game_exe = \"bin/game.exe\"\n",
                        "game_exe = \"bin/game.exe\"\ngame_args = [\"-windowed\", \"--realm=Velmora Nord\", \"\"]\n"));
  ASSERT_TRUE(c.has_value()) << c.error();
  EXPECT_EQ(c->game.game_args, (std::vector<std::string>{"-windowed", "--realm=Velmora Nord", ""}));
  EXPECT_TRUE(c->game.player_args.empty()) << "never read from the file";
  // Like every other key, a value of the wrong type makes the file fall back as a whole.
  for (const char* bad : {"game_args = \"-windowed\"", "game_args = [1]", "game_args = [[\"a\"]]"}) {
    EXPECT_FALSE(parse_config(with(ok, "game_exe = \"bin/game.exe\"\n",
                                   std::string("game_exe = \"bin/game.exe\"\n") + bad + "\n"))
                     .has_value())
        << bad;
  }
}

TEST(Config, RejectsIncompleteOrMistypedFiles) {
  const std::string ok = with(kFull, "18446744073709551615", "30");
  // Each edit breaks one thing: a required key or table is removed, a value has the wrong type or
  // range, or the TOML itself is invalid. A timeout of 5.0 fails because a float is not taken as
  // an integer. manifest_public_key may be absent, but if present it must be a string.
  const std::vector<std::pair<std::string, std::string>> edits = {
      {"dns_override = \"1.1.1.1\"\n", ""},
      {"[updater]\nversion = \"2.0\"\n", ""},
      {"version = \"2.0\"\n", ""},
      {"mirrors = [\"https://b.example/x\", \"D:/local\"]\n", ""},
      {"game_exe = \"bin/game.exe\"\n", ""},
      {"proxy = \"socks5h://127.0.0.1:1080\"\n", ""},
      {"connect_timeout_sec = 5", "connect_timeout_sec = -1"},
      {"connect_timeout_sec = 5", "connect_timeout_sec = \"5\""},
      {"connect_timeout_sec = 5", "connect_timeout_sec = 5.0"},
      {"read_timeout_sec = 30", "read_timeout_sec = 18446744073709551615"},
      {"check_on_start = false", "check_on_start = \"false\""},
      {"\"D:/local\"", "7"},
      {"manifest_public_key = \"abc\"", "manifest_public_key = 1"},
      {"[network]", "[network"},
      {"version = \"2.0\"", "version = \"2.0\"\nversion = \"3.0\""},
  };
  for (const auto& [from, to] : edits) {
    auto c = parse_config(with(ok, from, to));
    // Has to be an ASSERT: error() on the next line may be read only when there is no value.
    ASSERT_FALSE(c.has_value()) << from << " -> " << to;
    EXPECT_FALSE(c.error().empty());
  }
}

TEST(Config, BuiltInDefaults) {
  // Two functions share this name: the one called here returns a parsed Config, while the one in
  // resources returns the embedded TOML text. The next line checks that this text passes the same
  // parser as a user's file.
  const Config c = default_config();
  EXPECT_TRUE(parse_config(launcher::resources::default_config()).has_value());
  EXPECT_EQ(c.updater.version, "1.0.0");
  EXPECT_TRUE(c.server.update_server_url.starts_with("https://"));
  EXPECT_TRUE(c.server.mirrors.empty());
  EXPECT_EQ(c.server.manifest_public_key, "");
  EXPECT_EQ(c.game.game_path, ".");
  EXPECT_TRUE(c.game.check_on_start);
  EXPECT_FALSE(c.game.auto_start_game);
  EXPECT_EQ(c.game.game_exe, "system/qv.exe");
  EXPECT_EQ(c.network.proxy, "");
  EXPECT_EQ(c.network.connect_timeout_sec, 10u);
  EXPECT_EQ(c.network.read_timeout_sec, 30u);
  EXPECT_EQ(c.network.max_parallel_downloads, 8u);
  EXPECT_EQ(c.network.dns_override, "");
  // Parsing discards comments, so the value checks above can't notice a lost hint; the raw text is
  // searched for them instead.
  const std::string_view text = launcher::resources::default_config();
  for (std::string_view line : {
           "# Для локальных тестов можно указать обычный путь, например:\n"
           "# update_server_url = \"D:/Updater/test_updates\"\n",
           "# ED25519 публичный ключ (hex, 64 символа) для проверки подписи манифеста.\n",
       })
    EXPECT_NE(text.find(line), std::string_view::npos) << line;
}

struct LoadCase {
  std::string name;
  std::optional<std::string> content;  // nullopt: no file
  bool directory = false;
  // Tells whether game_exe should come from the file (bin/game.exe) or from the built-in settings
  // (system/qv.exe).
  bool expect_custom = false;
  std::string stderr_prefix;  // "" : nothing written
};

TEST(Config, LoadFileFallsBackAsAWhole) {
  test::TempDir dir;
  const std::string good = with(kFull, "18446744073709551615", "30");
  // The bad bytes sit in a TOML comment, yet the message is the one for reading, not parsing, so
  // encoding is checked separately from syntax. In the "missing key" case the other values are
  // valid, but game_exe still falls back with them.
  const std::vector<LoadCase> cases = {
      {"missing", std::nullopt, false, false, ""},
      {"good", good, false, true, ""},
      {"broken", "[updater", false, false, "Не удалось разобрать config.toml: "},
      {"missing key", with(good, "dns_override = \"1.1.1.1\"\n", ""), false, false,
       "Не удалось разобрать config.toml: "},
      {"bad utf8", good + "# \xFF\xFE\n", false, false, "Не удалось прочитать config.toml: "},
      {"directory", std::nullopt, true, false, "Не удалось прочитать config.toml: "},
  };
  for (const auto& c : cases) {
    // A folder per case keeps one case's file from being found by the next.
    const auto path = dir.path() / c.name / "config.toml";
    std::filesystem::create_directories(path.parent_path());
    if (c.directory) std::filesystem::create_directories(path);
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // loading. Binary mode keeps the bytes as given.
    if (c.content) std::ofstream(path, std::ios::binary) << *c.content;
    testing::internal::CaptureStderr();
    const Config got = load_config_file(path, "config.toml");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(got.game.game_exe, c.expect_custom ? "bin/game.exe" : "system/qv.exe") << c.name;
    if (c.stderr_prefix.empty()) {
      EXPECT_EQ(err, "") << c.name;
    } else {
      EXPECT_TRUE(err.starts_with(c.stderr_prefix)) << c.name << ": " << err;
      EXPECT_TRUE(err.ends_with(". Используем встроенный конфиг.\n")) << c.name << ": " << err;
      // Strictly longer than prefix and ending together, so some detail about the cause must stand
      // between them.
      EXPECT_GT(err.size(), c.stderr_prefix.size() + std::string(". Используем встроенный конфиг.\n").size()) << c.name;
    }
  }
}

TEST(Config, LoadReadsTheWorkingDirectoryOnly) {
  test::TempDir dir;
  test::ScopedCwd cwd(dir.path());
  std::filesystem::create_directories("sub");
  std::ofstream("sub/config.toml") << with(kFull, "18446744073709551615", "30");
  // A config.toml in a subfolder is not searched for. Once it is copied up, the second call sees
  // it, so load_config must read the file anew and not keep its first result.
  EXPECT_EQ(load_config().game.game_exe, "system/qv.exe");
  std::filesystem::copy_file("sub/config.toml", "config.toml");
  EXPECT_EQ(load_config().game.game_exe, "bin/game.exe");
}

}  // namespace
}  // namespace launcher
