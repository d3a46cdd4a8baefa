#pragma once
// The controller: the one long-lived background task that picks the active
// update source, checks for a newer launcher, and then serves the window's
// commands one at a time, starting at most one update run at a time.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/messages_fwd.h"
#include "core/settings.h"
#include "core/update_mirror_entry.h"
#include "patcher/context.h"

namespace launcher {

// What the start-up hands over.
struct ControllerInputs {
  EventSender events;
  Config config;  // with the bundle's server values applied
  std::string updater_version;
  std::vector<std::string> update_urls;  // distinct normalised base URLs
  CommandReceiver commands;
  std::shared_ptr<SharedSettings> settings;
  std::vector<UpdateMirrorEntry> mirrors;
  bool preview = false;
};

// Everything one update run is started with.
struct UpdateRunArgs {
  EventSender events;
  Config config;
  std::shared_ptr<patcher::PatcherContext> context;
  std::vector<UpdateMirrorEntry> mirrors;
  std::shared_ptr<std::atomic<bool>> files_verified;
  bool full_scan = false;
  bool launch_after = false;
};

// The operations the controller calls; the defaults are the real ones.
struct ControllerHooks {
  // Its result is not used: the check sends SelfUpdateAvailable itself.
  std::function<void(const Config&, const std::string& current_version, const EventSender&)> version_check;
  // Automatic source choice; sends its own UpdateSourceReady. Returns the source text.
  std::function<std::string(const Config&, const std::vector<UpdateMirrorEntry>&, const std::string& language,
                            const EventSender&)>
      select_source;
  // Display label of a source.
  std::function<std::string(const std::vector<UpdateMirrorEntry>&, const std::string& source,
                            const std::string& language)>
      source_label;
  // One update run, on the calling thread (the controller gives it a thread).
  std::function<void(UpdateRunArgs)> run_update;
  std::function<void(const Config&, const EventSender&)> launch_game;
  std::function<std::expected<LauncherSettings, std::string>(LauncherSettings)> save_settings;
  // The start-up check of what an update would cost (`check_on_start`), on
  // the calling thread; the context has a cancel flag of its own.
  std::function<void(std::shared_ptr<const patcher::PatcherContext>)> startup_check;
};
ControllerHooks default_controller_hooks();

// Runs until Shutdown or until every command sender is gone.
void run_controller(ControllerInputs inputs, ControllerHooks hooks = default_controller_hooks());

}  // namespace launcher
