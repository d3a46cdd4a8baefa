#pragma once
// Host events as page patches: the window thread's small view state (active
// downloads, the pending self-update offer) and the JSON object each event
// becomes. No GTK here: the window host evaluates the scripts.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/messages.h"

namespace launcher::gui {

// Events taken from the queue per tick at the most.
inline constexpr std::size_t kEventsPerTick = 64;

struct ActiveFile {
  std::string path;
  std::string downloaded_text;
  std::string speed_text;
  float percent = 0;
};

// What the window thread keeps for the events.
struct HostViewState {
  std::map<std::string, ActiveFile> active_files;  // key: path, byte-wise order
  bool active_dirty = false;
  std::optional<UpdaterVersionInfo> pending_offer;
  bool self_update_dialog_open = false;
};

// Every "http://" or "https://" address replaced by "…" up to the next white space.
std::string redact_addresses(std::string_view text);
// The status line of an error: white space folded, at most 84 characters,
// inside t("statusError"); t("unknownError") when nothing is left.
std::string error_status(std::string_view language, std::string_view error);

// One event as at most one patch, updating `state` on the way.
std::optional<nlohmann::json> event_to_patch(const HostEvent& event, std::string_view language, HostViewState& state);

// "window.LauncherUI.applyPatch(" + compact JSON + ");"
std::string patch_script(const nlohmann::json& patch);

// Takes at most kEventsPerTick events without waiting, evaluates the patch of
// each at once, then the sorted active-downloads list when it changed.
// Returns the number of events taken.
std::size_t drain_host_events(EventReceiver& events, std::string_view language, HostViewState& state,
                              const std::function<void(const std::string& script)>& evaluate);

}  // namespace launcher::gui
