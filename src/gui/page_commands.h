#pragma once
// The page's commands: parsing the JSON the page posts, and carrying each
// command out through a small set of actions the window host provides (so
// everything here runs without a display).
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/self_update_control.h"
#include "core/messages_fwd.h"
#include "core/settings.h"
#include "core/updater_version_info.h"
#include "gui/page_patch.h"
#include "gui/window_command.h"

namespace launcher::gui {

namespace page {
struct Exit {};
struct Minimize {};
struct StartDrag {};
struct OpenUrl {
  std::string url;
};
struct OpenCacheFolder {};
struct OpenSettings {};
struct CloseSettings {};
// `max_parallel_downloads` as sent: nullopt when missing or not a JSON integer.
struct SaveSettings {
  std::optional<std::int64_t> max_parallel_downloads;
  bool max_is_unsigned = false;  // a non-negative JSON integer
  bool cache_in_appdata = true;
  std::string language = "en";
  // `download_speed_limit_kib`: absent leaves the limit as it is; present, it
  // must be a whole number of KiB/s from 0 (no limit) to the settings' maximum.
  bool speed_limit_given = false;
  std::optional<std::uint64_t> download_speed_limit_kib;
  // `after_game_start` and `game_arguments`: strings; absent (or of another
  // type) leaves the setting as it is.
  std::optional<std::string> after_game_start;
  std::optional<std::string> game_arguments;
  // `game_folder`: the player's folder (empty: the configured one); absent
  // leaves it as it is. `move_game_files`: the installed game goes along.
  std::optional<std::string> game_folder;
  bool move_game_files = true;
};
// The player asks for the system's folder picker.
struct ChooseGameFolder {};
struct SetLanguage {
  std::string code;
};
struct ModalPrimary {};
struct ModalSecondary {};
struct FeedSeenSave {
  nlohmann::json payload = nlohmann::json::object();
};
// The player stops the download of a new launcher build.
struct CancelSelfUpdate {};
}  // namespace page

using PageCommand =
    std::variant<page::Exit, page::Minimize, page::StartDrag, page::OpenUrl, page::OpenCacheFolder, page::OpenSettings,
                 page::CloseSettings, page::SaveSettings, page::SetLanguage, page::ModalPrimary, page::ModalSecondary,
                 page::FeedSeenSave, page::CancelSelfUpdate, page::ChooseGameFolder, cmd::StartGame, cmd::StartCheck,
                 cmd::CancelUpdate, cmd::SetUpdateServer>;

// nullopt for text that is not a JSON object with a string `cmd`, an unknown
// command, or a command missing a required member. Members of the wrong type
// take their defaults.
std::optional<PageCommand> parse_page_command(std::string_view message);

// What carrying out a command needs from the window host and the rest of the
// program. The window host implements it with GTK and the real services;
// tests record the calls.
class PageActions {
 public:
  virtual ~PageActions() = default;
  virtual void send_controller(ControllerCommand command) = 0;
  virtual void post_window(WindowCommand command) = 0;
  virtual void evaluate(const std::string& script) = 0;
  // Queued as a host event (shown on the next tick).
  virtual void show_message(ev::ShowMessage message) = 0;
  virtual std::expected<void, std::string> open_url(std::string_view url) = 0;
  virtual std::expected<void, std::string> open_folder(const std::filesystem::path& folder) = 0;
  // Writes the settings file (normalised); the saved record.
  virtual std::expected<LauncherSettings, std::string> save_settings(LauncherSettings settings) = 0;
  virtual std::expected<void, std::string> save_feed_seen(const nlohmann::json& payload) = 0;
  virtual void start_self_update(UpdaterVersionInfo offer, std::string language) = 0;
  // Asks the running self-update (started above) to stop.
  virtual void cancel_self_update() { self_update_control().request_cancel(); }
  virtual void refresh_server_list() = 0;
  // The system's folder picker, opened at `initial`; the folder chosen, or
  // nullopt when the player cancelled.
  virtual std::optional<std::string> choose_folder(const std::string& initial) = 0;
};

// The window thread's side of the commands.
struct PageCommandContext {
  PageActions& actions;
  std::shared_ptr<SharedSettings> settings;
  std::string& language;                  // current language code of the window
  HostViewState& view;                    // pending self-update offer and dialog flag
  std::string configured_game_path = {};  // `game_path` of config.toml
};

// Parses and carries out one message the page posted; anything unusable is ignored.
void handle_page_command(std::string_view message, PageCommandContext& context);
void handle_page_command(const PageCommand& command, PageCommandContext& context);

}  // namespace launcher::gui
