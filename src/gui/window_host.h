#pragma once
// The launcher's one window: a frameless window filled by a web view that
// shows the launcher's page, the 50 ms tick that turns host events into page
// patches, and the page's commands. Runs on the main thread. Each platform's
// window backend (gui/gtk/ with GTK 3 and WebKitGTK, gui/windows/ with Win32
// and WebView2) implements run_window over the shared gui/host_core.h.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/server_list.h"
#include "core/bundle.h"
#include "core/messages_fwd.h"
#include "core/settings.h"
#include "gui/boot_data.h"
#include "gui/window_requests.h"

namespace launcher::gui {

struct WindowInputs {
  std::shared_ptr<SharedSettings> settings;
  EventReceiver events;
  EventSender event_sender;
  CommandSender commands;
  BootInputs boot;
  // Completes `boot` when the page has loaded (it waits for what is still
  // being fetched, the feeds), so the fetch overlaps the web view's start.
  std::function<void(BootInputs&)> complete_boot;
  std::optional<std::filesystem::path> preview_page;            // preview mode: the page file on disk
  std::shared_ptr<app::ServerListRefresh> server_list_refresh;  // null: no server panel
  std::shared_ptr<WindowRequests> requests;                     // null: none (preview mode)
  std::string configured_game_path;  // `game_path` of config.toml (the player may choose another)
};

// Creates the window and runs its loop. Does not return while the launcher
// runs: when the loop ends the process ends with status 0. Returns an error
// only when the window or the web view cannot be made.
std::expected<void, std::string> run_window(WindowInputs inputs);

}  // namespace launcher::gui
