// Windows rules: a program's start-up code splits its one command-line text.
#include "platform/player_arguments.h"

#include "core/command_line.h"

namespace launcher::platform {

std::vector<std::string> split_player_arguments(std::string_view line) {
  // The rules for arguments after a program name: a placeholder program first.
  auto all = split_windows_command_line("x " + std::string(line));
  all.erase(all.begin());
  return all;
}

std::string command_line_text(const std::vector<std::string>& args) { return join_windows_command_line(args); }

}  // namespace launcher::platform
