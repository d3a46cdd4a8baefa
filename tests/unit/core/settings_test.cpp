/*
 * Checks the user's launcher settings from environment to disk and back. Locale variables and base
 * folders decide the default language and where each file lives; loading and saving then pass
 * values through the same normalisation, so a record read back equals the one save_settings
 * returned. The tests set process-wide environment variables through scoped objects, so those
 * objects must outlive the calls they are meant to affect. Expected values that differ by platform
 * go through language_for and linux_only. The last test covers the copy of the settings shared
 * between threads.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "platform/platform.h"
#include "support/temp_dir.h"

namespace launcher {
namespace {

using test::slurp;

// The language a locale variable gives: on Linux the variable's own, on
// Windows the one of the user's locale from the system (the variables are
// not consulted there).
std::string language_for(std::string_view linux_language) {
#ifdef _WIN32
  (void)linux_language;
  // Every expectation built with this helper becomes the system's own language here, whatever
  // locale the test has set.
  return language_from_locale(platform::user_locale_name());
#else
  return std::string(linux_language);
#endif
}

// A per-user environment rooted in a temporary folder, with a given locale.
struct UserEnv {
  // LC_MESSAGES and LANG are cleared so that only the given locale can decide the language. Both
  // base folders point into the temporary folder, which keeps the real user's settings out of
  // reach of load and save.
  explicit UserEnv(std::optional<std::string> locale = "uk_UA.UTF-8")
      : appdata("APPDATA", (dir.path() / "roaming").string()),
        local("LOCALAPPDATA", (dir.path() / "local").string()),
        lc_all("LC_ALL", locale),
        lc_messages("LC_MESSAGES", std::nullopt),
        lang("LANG", std::nullopt) {}
  // The path is spelled out instead of being taken from settings_path(), so a change of the folder
  // or file name makes the tests fail.
  std::filesystem::path settings_file() const {
    return dir.path() / "roaming" / "OrvaneLauncher" / "launcher_settings.toml";
  }
  // Binary mode keeps "\n" as one byte on Windows, which the byte comparison after a load relies
  // on. The stream is a temporary, so the file is closed before the method returns.
  void write(const std::string& text) const {
    std::filesystem::create_directories(settings_file().parent_path());
    std::ofstream(settings_file(), std::ios::binary) << text;
  }
  // Must stay declared before the variables below: their initialisers read dir.path(), and members
  // are built in order of declaration. It is also destroyed last, after the variables have gone.
  test::TempDir dir;
  test::ScopedEnv appdata, local, lc_all, lc_messages, lang;
};

// Both "-" and "_" may follow the language code, but the code must be in lower case: "RU-ru" and
// "ES_es" give "en", as do unsupported languages and an empty locale.
TEST(Settings, LanguageFromLocale) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ru-RU", "ru"},       {"ru_RU.UTF-8", "ru"}, {"uk-UA", "uk"}, {"uk_UA.UTF-8", "uk"},
      {"de-DE", "en"},       {"RU-ru", "en"},       {"", "en"},      {"C", "en"},
      {"en_US.UTF-8", "en"}, {"el_GR.UTF-8", "el"}, {"el-GR", "el"}, {"es_ES.UTF-8", "es"},
      {"es-419", "es"},      {"pt_BR.UTF-8", "pt"}, {"pt-PT", "pt"}, {"ES_es", "en"},
      {"de_DE.UTF-8", "en"},
  };
  for (const auto& [locale, want] : cases) EXPECT_EQ(language_from_locale(locale), want) << locale;
}

// LC_ALL comes before LC_MESSAGES, and that before LANG. An empty variable counts as unset: with
// LC_ALL "" and LC_MESSAGES "uk_UA.UTF-8" the result is "uk", not the fallback "en".
TEST(Settings, LocaleVariablesInOrder) {
  struct Case {
    std::optional<std::string> lc_all, lc_messages, lang;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"ru_RU.UTF-8", "uk_UA.UTF-8", "en_US.UTF-8", "ru"}, {"", "uk_UA.UTF-8", "ru_RU.UTF-8", "uk"},
      {std::nullopt, std::nullopt, "ru_RU.UTF-8", "ru"},   {std::nullopt, std::nullopt, std::nullopt, "en"},
      {std::nullopt, "pt_BR.UTF-8", "ru_RU.UTF-8", "pt"},  {"el_GR.UTF-8", std::nullopt, std::nullopt, "el"},
  };
  for (const auto& c : cases) {
    test::ScopedEnv a("LC_ALL", c.lc_all), m("LC_MESSAGES", c.lc_messages), l("LANG", c.lang);
    EXPECT_EQ(default_settings(Config{}).language, language_for(c.want));
  }
}

// Blanks are trimmed and only Latin capitals are lowered for certain: "Español" is found, while
// "Русский" with a Cyrillic capital falls back to "en". Names must match whole, so "esp" is not
// Spanish, and the country code "ua" is not taken for Ukrainian.
TEST(Settings, NormalizeLanguage) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" RU ", "ru"},
      {"russian", "ru"},
      {"русский", "ru"},
      {"Русский", "en"},
      {"UK", "uk"},
      {"Ukrainian", "uk"},
      {"українська", "uk"},
      {"ua", "en"},
      {"", "en"},
      // Every language of the table is kept; names in English or in the language itself too.
      {"es", "es"},
      {" EL ", "el"},
      {"pt", "pt"},
      {"Greek", "el"},
      {"ελληνικά", "el"},
      {"Spanish", "es"},
      {"Español", "es"},
      {"portuguese", "pt"},
      {"Português", "pt"},
      {"de", "en"},
      {"esp", "en"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(normalize_settings_language(in), want) << in;
}

TEST(Settings, NormalizeRecord) {
  // Records are filled by position throughout these tests: downloads, cache flag, language, server
  // address, speed limit, start action, game arguments, game folder. Reordering the members would
  // change what the tests mean.
  LauncherSettings s{0, false, " Russian ", "  https://m.example/x/  "};
  normalize_settings(s);
  // Zero rises to 1, the lower bound, and 64 below drops to 20, the upper one. The address loses
  // its outer blanks but keeps its closing slash.
  EXPECT_EQ(s, (LauncherSettings{1, false, "ru", "https://m.example/x/"}));
  s.max_parallel_downloads = 64;
  normalize_settings(s);
  EXPECT_EQ(s.max_parallel_downloads, 20u);
  s.max_parallel_downloads = 20;
  normalize_settings(s);
  EXPECT_EQ(s.max_parallel_downloads, 20u);
}

TEST(Settings, DefaultsFollowConfigAndLocale) {
  test::ScopedEnv a("LC_ALL", "uk_UA.UTF-8");
  // The configured number gets the same limits of 1 to 20. UINT64_MAX must come out as 20, which
  // would fail if the value were narrowed before being clamped.
  for (const auto& [configured, want] :
       std::vector<std::pair<std::uint64_t, std::uint64_t>>{{8, 8}, {0, 1}, {21, 20}, {1, 1}, {UINT64_MAX, 20}}) {
    Config c;
    c.network.max_parallel_downloads = configured;
    EXPECT_EQ(default_settings(c), (LauncherSettings{want, true, language_for("uk"), ""})) << configured;
  }
}

// Settings and seen news need APPDATA and have no path without it. Window state tries APPDATA,
// then LOCALAPPDATA, then a bare file name; the cache and the WebView2 data try LOCALAPPDATA first
// and APPDATA second.
TEST(Settings, PathsFollowTheBaseFolders) {
  const std::filesystem::path r = "/r", l = "/l";
  struct Case {
    std::optional<std::string> appdata, local;
    std::optional<std::filesystem::path> settings, seen, window, cache, webview;
  };
  const std::vector<Case> cases = {
      {"/r", "/l", r / "OrvaneLauncher/launcher_settings.toml", r / "OrvaneLauncher/feed_seen.json",
       r / "OrvaneLauncher/launcher_window_state.toml", l / "OrvaneLauncher/file_state_cache.json",
       l / "OrvaneLauncher/WebView2"},
      {std::nullopt, "/l", std::nullopt, std::nullopt, l / "OrvaneLauncher/launcher_window_state.toml",
       l / "OrvaneLauncher/file_state_cache.json", l / "OrvaneLauncher/WebView2"},
      {"/r", std::nullopt, r / "OrvaneLauncher/launcher_settings.toml", r / "OrvaneLauncher/feed_seen.json",
       r / "OrvaneLauncher/launcher_window_state.toml", r / "OrvaneLauncher/file_state_cache.json",
       r / "OrvaneLauncher/WebView2"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "launcher_window_state.toml", std::nullopt,
       std::nullopt},
  };
  // No XDG fall-back: HOME and the XDG variables are unset.
  test::ScopedEnv home("HOME", std::nullopt), xc("XDG_CONFIG_HOME", std::nullopt), xd("XDG_DATA_HOME", std::nullopt);
  for (const auto& c : cases) {
    // Built anew for each case, so the variables of one case are gone before the next sets its
    // own.
    test::ScopedEnv a("APPDATA", c.appdata), b("LOCALAPPDATA", c.local);
    EXPECT_EQ(settings_path(), c.settings);
    EXPECT_EQ(feed_seen_path(), c.seen);
    EXPECT_EQ(window_state_path(), c.window);
    EXPECT_EQ(file_state_cache_path(), c.cache);
    EXPECT_EQ(webview_data_path(), c.webview);
  }
}

// The folders of "HOME" and the XDG variables: on Windows none (a Unix-like
// shell may set them there; they name no folder of the user's profile).
std::optional<std::filesystem::path> linux_only(std::filesystem::path p) {
#ifdef _WIN32
  (void)p;
  return std::nullopt;
#else
  return p;
#endif
}

TEST(Settings, EitherVariableBeforeTheLinuxFolders) {
  test::ScopedEnv home("HOME", "/home/p"), xc("XDG_CONFIG_HOME", std::nullopt), xd("XDG_DATA_HOME", std::nullopt);
  {
    test::ScopedEnv a("APPDATA", std::nullopt), b("LOCALAPPDATA", "/l");
    EXPECT_EQ(window_state_path(), std::filesystem::path("/l/OrvaneLauncher/launcher_window_state.toml"));
    // LOCALAPPDATA does not help the settings file: it goes on to the Linux folder even though the
    // window state above accepted "/l".
    EXPECT_EQ(settings_path(), linux_only("/home/p/.config/OrvaneLauncher/launcher_settings.toml"));
  }
  {
    test::ScopedEnv a("APPDATA", "/r"), b("LOCALAPPDATA", std::nullopt);
    EXPECT_EQ(file_state_cache_path(), std::filesystem::path("/r/OrvaneLauncher/file_state_cache.json"));
    EXPECT_EQ(webview_data_path(), std::filesystem::path("/r/OrvaneLauncher/WebView2"));
  }
  {
    test::ScopedEnv a("APPDATA", std::nullopt), b("LOCALAPPDATA", std::nullopt);
    // With no per-user folder at all the file lives in the working folder.
    EXPECT_EQ(
        window_state_path(),
        linux_only("/home/p/.config/OrvaneLauncher/launcher_window_state.toml").value_or("launcher_window_state.toml"));
  }
}

TEST(Settings, LinuxBaseFoldersWhenUnset) {
  test::ScopedEnv a("APPDATA", std::nullopt), b("LOCALAPPDATA", std::nullopt);
  {
    test::ScopedEnv home("HOME", "/home/p"), xc("XDG_CONFIG_HOME", std::nullopt), xd("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(settings_path(), linux_only("/home/p/.config/OrvaneLauncher/launcher_settings.toml"));
    EXPECT_EQ(file_state_cache_path(), linux_only("/home/p/.local/share/OrvaneLauncher/file_state_cache.json"));
  }
  {
    // A relative XDG_DATA_HOME is passed over, as the XDG rules require, so the data folder falls
    // back to the one under HOME, while the absolute XDG_CONFIG_HOME is used as given.
    test::ScopedEnv home("HOME", "/home/p"), xc("XDG_CONFIG_HOME", "/cfg"), xd("XDG_DATA_HOME", "relative/ignored");
    EXPECT_EQ(settings_path(), linux_only("/cfg/OrvaneLauncher/launcher_settings.toml"));
    EXPECT_EQ(webview_data_path(), linux_only("/home/p/.local/share/OrvaneLauncher/WebView2"));
  }
}

// Two kinds of bad input are told apart. A number out of range is clamped and the rest of the file
// kept, so 64 downloads become 20. A missing cache key, a negative count, a wrong type among the
// first keys, broken TOML or bytes that are not UTF-8 discard the whole file in favour of the
// defaults.
TEST(Settings, LoadFromFile) {
  struct Case {
    std::string name;
    std::optional<std::string> file;
    LauncherSettings want;
  };
  // The 8 comes from an untouched Config and the language from the Ukrainian locale that UserEnv
  // sets by default.
  const LauncherSettings defaults{8, true, language_for("uk"), ""};
  const std::vector<Case> cases = {
      {"first start", std::nullopt, defaults},
      {"padded upper-case language",
       "max_parallel_downloads = 4\ncache_in_appdata = false\nlanguage = \" RU \"\npreferred_update_server_url = \" "
       "https://m.example \"\n",
       {4, false, "ru", "https://m.example"}},
      {"every table code is kept",
       "max_parallel_downloads = 4\ncache_in_appdata = true\nlanguage = \"es\"\n",
       {4, true, "es", ""}},
      {"greek by name",
       "max_parallel_downloads = 4\ncache_in_appdata = true\nlanguage = \"Greek\"\n",
       {4, true, "el", ""}},
      {"not a table code",
       "max_parallel_downloads = 4\ncache_in_appdata = true\nlanguage = \"de\"\n",
       {4, true, "en", ""}},
      {"zero", "max_parallel_downloads = 0\ncache_in_appdata = true\nlanguage = \"en\"\n", {1, true, "en", ""}},
      {"too many",
       "max_parallel_downloads = 64\ncache_in_appdata = true\nlanguage = \"en\"\nextra = 1\n",
       {20, true, "en", ""}},
      {"missing cache key", "max_parallel_downloads = 4\nlanguage = \"ru\"\n", defaults},
      {"negative", "max_parallel_downloads = -4\ncache_in_appdata = true\nlanguage = \"ru\"\n", defaults},
      {"wrong type", "max_parallel_downloads = 4\ncache_in_appdata = \"yes\"\nlanguage = \"ru\"\n", defaults},
      {"broken toml", "max_parallel_downloads = \n", defaults},
      {"speed limit",
       "max_parallel_downloads = 4\ncache_in_appdata = true\nlanguage = \"en\"\ndownload_speed_limit_kib = 512\n",
       {4, true, "en", "", 512}},
      {"speed limit above the maximum",
       "max_parallel_downloads = 4\ncache_in_appdata = true\nlanguage = \"en\"\ndownload_speed_limit_kib = "
       "99999999999\n",
       {4, true, "en", "", kMaxDownloadSpeedLimitKib}},
      // A broken limit costs only itself.
      {"broken speed limit",
       "max_parallel_downloads = 4\ncache_in_appdata = true\nlanguage = \"en\"\ndownload_speed_limit_kib = \"fast\"\n",
       {4, true, "en", "", 0}},
      {"start action and arguments",
       "max_parallel_downloads = 4\ncache_in_appdata = true\nlanguage = \"en\"\nafter_game_start = \" Close \"\n"
       "game_arguments = \" -fps 144 \"\n",
       {4, true, "en", "", 0, "close", "-fps 144"}},
      // Later additions: a broken value costs only itself.
      {"unknown start action",
       "max_parallel_downloads = 4\ncache_in_appdata = true\nlanguage = \"en\"\nafter_game_start = \"hide\"\n",
       {4, true, "en", "", 0, "stay", ""}},
      {"start action of another type",
       "max_parallel_downloads = 4\ncache_in_appdata = true\nlanguage = \"en\"\nafter_game_start = 1\ngame_arguments = "
       "[\"-a\"]\n",
       {4, true, "en", "", 0, "stay", ""}},
      {"game folder",
       "max_parallel_downloads = 4\ncache_in_appdata = true\nlanguage = \"en\"\ngame_folder = \" /games/Velmora \"\n",
       {4, true, "en", "", 0, "stay", "", "/games/Velmora"}},
      {"game folder of another type",
       "max_parallel_downloads = 4\ncache_in_appdata = true\nlanguage = \"en\"\ngame_folder = 7\n",
       {4, true, "en", "", 0, "stay", "", ""}},
      {"not utf-8", "max_parallel_downloads = 4\ncache_in_appdata = true\nlanguage = \"ru\"\n# \xFF\n", defaults},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case; otherwise the file of one case would still be there for the
    // next.
    UserEnv env;
    if (c.file) env.write(*c.file);
    EXPECT_EQ(load_settings(Config{}), c.want) << c.name;
    if (c.file) { EXPECT_EQ(slurp(env.settings_file()), *c.file) << c.name << ": a load never rewrites the file"; }
  }
}

TEST(Settings, SaveCreatesFolderAndRoundTrips) {
  // On Linux this locale gives the default "en", so the "uk" read back below must have come from
  // the file.
  UserEnv env("de_DE.UTF-8");
  ASSERT_FALSE(std::filesystem::exists(env.settings_file().parent_path()));
  const LauncherSettings in{0, false, " українська ", " https://m.example/\"q\"\\\t\u00e9 "};
  auto saved = save_settings(in);
  // The message is evaluated only when the check fails, so error() is not called while a value is
  // held.
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(*saved, (LauncherSettings{1, false, "uk", "https://m.example/\"q\"\\\t\u00e9"}));
  const std::string text = slurp(env.settings_file());
  // Pins the order of the keys and the escapes: the quote, the backslash and the tab are escaped,
  // while the accented letter is written as it is. Keys left at their defaults are written too.
  EXPECT_EQ(text,
            "max_parallel_downloads = 1\ncache_in_appdata = false\nlanguage = \"uk\"\n"
            "preferred_update_server_url = \"https://m.example/\\\"q\\\"\\\\\\t\u00e9\"\n"
            "download_speed_limit_kib = 0\nafter_game_start = \"stay\"\ngame_arguments = \"\"\ngame_folder = \"\"\n");
  EXPECT_EQ(load_settings(Config{}), *saved);
  // Saving again replaces the whole content and leaves no temporary file behind.
  ASSERT_TRUE(save_settings(LauncherSettings{5, true, "ru", ""}).has_value());
  EXPECT_EQ(load_settings(Config{}), (LauncherSettings{5, true, "ru", ""}));
  // Counts what is in the folder: a leftover temporary file would make it 2.
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(env.settings_file().parent_path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

TEST(Settings, StartActionAndArgumentsRoundTrip) {
  UserEnv env;
  LauncherSettings in{4, true, "el", "", 0, "minimize", "-windowed \"--realm=Velmora Nord\"\n-fps 144"};
  auto saved = save_settings(in);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  // One line: a line break of the field becomes a space.
  EXPECT_EQ(saved->game_arguments, "-windowed \"--realm=Velmora Nord\" -fps 144");
  EXPECT_EQ(load_settings(Config{}), *saved);
  // Case is ignored, but spelling is not: "minimise" is no known action and becomes "stay", just
  // like an empty value.
  const std::vector<std::pair<std::string, std::string>> actions = {
      {"stay", "stay"}, {"minimize", "minimize"}, {"CLOSE", "close"}, {"", "stay"}, {"minimise", "stay"}};
  for (const auto& [given, want] : actions) EXPECT_EQ(normalize_after_game_start(given), want) << given;
}

TEST(Settings, GameFolderRoundTripsOnOneLine) {
  UserEnv env;
  // Covers a non-Latin folder name, quotes, a line break and outer blanks at once. The break
  // becomes a space, the ends are trimmed and the quotes survive the trip through the file.
  LauncherSettings in{4, true, "en", "", 0, "stay", "", " /data/Игры/Velmora \"Nord\"\n2 "};
  auto saved = save_settings(in);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(saved->game_folder, "/data/Игры/Velmora \"Nord\" 2");
  EXPECT_EQ(load_settings(Config{}), *saved);
}

TEST(Settings, SaveFailures) {
  {
    // LOCALAPPDATA may stay set, since the settings path does not use it.
    test::ScopedEnv a("APPDATA", std::nullopt), home("HOME", std::nullopt), xc("XDG_CONFIG_HOME", std::nullopt);
    auto r = save_settings(LauncherSettings{});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Не удалось определить путь для настроек");
  }
  {
    test::TempDir dir;
    std::ofstream(dir.path() / "file") << "x";  // the base folder is a file
    // The settings folder would have to be created beneath a regular file, so the save fails on
    // disk although a path was found.
    test::ScopedEnv a("APPDATA", (dir.path() / "file").string());
    auto r = save_settings(LauncherSettings{});
    ASSERT_FALSE(r.has_value());
    EXPECT_FALSE(r.error().empty());
  }
}

TEST(Settings, SharedSettingsIsOneLockedCopy) {
  SharedSettings shared(LauncherSettings{3, true, "en", ""});
  // Declared after shared, so the threads are joined before the object they write to is destroyed,
  // even if a check ends the test early.
  std::vector<std::jthread> writers;
  for (std::uint64_t i = 1; i <= 4; ++i)
    writers.emplace_back([&shared, i] {
      // Each field that is checked follows from i, so writer 2 stores 2, true and "2". A record
      // mixed from two writers can then be recognised by fields that disagree.
      for (int k = 0; k < 200; ++k) shared.set(LauncherSettings{i, i % 2 == 0, "ru", std::to_string(i)});
    });
  for (int k = 0; k < 200; ++k) {
    const LauncherSettings s = shared.get();
    // A reader always sees one whole record, never a mix of two.
    if (s.preferred_update_server_url.empty()) continue;
    EXPECT_EQ(s.preferred_update_server_url, std::to_string(s.max_parallel_downloads));
    EXPECT_EQ(s.cache_in_appdata, s.max_parallel_downloads % 2 == 0);
  }
}

}  // namespace
}  // namespace launcher
