/*
 * Builds the text of a desktop entry from a DesktopShortcut, without touching the disk. The target
 * path passes through two layers, first the quoting of an Exec argument and then the escaping of a
 * string value; the other variable fields get only the second.
 */
#include "platform/linux/desktop_entry.h"

namespace launcher::platform {

std::string desktop_exec_argument(std::string_view arg) {
  // An empty argument is quoted too, or it would vanish from the line.
  bool plain = !arg.empty();
  for (char c : arg) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '/' || c == '.' || c == '_' || c == '-' || c == '+' || c == ',' || c == ':' ||
                    static_cast<unsigned char>(c) >= 0x80;
    if (!ok) plain = false;
  }
  std::string out;
  if (!plain) out += '"';
  for (char c : arg) {
    // A single '%' would start a field code such as %f.
    if (c == '%') {
      out += "%%";
      continue;
    }
    if (!plain && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  if (!plain) out += '"';
  return out;
}

std::string desktop_string_value(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

std::string desktop_entry_text(const DesktopShortcut& shortcut) {
  // Inside the file a string value's '\' is escaped once more on top of the
  // Exec quoting (the format's two levels).
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  text += "Name=" + desktop_string_value(shortcut.stem) + "\n";
  // The order matters: /opt/a$b becomes "/opt/a\$b" by quoting, then "/opt/a\\$b" by escaping, and
  // a reader undoes the layers in reverse.
  text += "Exec=" + desktop_string_value(desktop_exec_argument(shortcut.target.string())) + "\n";
  if (!shortcut.working_dir.empty()) text += "Path=" + desktop_string_value(shortcut.working_dir.string()) + "\n";
  // Without an icon of its own, the entry names the target file.
  const auto& icon = shortcut.icon.empty() ? shortcut.target : shortcut.icon;
  text += "Icon=" + desktop_string_value(icon.string()) + "\n";
  text += "Terminal=false\n";
  return text;
}

}  // namespace launcher::platform
