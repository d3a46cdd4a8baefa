#pragma once
// One update at a time per game folder: every update run, whoever starts it
// (the window, launcher-admin sync, in this process or another), holds an
// exclusive lock on the lock file at the top of the game folder from its
// start to its end. The lock is the system's (platform/file_lock.h), so it
// goes with the process however that ends. The lock file stays in the folder;
// the clean-up leaves it alone (its name is not a temporary name) and a
// manifest may not name it (check_manifest_paths).
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "patcher/context.h"
#include "patcher/install_paths.h"
#include "platform/file_lock.h"

namespace launcher::patcher {

// What to do when another update holds the folder.
enum class FolderBusy {
  Fail,  // fail at once with the busy message
  Wait,  // wait for it (a LogLine says so once), until it ends or the run is cancelled
};

// Locks the game folder of `ctx` (created when missing) for one run. The
// lock held, or nullopt when the folder allows no lock file to be made (no
// write access: such a run cannot change the folder either, and goes on
// unlocked with a LogLine). Errors: the busy message "Папку игры {} уже
// обновляет другой запуск (окно лаунчера или launcher-admin sync). Дождитесь
// его окончания и повторите.", "Операция отменена" while waiting, or
// "Не удалось заблокировать папку игры {}: {}".
std::expected<std::optional<platform::FileLock>, std::string> lock_game_folder(
    const PatcherContext& ctx, FolderBusy busy, std::chrono::milliseconds poll = std::chrono::milliseconds(100));

}  // namespace launcher::patcher
