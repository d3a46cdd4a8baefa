#pragma once
// Starting the game client from the game folder; failures reach the window as
// one `UpdateFailed` event. The launcher does not wait for the client.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "core/config.h"
#include "core/messages.h"
#include "platform/platform.h"

namespace launcher::app {

struct GameLaunchPaths {
  std::filesystem::path game_dir;  // `game_path` trimmed
  std::filesystem::path client;    // game_dir joined with `game_exe` trimmed
};

// The game folder and the client path of a configuration.
GameLaunchPaths game_launch_paths(const GameConfig& game);

// Starts `program` with no arguments in `working_dir`; the process id or the
// system error text.
using ProcessStarter = std::function<std::expected<platform::ProcessId, std::string>(
    const std::filesystem::path& program, const std::filesystem::path& working_dir)>;

// Adds the execute permission for every class of user that may read `file`
// when it has none (release files carry no mode bits). True when changed.
bool make_executable_for_readers(const std::filesystem::path& file);

// Starts the game client through the platform layer.
void launch_game_client(const GameConfig& game, const EventSender& events);
// The same with a given process starter.
void launch_game_client(const GameConfig& game, const EventSender& events, const ProcessStarter& start);

}  // namespace launcher::app
