/*
 * Puts a launcher shortcut on the desktop unless one of the same name is there. The thread
 * function calls the one-argument overload, which finds the executable and the desktop and passes
 * them to the three-argument one; that builds the name, checks for the file and only then writes
 * the icon.
 */
#include "app/desktop_shortcut.h"

#include "core/log.h"
#include "core/owned_threads.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/utf8_path.h"
#include "launcher/launcher_resources.h"
#include "platform/atomic_file.h"
#include "platform/platform.h"

namespace launcher::app {
namespace {

// The built-in square icon as a file in the per-user data folder, written once.
std::filesystem::path icon_file() {
  // Each failure gives an empty path, and the shortcut is still attempted with it.
  const auto path = desktop_icon_path();
  if (!path) return {};
  std::error_code ec;
  if (std::filesystem::exists(*path, ec)) return *path;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec || !platform::write_file_atomic(*path, resources::icon_png())) return {};
  return *path;
}

}  // namespace

// Only the last extension goes: "Game.v2.exe" gives "Game.v2".
std::string shortcut_stem(const std::filesystem::path& exe) {
  const std::string stem = exe.filename().empty() ? std::string() : path_to_utf8(exe.stem());
  if (stem.empty() || stem == "." || stem == ".." || !text::valid_utf8(stem)) return "Launcher";
  return stem;
}

// For example "  War: Dawn. " loses the colon, then the leading blanks, then the trailing blank
// and dot, leaving "War Dawn".
std::string shortcut_name(std::string_view project_name, const std::filesystem::path& exe) {
  std::string name;
  if (text::valid_utf8(project_name)) {
    for (char c : project_name) {
      // Where char is signed, bytes of non-ASCII letters are negative and would pass for control
      // characters without this cast.
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u == 0x7f) continue;
      if (std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) continue;
      name += c;
    }
  }
  while (!name.empty() && name.front() == ' ') name.erase(name.begin());
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  return name.empty() ? shortcut_stem(exe) : name;
}

std::expected<void, std::string> ensure_desktop_shortcut(std::string_view project_name,
                                                         const std::filesystem::path& exe,
                                                         const std::filesystem::path& desktop) {
  platform::DesktopShortcut s;
  s.stem = shortcut_name(project_name, exe);
  s.target = exe;
  s.working_dir = exe.parent_path();
  // The icon file is written only when a shortcut is really made.
  std::error_code ec;
  // If the lookup itself fails, exists() gives false and creation is tried, so that error is the
  // one reported.
  if (std::filesystem::exists(platform::desktop_shortcut_path(desktop, s.stem), ec)) return {};
  s.icon = icon_file();
  auto made = platform::create_desktop_shortcut(desktop, s);
  if (!made) return std::unexpected(made.error());
  return {};
}

std::expected<void, std::string> ensure_desktop_shortcut(std::string_view project_name) {
  auto exe = platform::current_executable_path();
  if (!exe) return std::unexpected("current_exe: " + exe.error());
  auto desktop = platform::desktop_folder();
  if (!desktop) return std::unexpected(std::string("рабочий стол: пустой путь"));
  return ensure_desktop_shortcut(project_name, *exe, *desktop);
}

void start_desktop_shortcut_thread(std::string project_name) {
  // The closure owns the name, because the thread can outlast the caller's string.
  owned_threads::start("desktop shortcut", [project_name = std::move(project_name)](std::stop_token) {
    if (auto r = ensure_desktop_shortcut(project_name); !r) {
      log::get(log::kDesktopShortcut)->debug("ярлык на рабочем столе: {}", r.error());
    }
  });
}

}  // namespace launcher::app
