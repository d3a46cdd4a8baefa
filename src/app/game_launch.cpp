#include "app/game_launch.h"

#include <system_error>

#include <fmt/format.h>

#include "core/utf8_path.h"
#include "core/log.h"
#include "core/text.h"
#include "platform/platform.h"

namespace launcher::app {

namespace fs = std::filesystem;

GameLaunchPaths game_launch_paths(const GameConfig& game) {
  // In the system's own form: these paths are shown to the player and logged.
  fs::path dir = path_from_utf8(text::trim(game.game_path)).make_preferred();
  fs::path client = (dir / path_from_utf8(text::trim(game.game_exe))).make_preferred();
  return {std::move(dir), std::move(client)};
}

bool make_executable_for_readers(const fs::path& file) {
#ifdef _WIN32
  // Windows starts a program by its name, not by mode bits: nothing to change.
  (void)file;
  return false;
#else
  std::error_code ec;
  const auto st = fs::status(file, ec);
  if (ec || !fs::is_regular_file(st)) return false;
  using fs::perms;
  const perms p = st.permissions();
  if ((p & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none) return false;
  perms add = perms::none;
  if ((p & perms::owner_read) != perms::none) add |= perms::owner_exec;
  if ((p & perms::group_read) != perms::none) add |= perms::group_exec;
  if ((p & perms::others_read) != perms::none) add |= perms::others_exec;
  if (add == perms::none) return false;
  fs::permissions(file, add, fs::perm_options::add, ec);
  return !ec;
#endif
}

void launch_game_client(const GameConfig& game, const EventSender& events) {
  launch_game_client(game, events, [](const fs::path& program, const fs::path& working_dir) {
    return platform::start_process(program, {}, working_dir);
  });
}

void launch_game_client(const GameConfig& game, const EventSender& events, const ProcessStarter& start) {
  const auto paths = game_launch_paths(game);
  const std::string client_text = path_to_utf8(paths.client);

  std::error_code ec;
  (void)fs::status(paths.client, ec);
  if (ec) {
    (void)events.send(ev::UpdateFailed{fmt::format("Файл игры не найден: {}", client_text)});
    return;
  }

  auto logger = log::get(log::kMain);
  // A release carries no mode bits: a client file that nobody may execute is
  // made executable for those who may read it.
  if (make_executable_for_readers(paths.client))
    logger->info("Файл клиента сделан исполняемым: {}", client_text);

  logger->info("Запуск игры: {} (cwd: {})", client_text, path_to_utf8(paths.game_dir));
  // The child changes into the game folder before the program is looked up,
  // so a relative program path would be resolved from there: make it absolute.
  fs::path program = fs::absolute(paths.client, ec);
  if (ec) program = paths.client;
  auto pid = start(program, paths.game_dir);
  if (pid) {
    logger->info("Клиент запущен, pid={}", *pid);
    return;
  }
  logger->error("Не удалось запустить клиент: {}", pid.error());
  (void)events.send(ev::UpdateFailed{fmt::format("Не удалось запустить клиент: {}\n{}", pid.error(), client_text)});
}

}  // namespace launcher::app
