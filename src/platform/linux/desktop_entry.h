#pragma once
// The text of a freedesktop.org launcher entry (".desktop" file).
#include <expected>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace launcher::platform {

// One argument of an Exec line: quoted when it holds anything but plain
// characters, with '"', '`', '$' and '\' escaped; '%' doubled.
std::string desktop_exec_argument(std::string_view arg);
// The Exec line that starts `program`. GLib looks for the program named by
// the line's first word as it is written, before "%%" means "%" again, so a
// program whose path holds a '%' is started by /bin/sh, which is handed the
// path as an argument (its $0) and never reads it as script.
std::string desktop_exec_line(std::string_view program);
// A value of a string key: line breaks, tabs and '\' escaped, and leading
// blanks (which readers drop) written as "\s".
std::string desktop_string_value(std::string_view value);
// "[Desktop Entry]" with Type, Version, Name, Exec, Path (when set), Icon,
// Terminal. The format holds UTF-8 text only: a name or path that is not
// UTF-8 gives an error and no text.
std::expected<std::string, std::string> desktop_entry_text(const DesktopShortcut& shortcut);

}  // namespace launcher::platform
