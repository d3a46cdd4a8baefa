/*
 * Turns a JSON message posted by the page into a typed command and carries it out.
 * parse_page_command checks the message's shape and picks the variant alternative;
 * handle_page_command then visits it with a Handler that works on the caller's PageCommandContext.
 * Controller commands are forwarded as they are, window commands are posted, and settings commands
 * go through a read-modify-write of the shared settings. Answers to the page travel back as a JSON
 * patch wrapped in a script. A settings save validates first, stores second and tells the
 * controller and the page last, so a refused value changes nothing.
 */
#include "gui/page_commands.h"

#include <limits>
#include <system_error>

#include "core/game_folder.h"
#include "core/i18n.h"
#include "core/log.h"
#include "core/messages.h"
#include "core/text.h"
#include "core/utf8_path.h"
#include "patcher/game_folder_move.h"

namespace launcher::gui {
namespace {

using nlohmann::json;

// Written out ready-made, since it carries no values; both modal buttons run it.
constexpr std::string_view kHideDialogScript = R"(window.LauncherUI.applyPatch({"modal":{"visible":false}});)";
constexpr std::string_view kOpenLinkFailed = "Windows не смог открыть ссылку: ";

// A missing member and one of another type both give nullopt. A caller that must tell them apart
// has to look the member up itself, as the speed limit does.
std::optional<std::string> string_member(const json& j, std::string_view key) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Nothing but a JSON true or false counts: with a fallback of true, a member sent as 0 or "false"
// still yields true.
bool bool_member(const json& j, std::string_view key, bool fallback) {
  const auto it = j.find(key);
  return it != j.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

page::SaveSettings save_settings_command(const json& j) {
  page::SaveSettings c;
  if (const auto it = j.find("max_parallel_downloads"); it != j.end()) {
    // The unsigned test has to come first, because is_number_integer also holds for unsigned
    // numbers. A 5 is parsed as unsigned and sets max_is_unsigned, -5 takes the second branch, and
    // 5.0 is a float and takes neither.
    if (it->is_number_unsigned()) {
      const auto n = it->get<std::uint64_t>();
      // The cap keeps the cast from turning a huge count negative: 2^63 becomes 2^63 - 1, which
      // the save then refuses as above 20.
      constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      c.max_parallel_downloads = static_cast<std::int64_t>(std::min(n, kMax));
      c.max_is_unsigned = true;
    } else if (it->is_number_integer()) {
      c.max_parallel_downloads = it->get<std::int64_t>();
    }
  }
  c.cache_in_appdata = bool_member(j, "cache_in_appdata", true);
  c.language = string_member(j, "language").value_or("en");
  // Presence is recorded apart from the value. A limit sent as -1 or "fast" sets speed_limit_given
  // but leaves the value empty, and the save refuses that pair; an absent member keeps the stored
  // limit.
  if (const auto it = j.find("download_speed_limit_kib"); it != j.end()) {
    c.speed_limit_given = true;
    if (it->is_number_unsigned()) c.download_speed_limit_kib = it->get<std::uint64_t>();
  }
  c.after_game_start = string_member(j, "after_game_start");
  c.game_arguments = string_member(j, "game_arguments");
  c.game_folder = string_member(j, "game_folder");
  c.move_game_files = bool_member(j, "move_game_files", true);
  return c;
}

// Only web pages leave through the system's handler: a file, a program's
// own scheme or a script address never does.
bool is_web_address(std::string_view url) {
  const std::string head = text::to_lower_ascii(url.substr(0, 8));
  return head.starts_with("http://") || head.starts_with("https://");
}

// The commands carried out on the window thread.
class Handler {
 public:
  explicit Handler(PageCommandContext& c) : c_(c) {}

  // The controller is told to shut down before the window is asked to exit.
  void operator()(const page::Exit&) {
    c_.actions.send_controller(cmd::Shutdown{});
    c_.actions.post_window(WindowCommand::Exit);
  }
  void operator()(const page::Minimize&) { c_.actions.post_window(WindowCommand::Minimize); }
  void operator()(const page::StartDrag&) { c_.actions.post_window(WindowCommand::StartDrag); }
  void operator()(const cmd::StartGame& c) { c_.actions.send_controller(c); }
  void operator()(const cmd::StartCheck& c) { c_.actions.send_controller(c); }
  void operator()(const cmd::CancelUpdate& c) { c_.actions.send_controller(c); }
  void operator()(const cmd::SetUpdateServer& c) { c_.actions.send_controller(c); }

  void operator()(const page::OpenUrl& c) {
    // The scheme test comes first, so open_url is not called for another kind of address. A
    // refused scheme and a failed opening end in the same message, which shows the address.
    if (is_web_address(c.url) && c_.actions.open_url(c.url)) return;
    c_.actions.show_message(
        {t("launcherOpenLinkFailedTitle"), std::string(kOpenLinkFailed) + c.url, t("launcherOpenLinkFailedHint")});
  }

  void operator()(const page::OpenCacheFolder&) {
    if (auto opened = open_cache_folder(); !opened) {
      // The texts go along with their keys and values, so that event_to_patch can give the page a
      // form to translate again. The hint is absent and its key empty, so no form is made for it.
      c_.actions.show_message({t("launcherOpenCacheFolderTitle"),
                               t("launcherOpenCacheFolderFailed", {{"error", opened.error()}}),
                               std::nullopt,
                               "launcherOpenCacheFolderTitle",
                               "",
                               "launcherOpenCacheFolderFailed",
                               {{"error", opened.error()}}});
    }
  }

  void operator()(const page::OpenSettings&) {
    // One copy of the record feeds the whole patch, so its fields belong together. The player's
    // folder is sent as stored, with the configured path beside it.
    const LauncherSettings s = c_.settings->get();
    evaluate({{"settings",
               {{"visible", true},
                {"maxDownloads", s.max_parallel_downloads},
                {"cacheEnabled", s.cache_in_appdata},
                {"langCode", i18n::normalize_lang_code(s.language)},
                {"downloadSpeedLimit", s.download_speed_limit_kib},
                {"afterGameStart", s.after_game_start},
                {"gameArguments", s.game_arguments},
                {"gameFolder", s.game_folder},
                {"gameFolderDefault", c_.configured_game_path}}}});
  }

  void operator()(const page::ChooseGameFolder&) {
    const LauncherSettings s = c_.settings->get();
    // The picker opens at the folder in effect now. The pick is merely reported to the page; the
    // setting changes through save_settings.
    const auto picked = c_.actions.choose_folder(effective_game_path(c_.configured_game_path, s.game_folder));
    if (picked) evaluate({{"gameFolderPicked", *picked}});
  }
  void operator()(const page::CloseSettings&) { evaluate({{"settings", {{"visible", false}}}}); }

  // Count, speed limit and folder are checked in turn, and each failure returns with its own
  // message before anything is stored. The patch that hides the settings panel is sent on success
  // alone.
  void operator()(const page::SaveSettings& c) {
    // Missing, -1, 3.0, 0 and 21 fail; 1 and 20 pass. The dereference and the cast to unsigned in
    // the store below rely on this check.
    const bool count_ok = c.max_is_unsigned && c.max_parallel_downloads && *c.max_parallel_downloads >= 1 &&
                          *c.max_parallel_downloads <= 20;
    if (!count_ok) {
      // The keys follow in the order title, hint, message, while the texts before them go title,
      // message, hint.
      c_.actions.show_message({t("settingsTitle"), t("launcherSettingsParallelErrorBody"),
                               t("launcherSettingsParallelErrorHint"), "settingsTitle",
                               "launcherSettingsParallelErrorHint", "launcherSettingsParallelErrorBody"});
      return;
    }
    // An absent limit skips the check and 0 passes it. Past this point speed_limit_given implies a
    // value, which the store below dereferences.
    if (c.speed_limit_given &&
        (!c.download_speed_limit_kib || *c.download_speed_limit_kib > kMaxDownloadSpeedLimitKib)) {
      c_.actions.show_message({t("settingsTitle"), t("launcherSettingsSpeedLimitErrorBody"),
                               t("launcherSettingsSpeedLimitErrorHint"), "settingsTitle",
                               "launcherSettingsSpeedLimitErrorHint", "launcherSettingsSpeedLimitErrorBody"});
      return;
    }
    // Checked ahead of the store, so a refused folder leaves the other settings unsaved too.
    std::optional<cmd::SetGameFolder> folder_change;
    if (c.game_folder) {
      // The result has two layers: an error means the folder was refused, an empty optional means
      // it is the stored one and the controller need not hear of it.
      auto change = game_folder_change(*c.game_folder, c.move_game_files);
      if (!change) {
        c_.actions.show_message({t("launcherGameFolderTitle"), change.error(), std::nullopt});
        return;
      }
      folder_change = *change;
    }
    const std::string code = i18n::language_from_choice(c.language);
    std::string before;
    auto saved = change_settings([&](LauncherSettings& s) {
      // Read inside the update, so this is the language of the very record being replaced.
      before = s.language;
      s.max_parallel_downloads = static_cast<std::uint64_t>(*c.max_parallel_downloads);
      s.cache_in_appdata = c.cache_in_appdata;
      s.language = code;
      if (c.speed_limit_given) s.download_speed_limit_kib = *c.download_speed_limit_kib;
      if (c.after_game_start) s.after_game_start = normalize_after_game_start(*c.after_game_start);
      // An empty string is present and clears the arguments; an absent member keeps them.
      if (c.game_arguments) s.game_arguments = *c.game_arguments;
    });
    // A failed write returns before the window's language, the game folder or the page is touched.
    if (!saved) {
      c_.actions.show_message({t("settingsTitle"),
                               t("autosaveError", {{"error", saved.error()}}),
                               t("launcherSettingsSaveFailedHint"),
                               "settingsTitle",
                               "launcherSettingsSaveFailedHint",
                               "autosaveError",
                               {{"error", saved.error()}}});
      return;
    }
    // Set before the patch is built, so that the t() calls below already answer in the new
    // language.
    c_.language = code;
    // The controller moves the game (when asked) and then keeps the new folder.
    if (folder_change) c_.actions.send_controller(std::move(*folder_change));
    // The status goes as text to show now and as a key to translate later; the log line goes as
    // text alone.
    evaluate({{"settings", {{"visible", false}}},
              {"logText", t("launcherSettingsSavedLog")},
              {"statusText", t("launcherSettingsUpdatedStatus")},
              {"statusI18n", {{"key", "launcherSettingsUpdatedStatus"}, {"values", nlohmann::json::object()}}},
              {"setLang", code}});
    if (code != before) c_.actions.refresh_server_list();
  }

  // Keeps the order of the settings save: store, window language, page, server list. When the
  // store fails it stops there, and neither the window's language nor the page is changed.
  void operator()(const page::SetLanguage& c) {
    const std::string code = i18n::language_from_choice(c.code);
    std::string before;
    auto saved = change_settings([&](LauncherSettings& s) {
      before = s.language;
      s.language = code;
    });
    if (!saved) return;
    c_.language = code;
    evaluate({{"setLang", code}, {"syncHeaderLang", code}});
    if (code != before) c_.actions.refresh_server_list();
  }

  void operator()(const page::ModalPrimary&) {
    c_.actions.evaluate(std::string(kHideDialogScript));
    // The primary button serves other dialogs as well, so the flag decides whether it starts the
    // update. ShowMessage and MirrorFailure clear the flag, and their button then just closes the
    // dialog.
    if (c_.view.self_update_dialog_open && c_.view.pending_offer)
      c_.actions.start_self_update(*c_.view.pending_offer, c_.language);
  }
  void operator()(const page::ModalSecondary&) { c_.actions.evaluate(std::string(kHideDialogScript)); }
  void operator()(const page::CancelSelfUpdate&) { c_.actions.cancel_self_update(); }

  // A failed save is logged and not shown to the player.
  void operator()(const page::FeedSeenSave& c) {
    if (auto saved = c_.actions.save_feed_seen(c.payload); !saved)
      log::get(log::kGui)->warn("feed_seen_save: {}", saved.error());
  }

 private:
  std::string t(std::string_view key, const i18n::Vars& vars = {}) const {
    return i18n::translate(c_.language, key, vars);
  }
  void evaluate(const json& patch) { c_.actions.evaluate(patch_script(patch)); }

  // One read-modify-write of the shared settings; memory keeps the record as
  // chosen, the file its normalised form.
  std::expected<LauncherSettings, std::string> change_settings(const std::function<void(LauncherSettings&)>& change) {
    return c_.settings->update(change, [this](LauncherSettings s) -> std::expected<LauncherSettings, std::string> {
      // The normalised record that comes back serves just to detect a failure; `s` is what goes
      // into memory.
      auto written = c_.actions.save_settings(s);
      if (!written) return written;
      return s;
    });
  }

  // A changed game folder, checked: nullopt when it stays the same.
  std::expected<std::optional<cmd::SetGameFolder>, std::string> game_folder_change(const std::string& given,
                                                                                   bool move) {
    namespace fs = std::filesystem;
    const LauncherSettings s = c_.settings->get();
    // Trimmed before the comparison, so blanks around an unchanged folder do not count as a
    // change.
    const std::string chosen(text::trim(given));
    if (chosen == s.game_folder) return std::nullopt;
    std::error_code ec;
    // Both paths are made absolute and lexically normal, so that D:\a\..\b equals D:\b. Links on
    // the disk are not followed.
    const fs::path from = fs::absolute(path_from_utf8(effective_game_path(c_.configured_game_path, s.game_folder)), ec)
                              .lexically_normal();
    const fs::path to =
        fs::absolute(path_from_utf8(effective_game_path(c_.configured_game_path, chosen)), ec).lexically_normal();
    // The text differs but the place is the same, as when an empty choice is replaced by the
    // configured path spelled out. The new text is still sent on, with nothing to move and no
    // folder check.
    if (from == to) return cmd::SetGameFolder{chosen, false};
    // Files are carried when the player asked for it and the old folder holds an installed game;
    // otherwise the check is given a size of 0 bytes.
    const bool carry = move && patcher::holds_installed_game(from);
    auto fits = check_folder_choice(to, patcher::read_folder_facts(to), carry ? patcher::installed_game_bytes(from) : 0,
                                    c_.language);
    if (!fits) return std::unexpected(fits.error());
    return cmd::SetGameFolder{chosen, carry};
  }

  std::expected<void, std::string> open_cache_folder() {
    const auto cache = file_state_cache_path();
    if (!cache) return std::unexpected(t("launcherOpenCacheFolderNoPath"));
    const std::filesystem::path folder = cache->parent_path();
    std::error_code ec;
    // A folder that already exists is not an error here. The error_code form reports a failure
    // without throwing.
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(ec.message());
    return c_.actions.open_folder(folder);
  }

  // A reference, so the context must outlive the handler; handle_page_command builds the handler
  // as a temporary for one visit.
  PageCommandContext& c_;
};

}  // namespace

std::optional<PageCommand> parse_page_command(std::string_view message) {
  // With exceptions off, malformed text gives a discarded value instead of a throw.
  const json j = json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  const auto name = string_member(j, "cmd");
  if (!name) return std::nullopt;
  const std::string& n = *name;
  if (n == "exit") return page::Exit{};
  if (n == "minimize") return page::Minimize{};
  if (n == "start_drag") return page::StartDrag{};
  if (n == "open_url") {
    if (auto url = string_member(j, "url")) return page::OpenUrl{std::move(*url)};
    return std::nullopt;
  }
  if (n == "open_cache_folder") return page::OpenCacheFolder{};
  if (n == "open_settings") return page::OpenSettings{};
  if (n == "close_settings") return page::CloseSettings{};
  if (n == "save_settings") return save_settings_command(j);
  if (n == "set_language") {
    if (auto code = string_member(j, "code")) return page::SetLanguage{std::move(*code)};
    return std::nullopt;
  }
  if (n == "modal_primary") return page::ModalPrimary{};
  if (n == "modal_secondary") return page::ModalSecondary{};
  if (n == "cancel_self_update") return page::CancelSelfUpdate{};
  if (n == "choose_game_folder") return page::ChooseGameFolder{};
  if (n == "feed_seen_save") {
    page::FeedSeenSave c;
    // The payload is taken whatever its JSON type; when absent, it stays the empty object.
    if (const auto it = j.find("payload"); it != j.end()) c.payload = *it;
    return c;
  }
  if (n == "start_game") return cmd::StartGame{};
  if (n == "start_check") return cmd::StartCheck{bool_member(j, "full_scan", true)};
  if (n == "cancel_update") return cmd::CancelUpdate{};
  // Unlike open_url, a missing address does not drop the command but is passed on as an empty
  // string.
  if (n == "set_update_server")
    return cmd::SetUpdateServer{string_member(j, "url").value_or(""), bool_member(j, "rerun_check", false)};
  return std::nullopt;
}

void handle_page_command(const PageCommand& command, PageCommandContext& context) {
  // std::visit needs a call operator for each alternative, so a command added to PageCommand
  // without one in Handler does not compile.
  std::visit(Handler(context), command);
}

void handle_page_command(std::string_view message, PageCommandContext& context) {
  if (auto command = parse_page_command(message)) handle_page_command(*command, context);
}

}  // namespace launcher::gui
