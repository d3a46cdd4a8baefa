#pragma once
// Host events as page patches: the window thread's small view state (active
// downloads, the pending self-update offer) and the JSON object each event
// becomes. No GTK here: the window host evaluates the scripts.
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/messages_fwd.h"
#include "core/updater_version_info.h"
#include "gui/time_left.h"

namespace launcher::gui {

// Lines the page's operation log keeps; older ones leave the view (the
// launcher's log keeps every line).
inline constexpr std::size_t kPageLogLines = 12000;

struct ActiveFile {
  std::string path;
  std::string downloaded_text;
  std::string speed_text;
  float percent = 0;
};

// The ticks' work since the last end of a run (for the log and benchmarks).
struct DrainStats {
  std::size_t ticks = 0;  // ticks that took at least one event
  std::size_t events = 0;
  std::size_t most_events_per_tick = 0;
  std::size_t most_scripts_per_tick = 0;
};

// What the window thread keeps for the events.
struct HostViewState {
  std::map<std::string, ActiveFile> active_files;  // key: path, byte-wise order
  bool active_dirty = false;
  std::optional<UpdaterVersionInfo> pending_offer;
  bool self_update_dialog_open = false;
  // A game client has started since the window last looked (the window then
  // does what the player chose: stay, minimise or close).
  bool game_started = false;
  bool game_ended = false;  // and the client it started has ended since
  // An update run began / completed since the window last looked (the window
  // then times the run and may tell a player who is elsewhere of its end).
  bool run_began = false;
  bool update_completed = false;
  bool run_ended = false;  // however it ended
  DrainStats drain;
  TimeLeftEstimate time_left;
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

// The scripts one tick sends, from the events it took (in their order).
// State that a later event supersedes is folded into its latest value: per
// run of state events, one patch per kind that changed (status, progress,
// labels, files count, busy flag, mirrors, server list, the sorted
// active-downloads list) and one patch with the new log lines in order (the
// last kPageLogLines of them). A distinct event (see event_kind) first sends
// the state folded before it, then its own patch, so the page never shows a
// run's end with older state after it and never misses a dialog.
std::vector<std::string> tick_scripts(std::deque<HostEvent> events, std::string_view language, HostViewState& state);

// Takes every event waiting, without waiting for more, and evaluates the
// tick's scripts (tick_scripts). Returns the number of events taken.
std::size_t drain_host_events(EventReceiver& events, std::string_view language, HostViewState& state,
                              const std::function<void(const std::string& script)>& evaluate);

}  // namespace launcher::gui
