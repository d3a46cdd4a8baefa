#pragma once
// The text of a freedesktop.org launcher entry (".desktop" file).
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace launcher::platform {

// One argument of an Exec line: quoted when it holds anything but plain
// characters, with '"', '`', '$' and '\' escaped; '%' doubled.
std::string desktop_exec_argument(std::string_view arg);
// A value of a string key: line breaks, tabs and '\' escaped.
std::string desktop_string_value(std::string_view value);
// "[Desktop Entry]" with Type, Version, Name, Exec, Path (when set), Icon, Terminal.
std::string desktop_entry_text(const DesktopShortcut& shortcut);

}  // namespace launcher::platform
