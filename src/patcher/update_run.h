#pragma once
// One complete pass of the patcher: clean-up, manifest, local check,
// downloads, the outcome for the window, and the optional game start.
#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "core/error.h"
#include "core/messages_fwd.h"
#include "core/update_mirror_entry.h"
#include "patcher/context.h"
#include "patcher/folder_lock.h"
#include "patcher/local_check.h"
#include "patcher/scheduler.h"

namespace launcher::patcher {

// How a failed run is shown.
enum class RunFailureKind { Cancelled, Failed, MirrorFailure };

// Whether a failure message names a problem of the update source (a mirror
// that is down, lacks files or serves a broken manifest).
bool looks_like_source_problem(std::string_view message);

// Cancelled for a cancelled run; MirrorFailure for a problem of the source
// (ErrorKind::Source or NotFound) when at least two mirrors are named;
// otherwise Failed. The text plays no part.
RunFailureKind classify_run_failure(const Error& error, std::size_t named_mirrors);

// The same for a bare text that comes without a kind (a message read back
// from a log or another process): cancelled when it contains "отменена", a
// source problem when looks_like_source_problem says so.
RunFailureKind classify_run_failure(std::string_view message, std::size_t named_mirrors);

// Starts the game client (the application layer provides it).
using GameLaunchFn = std::function<void(const GameConfig& game, const EventSender& events)>;

struct UpdateRunOptions {
  LocalCheckOptions check;
  SchedulerOptions download;
  // When another run holds the game folder (patcher/folder_lock.h).
  FolderBusy folder_busy = FolderBusy::Fail;
  // What was installed into this folder (patcher/installed_release.h);
  // nullopt: the record in the per-user data folder.
  std::optional<std::filesystem::path> installed_record;
};

// Runs one update, holding the game folder's lock from the clean-up to the
// last download. The outcome reaches the window as host events; it is also
// returned (success, or the failure message) for headless callers.
// `launch_game` is called after a success when `launch_after` is set (which
// also sets `files_verified`) or when `game.auto_start_game` is true.
std::expected<void, std::string> run_update(const PatcherContext& ctx, bool full_scan, bool launch_after,
                                            const GameConfig& game, const std::vector<UpdateMirrorEntry>& mirrors,
                                            std::atomic<bool>& files_verified, const GameLaunchFn& launch_game,
                                            const UpdateRunOptions& options = {});

}  // namespace launcher::patcher
