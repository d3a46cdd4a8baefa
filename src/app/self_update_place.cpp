/*
 * Asks the platform whether the executable's folder can be written and gives a three-way answer:
 * an error, an empty optional for a writable folder, or the folder itself when it is read-only.
 * The text builders word the read-only and the error case for the log.
 */
#include "app/self_update_place.h"

#include "core/utf8_path.h"
#include "platform/platform.h"

namespace launcher {

std::expected<std::optional<std::filesystem::path>, std::string> read_only_executable_folder(
    const std::filesystem::path& exe) {
  // The new file is renamed over the old one, so only the folder decides.
  const std::filesystem::path folder = exe.has_parent_path() ? exe.parent_path() : std::filesystem::path(".");
  auto writable = platform::folder_writable(folder);
  if (!writable) return std::unexpected(writable.error());
  // The outer expected holds a value for both answers, so a caller must test the inner optional as
  // well: empty here means that the replacement can go ahead.
  if (*writable) return std::optional<std::filesystem::path>{};
  return std::optional<std::filesystem::path>{folder};
}

std::expected<std::optional<std::filesystem::path>, std::string> read_only_running_executable_folder() {
  auto exe = platform::current_executable_path();
  if (!exe) return std::unexpected(exe.error());
  return read_only_executable_folder(*exe);
}

std::string self_update_read_only_text(const std::filesystem::path& folder) {
  return "Самообновление пропущено: папка лаунчера " + path_to_utf8(folder) +
         " недоступна для записи, лаунчер обновляется системным менеджером пакетов";
}

std::string self_update_folder_unknown_text(std::string_view error) {
  return "Не удалось проверить, доступна ли папка лаунчера для записи: " + std::string(error);
}

}  // namespace launcher
