#include "app/game_launch.h"

#include <future>
#include <system_error>

#include <fmt/format.h>

#include "core/messages.h"
#include "core/utf8_path.h"
#include "core/log.h"
#include "core/text.h"
#include "platform/platform.h"
#include "platform/player_arguments.h"

namespace launcher::app {

namespace fs = std::filesystem;

GameLaunchPaths game_launch_paths(const GameConfig& game) {
  // In the system's own form: these paths are shown to the player and logged.
  fs::path dir = path_from_utf8(text::trim(game.game_path)).make_preferred();
  fs::path client = (dir / path_from_utf8(text::trim(game.game_exe))).make_preferred();
  return {std::move(dir), std::move(client)};
}

bool make_executable_for_readers(const fs::path& file) { return platform::make_executable_for_readers(file); }

std::vector<std::string> game_launch_arguments(const GameConfig& game) {
  std::vector<std::string> args = game.game_args;
  args.insert(args.end(), game.player_args.begin(), game.player_args.end());
  return args;
}

std::shared_ptr<GameSession> process_game_session() {
  static const auto session = std::make_shared<GameSession>();
  return session;
}

ProcessStarter system_process_starter() {
  return [](const fs::path& program, const std::vector<std::string>& args, const fs::path& working_dir,
            std::function<void()> on_exit) {
    return platform::start_process(program, args, working_dir, std::move(on_exit));
  };
}

void launch_game_client(const GameConfig& game, const EventSender& events) {
  launch_game_client(game, events, process_game_session(), system_process_starter());
}

void launch_game_client(const GameConfig& game, const EventSender& events, const std::shared_ptr<GameSession>& session,
                        const ProcessStarter& start) {
  const auto paths = game_launch_paths(game);
  const std::string client_text = path_to_utf8(paths.client);
  auto logger = log::get(log::kMain);

  if (!session->try_begin()) {
    logger->info("Клиент игры уже запущен: второй запуск не выполняется");
    (void)events.send(ev::LogLine{marker("launcherGameAlreadyRunning")});
    return;
  }

  std::error_code ec;
  (void)fs::status(paths.client, ec);
  if (ec) {
    session->end();
    (void)events.send(ev::UpdateFailed{fmt::format("Файл игры не найден: {}", client_text)});
    return;
  }

  // A release carries no mode bits: a client file that nobody may execute is
  // made executable for those who may read it.
  if (make_executable_for_readers(paths.client)) logger->info("Файл клиента сделан исполняемым: {}", client_text);

  logger->info("Запуск игры: {} (cwd: {})", client_text, path_to_utf8(paths.game_dir));
  // The child changes into the game folder before the program is looked up,
  // so a relative program path would be resolved from there: make it absolute.
  fs::path program = fs::absolute(paths.client, ec);
  if (ec) program = paths.client;
  const std::vector<std::string> args = game_launch_arguments(game);
  std::vector<std::string> line{path_to_utf8(program)};
  line.insert(line.end(), args.begin(), args.end());
  logger->info("Командная строка клиента: {}", platform::command_line_text(line));

  // The end is told only after the start: a client that ends at once still
  // reaches the window as started, then ended.
  auto started = std::make_shared<std::promise<void>>();
  std::shared_future<void> told = started->get_future().share();
  auto on_exit = [session, events, told] {
    told.wait();
    session->end();
    log::get(log::kMain)->info("Клиент игры завершился");
    (void)events.send(ev::GameRunning{false});
  };
  auto pid = start(program, args, paths.game_dir, std::move(on_exit));
  if (pid) {
    logger->info("Клиент запущен, pid={}", *pid);
    (void)events.send(ev::GameRunning{true});
    started->set_value();
    return;
  }
  session->end();
  started->set_value();
  logger->error("Не удалось запустить клиент: {}", pid.error());
  (void)events.send(ev::UpdateFailed{fmt::format("Не удалось запустить клиент: {}\n{}", pid.error(), client_text)});
}

}  // namespace launcher::app
