#include "platform/linux/desktop_entry.h"

#include <utility>

#include "core/text.h"
#include "core/utf8_path.h"

namespace launcher::platform {

std::string desktop_exec_argument(std::string_view arg) {
  bool plain = !arg.empty();
  for (char c : arg) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                    c == '.' || c == '_' || c == '-' || c == '+' || c == ',' || c == ':' ||
                    static_cast<unsigned char>(c) >= 0x80;
    if (!ok) plain = false;
  }
  std::string out;
  if (!plain) out += '"';
  for (char c : arg) {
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

std::string desktop_exec_line(std::string_view program) {
  if (program.find('%') == std::string_view::npos) return desktop_exec_argument(program);
  return "/bin/sh -c \"exec \\\"\\$0\\\"\" " + desktop_exec_argument(program);
}

std::string desktop_string_value(std::string_view value) {
  std::string out;
  bool leading = true;
  for (char c : value) {
    if (c != ' ') leading = false;
    if (leading) {
      out += "\\s";
      continue;
    }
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

std::expected<std::string, std::string> desktop_entry_text(const DesktopShortcut& shortcut) {
  const auto& icon_path = shortcut.icon.empty() ? shortcut.target : shortcut.icon;
  const std::string target = path_to_utf8(shortcut.target);
  const std::string dir = path_to_utf8(shortcut.working_dir);
  const std::string icon = path_to_utf8(icon_path);
  const std::pair<const char*, const std::string*> values[] = {
      {"Name", &shortcut.stem}, {"Exec", &target}, {"Path", &dir}, {"Icon", &icon}};
  for (const auto& [key, value] : values) {
    if (!text::valid_utf8(*value)) return std::unexpected(std::string("значение ") + key + " не в кодировке UTF-8");
  }
  // Inside the file a string value's '\' is escaped once more on top of the
  // Exec quoting (the format's two levels). Path and Icon are plain strings:
  // no field codes, no quoting.
  std::string out = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  out += "Name=" + desktop_string_value(shortcut.stem) + "\n";
  out += "Exec=" + desktop_string_value(desktop_exec_line(target)) + "\n";
  if (!dir.empty()) out += "Path=" + desktop_string_value(dir) + "\n";
  out += "Icon=" + desktop_string_value(icon) + "\n";
  out += "Terminal=false\n";
  return out;
}

}  // namespace launcher::platform
