#pragma once
// The shortcut to the launcher on the player's desktop, made once when
// missing and never changed afterwards.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace launcher::app {

// The shortcut's name: the executable's file name without its last
// extension; "Launcher" when there is none or it is not valid UTF-8.
std::string shortcut_stem(const std::filesystem::path& exe);
// The shortcut's name for a project: the project's name without the
// characters that a file name cannot hold on either platform (/ \ : * ? " < > |
// and control characters) and without leading blanks or trailing blanks and
// dots; the executable's stem when nothing usable is left.
std::string shortcut_name(std::string_view project_name, const std::filesystem::path& exe);

// Creates the shortcut, named after the project and showing the program's
// square icon, for the running executable when none of its name is on the
// desktop. The error is only logged by the caller.
std::expected<void, std::string> ensure_desktop_shortcut(std::string_view project_name);
// The same for a given executable and desktop folder.
std::expected<void, std::string> ensure_desktop_shortcut(std::string_view project_name,
                                                         const std::filesystem::path& exe,
                                                         const std::filesystem::path& desktop);

// Runs ensure_desktop_shortcut on a detached thread; a failure becomes the
// Debug line "ярлык на рабочем столе: {}".
void start_desktop_shortcut_thread(std::string project_name);

}  // namespace launcher::app
