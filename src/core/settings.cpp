/*
 * Finds the per-user files of the launcher and reads, corrects and writes the player's settings.
 * The path functions pick a base folder from the environment and append kFolder and a file name;
 * they create nothing on disk. Loading goes from file text through parse_settings to
 * normalize_settings, with the defaults standing in at any failure. Saving normalises first, then
 * writes the text built by settings_to_toml, so the keys there and in parse_settings have to stay
 * the same.
 */
#include "core/settings.h"

#include <algorithm>

#include "core/utf8_path.h"
#include "core/state_file.h"
#include "core/text.h"
#include "core/toml_read.h"
#include "platform/atomic_file.h"
#include "platform/platform.h"

namespace launcher {
namespace {

// Part of every per-user path here: changing it would leave existing settings and state files
// behind in the old folder.
constexpr std::string_view kFolder = "OrvaneLauncher";

// An unset and an empty variable both count as no folder. With `must_be_absolute` a relative path
// is ignored too, because it would otherwise depend on the working folder.
std::optional<std::filesystem::path> env_dir(std::string_view name, bool must_be_absolute) {
  auto v = platform::env(name);
  if (!v || v->empty()) return std::nullopt;
  std::filesystem::path p = path_from_utf8(*v);
  if (must_be_absolute && !p.is_absolute()) return std::nullopt;
  return p;
}

// A folder under HOME, where the system keeps per-user folders there.
std::optional<std::filesystem::path> home_subdir(std::string_view sub) {
  if (!platform::has_home_folders()) return std::nullopt;
  auto home = env_dir("HOME", true);
  if (!home) return std::nullopt;
  return *home / sub;
}

// The roaming per-user base: "APPDATA", else the XDG configuration folder.
std::optional<std::filesystem::path> roaming_base() {
  // APPDATA is accepted even when relative, while the XDG variable and HOME have to be absolute.
  if (auto p = env_dir("APPDATA", false)) return p;
  if (platform::has_home_folders())
    if (auto p = env_dir("XDG_CONFIG_HOME", true)) return p;
  return home_subdir(".config");
}

// The local per-user base: "LOCALAPPDATA", else the XDG data folder.
std::optional<std::filesystem::path> local_base() {
  if (auto p = env_dir("LOCALAPPDATA", false)) return p;
  if (platform::has_home_folders())
    if (auto p = env_dir("XDG_DATA_HOME", true)) return p;
  return home_subdir(".local/share");
}

// A base that either variable may name: the preferred one's folder, else the
// other's, and only when neither is set the platform's own folders in the
// same order.
std::optional<std::filesystem::path> either_base(bool roaming_first) {
  // Both variables are asked before any XDG or HOME folder. With `roaming_first`, only
  // LOCALAPPDATA set and XDG_CONFIG_HOME also present, LOCALAPPDATA wins; calling roaming_base()
  // first would have picked the XDG folder.
  const std::string_view first = roaming_first ? "APPDATA" : "LOCALAPPDATA";
  const std::string_view second = roaming_first ? "LOCALAPPDATA" : "APPDATA";
  if (auto p = env_dir(first, false)) return p;
  if (auto p = env_dir(second, false)) return p;
  // Neither variable gave a folder at this point, so these calls come down to the XDG and HOME
  // folders.
  if (auto p = roaming_first ? roaming_base() : local_base()) return p;
  return roaming_first ? local_base() : roaming_base();
}

// Passes a missing base through as nullopt, so callers need only one check.
std::optional<std::filesystem::path> in_folder(std::optional<std::filesystem::path> base, std::string_view name) {
  if (!base) return std::nullopt;
  return *base / kFolder / name;
}

// A TOML basic string: double quotes, with backslash escapes.
std::string toml_string(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (char ch : s) {
    // Where char is signed, the bytes of non-ASCII UTF-8 text are negative and would pass the `<
    // 0x20` test below; unsigned, they are 0x80 or more and are copied unchanged.
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

// Keeps the count within 1 to 20: 0 becomes 1, so downloads never get zero slots, and 50 becomes
// 20.
std::uint64_t clamp_parallel(std::uint64_t n) { return std::clamp<std::uint64_t>(n, 1, 20); }

}  // namespace

// Accepts a code, an English name or the language's own name, with blanks around it ignored.
// Anything else, an empty value included, becomes "en".
std::string normalize_settings_language(std::string_view in) {
  const std::string t = text::to_lower_ascii(text::trim(in));
  if (t == "ru" || t == "russian" || t == "русский") return "ru";
  if (t == "uk" || t == "ukrainian" || t == "українська") return "uk";
  if (t == "el" || t == "greek" || t == "ελληνικά") return "el";
  if (t == "es" || t == "spanish" || t == "español") return "es";
  if (t == "pt" || t == "portuguese" || t == "português") return "pt";
  return "en";
}

// Compares the start of the name only, case-sensitively: "pt-BR" gives "pt", "de-DE" gives "en".
std::string language_from_locale(std::string_view locale_name) {
  for (const std::string_view code : {"ru", "uk", "el", "es", "pt"})
    if (locale_name.starts_with(code)) return std::string(code);
  return "en";
}

std::string normalize_after_game_start(std::string_view in) {
  const std::string t = text::to_lower_ascii(text::trim(in));
  if (t == "minimize" || t == "close") return t;
  return "stay";
}

// Brings a record into the form that is kept and saved, correcting values instead of rejecting
// them. Both load_settings and save_settings pass through here, so a rule added here applies to
// old files and new changes alike.
void normalize_settings(LauncherSettings& s) {
  s.after_game_start = normalize_after_game_start(s.after_game_start);
  // One line: a line break would end the key in the file's own reading.
  for (char& c : s.game_arguments)
    if (c == '\n' || c == '\r') c = ' ';
  // Trimming comes after the replacement so that a blank made from a line break at either end goes
  // too: "-a\n" becomes "-a ", then "-a".
  s.game_arguments = std::string(text::trim(s.game_arguments));
  for (char& c : s.game_folder)
    if (c == '\n' || c == '\r') c = ' ';
  s.game_folder = std::string(text::trim(s.game_folder));
  s.language = normalize_settings_language(s.language);
  s.max_parallel_downloads = clamp_parallel(s.max_parallel_downloads);
  s.preferred_update_server_url = std::string(text::trim(s.preferred_update_server_url));
  // Only the upper end is cut; 0 stays 0, which means no limit.
  s.download_speed_limit_kib = std::min(s.download_speed_limit_kib, kMaxDownloadSpeedLimitKib);
}

// The parallel count starts from the configuration and the language from the user's locale; fields
// not set here keep the initial values of LauncherSettings.
LauncherSettings default_settings(const Config& config) {
  LauncherSettings s;
  s.max_parallel_downloads = clamp_parallel(config.network.max_parallel_downloads);
  s.cache_in_appdata = true;
  s.language = language_from_locale(platform::user_locale_name());
  s.preferred_update_server_url.clear();
  return s;
}

// Unlike the paths built on either_base, this one does not fall back to the local folder: without
// a roaming base there is no settings file, load_settings returns the defaults and save_settings
// fails.
std::optional<std::filesystem::path> settings_path() { return in_folder(roaming_base(), "launcher_settings.toml"); }
std::optional<std::filesystem::path> feed_seen_path() { return in_folder(roaming_base(), "feed_seen.json"); }
std::optional<std::filesystem::path> window_state_path() {
  constexpr std::string_view kName = "launcher_window_state.toml";
  // With no per-user folder at all the file lives in the working folder.
  if (auto p = in_folder(either_base(true), kName)) return p;
  return std::filesystem::path(kName);
}
// This and the paths below prefer the local per-user folder and use the roaming one only as a
// fallback.
std::optional<std::filesystem::path> file_state_cache_path() {
  return in_folder(either_base(false), "file_state_cache.json");
}
std::optional<std::filesystem::path> release_sequences_path() {
  return in_folder(either_base(false), "release_sequences.json");
}
std::optional<std::filesystem::path> webview_data_path() { return in_folder(either_base(false), "WebView2"); }
std::optional<std::filesystem::path> instance_lock_path() {
  return in_folder(either_base(false), "launcher_instance.lock");
}
std::optional<std::filesystem::path> desktop_icon_path() { return in_folder(either_base(false), "launcher-icon.png"); }

// Fails as a whole when the text is not TOML or one of the first four fields is in error; the
// later fields fall back one by one.
std::expected<LauncherSettings, std::string> parse_settings(std::string_view text) {
  auto doc = tomlread::parse(text);
  if (!doc) return std::unexpected(doc.error());
  LauncherSettings s;
  s.preferred_update_server_url.clear();
  tomlread::Reader r(&*doc, "");
  // Making a newer key required like these would turn every older file without it into an error,
  // and load_settings would then drop all of the player's choices.
  r.unsigned_int("max_parallel_downloads", s.max_parallel_downloads, true);
  r.boolean("cache_in_appdata", s.cache_in_appdata, true);
  r.string("language", s.language, true);
  r.string("preferred_update_server_url", s.preferred_update_server_url, false);
  if (r.error()) return std::unexpected(*r.error());
  // A later addition: a broken value costs only itself (no limit), not the
  // player's other settings.
  tomlread::Reader limit(&*doc, "");
  std::uint64_t kib = 0;
  limit.unsigned_int("download_speed_limit_kib", kib, false);
  s.download_speed_limit_kib = limit.error() ? 0 : kib;
  // Later additions too: a broken value is the default.
  tomlread::Reader after(&*doc, "");
  std::string action = "stay";
  after.string("after_game_start", action, false);
  s.after_game_start = after.error() ? "stay" : action;
  // Each later field has a reader of its own because error() belongs to the reader: with a shared
  // one, a bad value in one field would also reset the others.
  tomlread::Reader arguments(&*doc, "");
  std::string line;
  arguments.string("game_arguments", line, false);
  s.game_arguments = arguments.error() ? "" : line;
  tomlread::Reader folder(&*doc, "");
  std::string chosen;
  folder.string("game_folder", chosen, false);
  s.game_folder = folder.error() ? "" : chosen;
  return s;
}

// Strings go through toml_string, so quotes and backslashes, as in a Windows game folder, survive
// being read back: C:\Games is written as "C:\\Games".
std::string settings_to_toml(const LauncherSettings& s) {
  std::string out;
  out += "max_parallel_downloads = " + std::to_string(s.max_parallel_downloads) + "\n";
  out += std::string("cache_in_appdata = ") + (s.cache_in_appdata ? "true" : "false") + "\n";
  out += "language = " + toml_string(s.language) + "\n";
  out += "preferred_update_server_url = " + toml_string(s.preferred_update_server_url) + "\n";
  out += "download_speed_limit_kib = " + std::to_string(s.download_speed_limit_kib) + "\n";
  out += "after_game_start = " + toml_string(s.after_game_start) + "\n";
  out += "game_arguments = " + toml_string(s.game_arguments) + "\n";
  out += "game_folder = " + toml_string(s.game_folder) + "\n";
  return out;
}

// Never reports a failure: with no path, an unreadable file, invalid UTF-8 or a parse error, the
// caller gets the complete defaults. The file itself is left as it is.
LauncherSettings load_settings(const Config& config) {
  LauncherSettings defaults = default_settings(config);
  normalize_settings(defaults);
  const auto path = settings_path();
  if (!path) return defaults;
  auto body = read_state_file(*path, state_limits::kSettings);
  if (!body || !text::valid_utf8(*body)) return defaults;
  auto parsed = parse_settings(*body);
  if (!parsed) return defaults;
  normalize_settings(*parsed);
  return *parsed;
}

// Works on its own copy and returns the normalised record that was written, not the one passed in.
// SharedSettings::update relies on such a result to keep memory equal to the file.
std::expected<LauncherSettings, std::string> save_settings(LauncherSettings s) {
  normalize_settings(s);
  const auto path = settings_path();
  if (!path) return std::unexpected(std::string("Не удалось определить путь для настроек"));
  std::error_code ec;
  // The folder has to exist before the write; one that is already there is not an error.
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  if (auto w = platform::write_file_atomic(*path, settings_to_toml(s)); !w) return std::unexpected(w.error());
  return s;
}

}  // namespace launcher
