/*
 * Puts a shortcut to the running executable on the desktop unless one of that name is already
 * there. The detached thread calls the overload without arguments, which asks the platform for the
 * executable and the desktop folder and hands both to the other overload. That one derives the
 * name, looks at the desktop and only then prepares the icon and the shortcut. Errors travel back
 * as text and end in the log.
 */
#include "app/desktop_shortcut.h"

#include <thread>

#include "core/atomic_file.h"
#include "core/crash.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/utf8_path.h"
#include "launcher/launcher_resources.h"
#include "platform/platform.h"

namespace launcher::app {
namespace {

// The built-in logo as a file in the per-user data folder, written once.
std::filesystem::path icon_file() {
  const auto path = desktop_icon_path();
  // An empty path stands for "no icon": the caller takes no error from here and still asks for the
  // shortcut.
  if (!path) return {};
  std::error_code ec;
  if (std::filesystem::exists(*path, ec)) return *path;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec || !write_file_atomic(*path, resources::logo_png())) return {};
  return *path;
}

}  // namespace

std::string shortcut_stem(const std::filesystem::path& exe) {
  // Only the last extension goes: "game.tar.exe" gives "game.tar". A path that ends in a separator
  // has an empty file name and takes the fallback.
  const std::string stem = exe.filename().empty() ? std::string() : path_to_utf8(exe.stem());
  if (stem.empty() || stem == "." || stem == ".." || !text::valid_utf8(stem)) return "Launcher";
  return stem;
}

std::expected<void, std::string> ensure_desktop_shortcut(const std::filesystem::path& exe,
                                                         const std::filesystem::path& desktop) {
  platform::DesktopShortcut s;
  s.stem = shortcut_stem(exe);
  s.target = exe;
  s.working_dir = exe.parent_path();
  // The icon file is written only when a shortcut is really made.
  std::error_code ec;
  if (std::filesystem::exists(platform::desktop_shortcut_path(desktop, s.stem), ec)) return {};
  s.icon = icon_file();
  auto made = platform::create_desktop_shortcut(desktop, s);
  if (!made) return std::unexpected(made.error());
  return {};
}

std::expected<void, std::string> ensure_desktop_shortcut() {
  auto exe = platform::current_executable_path();
  if (!exe) return std::unexpected("current_exe: " + exe.error());
  auto desktop = platform::desktop_folder();
  if (!desktop) return std::unexpected(std::string("рабочий стол: пустой путь"));
  return ensure_desktop_shortcut(*exe, *desktop);
}

void start_desktop_shortcut_thread() {
  // The lambda captures nothing, so the detached thread depends on no object of the caller.
  std::thread([] {
    const crash::ThreadSignalStack signal_stack;
    crash::run_guarded("desktop shortcut", [] {
      if (auto r = ensure_desktop_shortcut(); !r) {
        log::get(log::kDesktopShortcut)->debug("ярлык на рабочем столе: {}", r.error());
      }
    });
  }).detach();
}

}  // namespace launcher::app
