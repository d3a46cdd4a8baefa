#pragma once
// The two message kinds between background work and the window: the events
// and commands themselves (their lists and the channel names are in
// "core/messages_fwd.h").
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json_document.h"
#include "core/messages_fwd.h"
#include "core/translation_marker.h"
#include "core/update_mirror_entry.h"
#include "core/updater_version_info.h"

namespace launcher {

namespace ev {
// `text` is the status as the log and the command line show it; with a `key`
// the window shows the key's text in the player's language instead, with the
// named `values` inserted (and the page retranslates it at a language switch).
struct StatusText {
  std::string text;
  std::string key = "";
  std::vector<std::pair<std::string, std::string>> values = {};
};
struct Progress {
  float file_percent = 0;
  float total_percent = 0;
};
struct LogLine {
  std::string text;
};
struct FileStarted {
  std::string path;
  std::string server;
};
// The byte counts and the time since the downloads began feed the time-left estimate.
struct TransferLabels {
  std::string file_label;
  std::string transfer_text;
  std::uint64_t done_bytes = 0;
  std::uint64_t total_bytes = 0;
  double elapsed_sec = 0;
};
struct ActiveFileProgress {
  std::string path;
  std::string downloaded_text;
  std::string speed_text;
  float percent = 0;
};
struct FileFinished {
  std::string path;
};
struct FilesCount {
  std::int32_t done = 0;
  std::int32_t total = 0;
};
struct UpdateFailed {
  std::string error;
};
struct UpdateCompleted {};
struct UpdateCancelled {};
struct UpdateRunning {
  bool running = false;
};
struct SelfUpdateAvailable {
  UpdaterVersionInfo info;
};
// `answered` false: no source answered the probes in time and `label` is the
// one tried anyway.
struct UpdateSourceReady {
  std::uint64_t ping_ms = 0;
  std::string label;
  bool answered = true;
};
struct HomeHeroServers {
  JsonDocument document;
};
struct HomeHeroServersFailed {
  std::string error;
};
// The keys of the title, hint and message, when they have one, let the page
// show them again in another language.
struct ShowMessage {
  std::string title;
  std::string message;
  std::optional<std::string> hint;
  std::string title_key = "";
  std::string hint_key = "";
  std::string message_key = "";
  std::vector<std::pair<std::string, std::string>> message_values = {};
};
struct MirrorFailure {
  std::string error;
  std::vector<UpdateMirrorEntry> mirrors;
};
struct MirrorSelection {
  std::string active_url;
  std::string preferred_url;
};
// The download of a new launcher build: `active` while it runs, then once
// false when it ends (whatever the outcome). `total` when the size is known.
struct SelfUpdateProgress {
  bool active = false;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;
};
// The game client this launcher started is running (true once it has started)
// or has ended (false).
struct GameRunning {
  bool running = false;
};
// A feed document the start could not fetch, fetched later: `kind` is "news"
// or "changelog".
struct FeedDocument {
  std::string kind;
  JsonDocument document;
};
}  // namespace ev

namespace cmd {
struct StartGame {};
struct StartCheck {
  bool full_scan = false;
};
struct SetUpdateServer {
  std::string url;
  bool rerun_check = false;
};
struct CancelUpdate {};
struct Shutdown {};
// The player's game folder (empty: the configured one); `move`: the installed
// game goes there first, else the next update downloads into it.
struct SetGameFolder {
  std::string chosen;
  bool move = false;
};
}  // namespace cmd

}  // namespace launcher
