#pragma once
// The shortcut to the launcher on the player's desktop, made once when
// missing and never changed afterwards.
#include <expected>
#include <filesystem>
#include <string>

namespace launcher::app {

// The shortcut's name: the executable's file name without its last
// extension; "Launcher" when there is none or it is not valid UTF-8.
std::string shortcut_stem(const std::filesystem::path& exe);

// Creates the shortcut for the running executable when none of its name is
// on the desktop. The error is only logged by the caller.
std::expected<void, std::string> ensure_desktop_shortcut();
// The same for a given executable and desktop folder.
std::expected<void, std::string> ensure_desktop_shortcut(const std::filesystem::path& exe,
                                                         const std::filesystem::path& desktop);

// Runs ensure_desktop_shortcut on a detached thread; a failure becomes the
// Debug line "ярлык на рабочем столе: {}".
void start_desktop_shortcut_thread();

}  // namespace launcher::app
