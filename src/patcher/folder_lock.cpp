/*
 * Takes the game folder's update lock by trying in a loop. A lock obtained is handed to the
 * caller, missing access turns into an empty success, and another system error ends the call. Only
 * a lock held elsewhere leads on, to the caller's choice between failing and another round.
 */
#include "patcher/folder_lock.h"

#include <thread>

#include <fmt/format.h>

#include "core/utf8_path.h"

namespace launcher::patcher {
namespace fs = std::filesystem;

std::expected<std::optional<platform::FileLock>, std::string> lock_game_folder(const PatcherContext& ctx,
                                                                               FolderBusy busy,
                                                                               std::chrono::milliseconds poll) {
  const fs::path dir = ctx.game_dir();
  std::error_code ec;
  const std::string shown = path_to_utf8(fs::absolute(dir, ec).lexically_normal());
  // The result is not looked at here: if the folder could not be made, the attempt on the lock
  // file below reports it.
  fs::create_directories(dir, ec);
  const fs::path file = dir / path_from_utf8(std::string(kFolderLockName));
  bool told = false;
  for (;;) {
    auto lock = platform::FileLock::try_acquire(file);
    if (lock) return std::optional<platform::FileLock>(std::move(*lock));
    switch (lock.error().kind) {
      case platform::FileLockError::Kind::NoAccess:
        ctx.log_line(fmt::format("Нет прав на запись в папку игры {} ({}): проверка без блокировки папки", shown,
                                 lock.error().text));
        return std::optional<platform::FileLock>();
      case platform::FileLockError::Kind::Other:
        return std::unexpected(fmt::format("Не удалось заблокировать папку игры {}: {}", shown, lock.error().text));
      // Leaves the switch, not the loop.
      case platform::FileLockError::Kind::Held: break;
    }
    if (busy == FolderBusy::Fail)
      return std::unexpected(fmt::format(
          "Папку игры {} уже обновляет другой запуск (окно лаунчера или launcher-admin sync). Дождитесь его "
          "окончания и повторите.",
          shown));
    if (!told) {
      ctx.log_line(fmt::format("Папку игры {} обновляет другой запуск: ждём его окончания...", shown));
      told = true;
    }
    // Asked only after a failed attempt, so a cancelled wait ends within about one poll interval.
    if (ctx.cancelled()) return std::unexpected(std::string(kCancelledMessage));
    std::this_thread::sleep_for(poll);
  }
}

}  // namespace launcher::patcher
