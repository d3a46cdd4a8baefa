#pragma once
// Starting the game client from the game folder; failures reach the window as
// one `UpdateFailed` event. The launcher does not wait for the client, but it
// watches it: while the client it started runs, no second one is started, and
// the window hears of the start and of the end (`GameRunning`).
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/messages_fwd.h"
#include "platform/platform.h"

namespace launcher::app {

struct GameLaunchPaths {
  std::filesystem::path game_dir;  // `game_path` trimmed
  std::filesystem::path client;    // game_dir joined with `game_exe` trimmed
};

// The game folder and the client path of a configuration.
GameLaunchPaths game_launch_paths(const GameConfig& game);

// The client's arguments: the project's `game_args`, then the player's own.
std::vector<std::string> game_launch_arguments(const GameConfig& game);

// Starts `program` with `args` in `working_dir`; `on_exit` is called once the
// process has ended. The process id or the system error text.
using ProcessStarter = std::function<std::expected<platform::ProcessId, std::string>(
    const std::filesystem::path& program, const std::vector<std::string>& args,
    const std::filesystem::path& working_dir, std::function<void()> on_exit)>;

// The platform layer's process start.
ProcessStarter system_process_starter();

// Whether a game client this launcher started still runs.
class GameSession {
 public:
  // Claims the one start; false while a client runs (or is being started).
  bool try_begin() {
    std::lock_guard lock(mu_);
    if (running_) return false;
    running_ = true;
    return true;
  }
  void end() {
    std::lock_guard lock(mu_);
    running_ = false;
  }
  bool running() const {
    std::lock_guard lock(mu_);
    return running_;
  }

 private:
  mutable std::mutex mu_;
  bool running_ = false;
};

// The process's one session (one launcher, one game client).
std::shared_ptr<GameSession> process_game_session();

// Adds the execute permission for every class of user that may read `file`
// when it has none (release files carry no mode bits). True when changed.
bool make_executable_for_readers(const std::filesystem::path& file);

// Starts the game client through the platform layer, in the process's session.
void launch_game_client(const GameConfig& game, const EventSender& events);
// The same in a given session with a given process starter.
void launch_game_client(const GameConfig& game, const EventSender& events, const std::shared_ptr<GameSession>& session,
                        const ProcessStarter& start);

}  // namespace launcher::app
